#pragma once
// THearth: the HTTP file server. A listening server (TOakServer) with the
// HTTP settings, the MIME table, the refused address ranges and the folders
// beside the base folder (conf/, log/, spfiles/, temp/).
//
// Settings live in one immutable snapshot (THearthSettings). A connection
// takes the snapshot once when it starts and keeps it for the request, so a
// change made by the configuration page or the address check is seen whole by
// the next request and never half by a running one.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/mime_list.h"
#include "http/oak_uri.h"
#include "httpd/address_check.h"
#include "net/client_counter.h"
#include "tree/hearth_settings.h"
#include "net/oak_server.h"
#include "net/tls_context.h"
#include "support/ip_range_list.h"

namespace hearth {

struct RequestContext;

// What LoadSettings met in the base folder.
struct THearthLoad {
  // Files that are there but could not be read (a folder, a FIFO, no
  // permission, a dangling symlink), in the order they were read.
  std::vector<std::string> UnreadableFiles;
  // False when the server must not start: its refused ranges or its MIME
  // table could not be read. Nothing was written or taken into force then.
  bool CanStart = true;
};

// Listing of one folder: the rendered lines and the counters.
struct TFolderListing {
  std::string Lines;
  int64_t Files = 0;
  int64_t Folders = 0;
  int64_t TotalSize = 0;
  bool Truncated = false;
};

class THearth : public TOakServer {
 public:
  // The server's construction: ExeDir := BaseDir(); PrepareSpecialFiles;
  // conf/ and log/ created; defaults; SocketRetryWait := 1; OnConnection :=
  // HandleConnection.
  THearth();
  // ClearTempFiles, then the listening server's release.
  ~THearth() override;

  // The base folder (ends with "/").
  const std::string ExeDir;
  // Address-check threads still running.
  std::atomic<int32_t> CheckThreads{0};

  // The settings in force. Safe from any thread.
  THearthSettingsPtr Settings() const;
  // Swaps in a new snapshot whole (also sets the inherited limits and
  // SocketRetryWait from it).
  void ReplaceSettings(THearthSettingsPtr settings);
  // Changes the settings in force: `change` edits a copy of the snapshot,
  // which then replaces it whole (ReplaceSettings). Changes are made one at a
  // time, so the configuration page and the address check never undo each
  // other's. Returns the snapshot now in force.
  THearthSettingsPtr ChangeSettings(const std::function<void(THearthSettings&)>& change);

  // Starts the server address check on a thread of its own (the service
  // calls it when AutoCheckCGI is on). False when no thread could be started.
  bool StartAddressCheck();

  // Loaded by LoadSettings before the server listens; read-only afterwards.
  // Virtual only as a seam for tests: a server whose table fails makes a
  // download fail before its status line and a listing after it.
  virtual const TOakMIMEList& MimeTypes() const { return mime_types_; }

  // conf/igipa.ini, spfiles/mime.txt and conf/server.ini, under GlobalLock.
  // A missing file is no error (no ranges, no types, the defaults; a missing
  // conf/server.ini is created empty). A settings file that can't be read
  // leaves the defaults in force and is never written over.
  THearthLoad LoadSettings();
  // Writes conf/server.ini from the settings in force, under GlobalLock,
  // keeping keys it does not own. False when nothing was written: the file is
  // there but can't be read (writing would lose its lines), or the write
  // failed.
  bool SaveSettings();

  // The certificate pair that the settings in force name (TlsCertFile,
  // TlsKeyFile, relative paths below ExeDir), loaded; taken into force only
  // when it is good, so a bad new pair keeps the old one.
  TTlsLoad LoadTlsPair();
  // The pair in force for new TLS connections, or null.
  TTlsContextPtr TlsContext() const;

  void PrepareSpecialFiles();
  // Deletes the leftover *.hearthtmp files directly in TempDir (any letter
  // case), except those another writer still holds.
  void ClearTempFiles();

  // Waits up to 1000 polls of 1 ms for running address checks, then releases
  // the server (through ReleaseServer, which keeps a server that abandoned
  // threads may still touch alive until the process exits). Leftover
  // temporary files are deleted either way.
  static void WaitAndFree(std::unique_ptr<THearth> server);

  // The connection handler: one whole HTTP request.
  void HandleConnection(TOakConThreadExecute& context);

  // The refused ranges of conf/igipa.ini, for a client that a trusted proxy
  // names.
  const TOakIPARangeList& IgnoredRanges() const { return ignore_ranges_; }
  // The trusted proxies in force (TrustedProxy), and the per-address counts
  // of the clients they speak for.
  const TTrustedProxies& Proxies() const { return proxies_; }
  TSharedAddressCounter ProxiedClients;

 private:
  std::mutex change_lock_;            // one ChangeSettings at a time
  mutable std::mutex settings_lock_;  // guards the pointer only
  THearthSettingsPtr settings_;
  mutable std::mutex tls_lock_;  // guards the pointer only
  TTlsContextPtr tls_;
  TOakMIMEList mime_types_;
  TOakIPARangeList ignore_ranges_;
  TTrustedProxies proxies_;
  // Shared with a running address check; withdrawn and detached when the
  // server is released.
  std::shared_ptr<TAddressCheckLink> check_link_;
};

// `text` with a "/" appended when it does not end with one (an empty text
// gives a lone "/"): the rule of RootDir and TempDir.
std::string WithTrailingSlash(std::string text);

}  // namespace hearth

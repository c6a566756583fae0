#pragma once
// TForge: the FTP server. A listening server (TOakServer) that publishes its
// own RootDir to FTP clients; each connection runs one control connection
// (TForgeThread) from the greeting to the disconnect.
//
// The settings are read once by LoadSettings, on the service thread, before
// the server listens; connection threads only read them afterwards.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "net/oak_server.h"
#include "net/tls_context.h"
#include "support/ip_range_list.h"
#include "tree/admin_password.h"

namespace hearth {

// What a connection beyond the limits hears before it is closed.
inline constexpr std::string_view kTooManyConnectionsLine = "421 Too many connections.\r\n";

// A range of ports, both ends included.
struct TPortRange {
  uint16_t Low = 0;
  uint16_t High = 0;
};
// "low-high" in decimal, 1 <= low <= high <= 65535; nothing for anything else.
std::optional<TPortRange> ParsePortRange(std::string_view text);

struct TForgeSettings;

class TForge : public TOakServer {
 public:
  // The defaults of the settings tables, HandleConnection as OnConnection.
  // Reads nothing from disk.
  TForge();
  ~TForge() override;

  // The base folder (ends with "/").
  const std::string ExeDir;

  // PASV is served; read again at every command.
  std::atomic<bool> UsePassive{false};
  // The administrator login (the same keys as the HTTP server's).
  TAdminPassword AdminPassword;  // 12 random letters until loaded
  std::string AdminUsername;
  // The local folder that is the FTP root "/"; a disk path, used with or
  // without its trailing "/".
  std::string RootDir;
  // The server listens at all.
  bool Use;
  // FtpIgnoresAccessFiles: the per-folder access files and dot-places play
  // no part (the rights come from conf/forgeauth.txt alone).
  bool IgnoresAccessFiles = false;
  // The commands today's clients look for first (FEAT, MLSD, EPSV, ...),
  // 221 on QUIT, ABOR as RFC 959 answers it, no idle line. Off: the plain
  // dialect, byte for byte.
  bool FtpExtensions = false;
  // The ports passive listeners take (PASV, EPSV), both ends included;
  // 0 and 0: any free port.
  uint16_t PassivePortLow = 0;
  uint16_t PassivePortHigh = 0;
  // The address written into 227 (for clients behind NAT); 0: the address of
  // this host that the client reached.
  uint32_t PassiveAddress = 0;
  // Seconds; 0 or less: no such bound.
  std::atomic<int32_t> LoginTimeout{0};
  std::atomic<int32_t> IdleTimeout{0};
  // The line sent to a client that stays silent (the maker's web site).
  std::string MakerSite;
  // The login delay, read from conf/server.ini as the HTTP server reads it.
  int32_t LoginFailuresBeforeDelay = 5;
  int32_t LoginDelayMaxSeconds = 30;
  // Connections are logged with their peer's host name (the same key as the
  // HTTP server's); off: with the dotted address.
  std::atomic<bool> ReverseLookup{true};
  // Names go out in UTF-8 on every connection (conf/server.ini's
  // Utf8Names), as after "OPTS UTF8 ON" elsewhere.
  bool Utf8Names = false;
  // Explicit FTPS (conf/serverf.ini): AUTH TLS is served, with the
  // certificate pair of conf/server.ini (TlsCertFile, TlsKeyFile).
  bool FtpTls;
  // USER, PASS and transfers only under TLS (PROT P for the data).
  bool FtpRequireTls;
  // A PROT P data connection must resume the control connection's TLS
  // session; off for clients that never resume.
  bool FtpTlsRequireReuse;
  std::string TlsCertFile;
  std::string TlsKeyFile;

  // The pair that TlsCertFile and TlsKeyFile name (relative paths below
  // ExeDir), loaded; taken into force only when it is good.
  TTlsLoad LoadTlsPair();
  // The pair in force for new TLS sessions, or null. Safe from any thread.
  TTlsContextPtr TlsContext() const;

  // conf/igipa.ini, conf/serverf.ini (created empty when missing) and the
  // keys it shares with conf/server.ini, under GlobalLock.
  void LoadSettings();

  // The connection handler: one control connection.
  void HandleConnection(TOakConThreadExecute& context);

  // conf/forgeauth.txt, the user file.
  std::string UserFilePath() const { return ExeDir + "conf/forgeauth.txt"; }

 private:
  // The keys of conf/serverf.ini that the limits, bounds and extensions
  // take, read (or defaulted) into `own`.
  void ApplyOwnSettings(const TForgeSettings& own);

  TOakIPARangeList ignore_ranges_;
  mutable std::mutex tls_lock_;  // guards the pointer only
  TTlsContextPtr tls_;
};

}  // namespace hearth

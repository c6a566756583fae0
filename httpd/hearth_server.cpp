#include "httpd/hearth_server.h"

#include <chrono>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "http/text_utils.h"
#include "net/socket_timing.h"
#include "platform/base_dir.h"
#include "platform/file_info.h"
#include "platform/file_stream.h"
#include "support/path_utils.h"
#include "tree/own_names.h"

namespace hearth {

namespace {

// Extension of leftover temporary upload files.
// WaitAndFree waits this many polls of kCheckPollMillis for address checks.
constexpr int kCheckWaitPolls = 1000;
constexpr int kCheckPollMillis = 1;

// The snapshot a server starts with: the defaults of the table, and the
// folders and the server address empty until LoadSettings.
THearthSettingsPtr InitialSettings() {
  auto settings = std::make_shared<THearthSettings>();
  settings->ServerIPAddress.clear();
  return settings;
}

}  // namespace

std::string WithTrailingSlash(std::string text) {
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

THearth::THearth()
    : ExeDir(BaseDir()),
      settings_(InitialSettings()),
      check_link_(std::make_shared<TAddressCheckLink>(*this)) {
  PrepareSpecialFiles();
  MakeFolder(ExeDir + "conf/");
  MakeFolder(ExeDir + "log/");
  OnConnection = [this](TOakConThreadExecute& context) { HandleConnection(context); };
  IgnoreRanges = &ignore_ranges_;
  TrustedProxies = &proxies_;
  SocketRetryWait = kDefaultSocketRetryWait;
}

THearth::~THearth() {
  check_link_->Detach();
  ClearTempFiles();
}

TTlsLoad THearth::LoadTlsPair() {
  const THearthSettingsPtr s = Settings();
  TTlsLoad load = TTlsContext::Load(PathBelowBase(ExeDir, s->TlsCertFile),
                                    PathBelowBase(ExeDir, s->TlsKeyFile), TTlsAlpn::kHttp11);
  if (load.Context) {
    std::lock_guard<std::mutex> hold(tls_lock_);
    tls_ = load.Context;
  }
  return load;
}

TTlsContextPtr THearth::TlsContext() const {
  std::lock_guard<std::mutex> hold(tls_lock_);
  return tls_;
}

THearthSettingsPtr THearth::Settings() const {
  std::lock_guard<std::mutex> hold(settings_lock_);
  return settings_;
}

void THearth::ReplaceSettings(THearthSettingsPtr settings) {
  if (!settings) return;
  Port = settings->Port;
  MaxConnections = settings->MaxConnections;
  MaxConnectionsPerUser = settings->MaxConnectionsPerUser;
  ListenIPv6 = settings->ListenIPv6;
  proxies_.Set(settings->TrustedProxies);
  SocketRetryWait = settings->SocketRetryWait;
  std::lock_guard<std::mutex> hold(settings_lock_);
  settings_ = std::move(settings);
}

THearthSettingsPtr THearth::ChangeSettings(const std::function<void(THearthSettings&)>& change) {
  std::lock_guard<std::mutex> hold(change_lock_);
  auto changed = std::make_shared<THearthSettings>(*Settings());
  change(*changed);
  ReplaceSettings(changed);
  return changed;
}

bool THearth::StartAddressCheck() {
  return TCGICheckThread::Start(*this, check_link_);
}

void THearth::PrepareSpecialFiles() {
  const std::string target = ExeDir + "spfiles/";
  MakeFolder(target);
  const std::string drop = ExeDir + "_spfiles/";
  std::vector<FolderEntry> entries;
  if (!hearth::ListFolder(drop, entries)) return;
  for (const FolderEntry& entry : entries) {
    // Files only: a folder, and an entry that is no file (a FIFO, a device, a
    // dangling symlink), stay where they are; a FIFO moved by copying to
    // another file system would hang the start on its open.
    if (entry.info.kind != EntryKind::kFile) continue;
    // A name already in spfiles/ keeps its file there; the dropped one stays.
    MoveNoReplace(drop + entry.name, target + entry.name);
  }
}

void THearth::ClearTempFiles() {
  const std::string temp_dir = Settings()->TempDir;
  if (temp_dir.empty()) return;  // settings never loaded: no folder to clear
  std::vector<FolderEntry> entries;
  if (!hearth::ListFolder(temp_dir, entries)) return;
  for (const FolderEntry& entry : entries) {
    if (entry.info.kind == EntryKind::kFolder) continue;
    if (!EqualsIgnoreCase(ExtensionOf(entry.name), kTempFileExtension)) continue;
    const std::string path = temp_dir + entry.name;
    // Another hearthd may still be receiving into it: an open file can be
    // unlinked here, so its upload would be lost.
    if (IsLockedByWriter(path)) continue;
    RemoveFile(path);
  }
}

void THearth::WaitAndFree(std::unique_ptr<THearth> server) {
  if (!server) return;
  // A check still running ends at its next look and drops its result: the
  // server it would change is on its way out.
  server->check_link_->Withdraw();
  for (int poll = 0; poll < kCheckWaitPolls && server->CheckThreads.load() > 0; ++poll)
    std::this_thread::sleep_for(std::chrono::milliseconds(kCheckPollMillis));
  // Connections still running are cut off first. A server whose threads were
  // abandoned is kept until the process exits and never destroyed, so its
  // leftover temporary files are deleted here instead.
  server->StopAccepting();
  if (!server->IsIdle()) server->ForceStop();
  if (server->HasAbandonedThreads()) server->ClearTempFiles();
  // A check that outlived the wait never touches the server again.
  server->check_link_->Detach();
  ReleaseServer(std::move(server));
}

}  // namespace hearth

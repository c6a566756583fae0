/*
 * Builds the FTP server object with the defaults of the settings tables, keeps the TLS pair in
 * force and runs a TForgeThread for each connection handed to it. LoadSettings later replaces the
 * defaults with what the files say.
 */
#include "ftpd/forge_server.h"

#include "ftpd/forge_settings_table.h"
#include "ftpd/forge_thread.h"
#include "platform/base_dir.h"
#include "support/path_utils.h"
#include "tree/hearth_settings.h"

namespace hearth {

TForge::TForge() : ExeDir(BaseDir()) {
  const TForgeSettings own = DefaultForgeSettings(ExeDir);
  Use = own.Use;
  Port = own.Port;
  RootDir = own.RootDir;
  IgnoresAccessFiles = own.IgnoresAccessFiles;
  FtpTls = own.FtpTls;
  FtpRequireTls = own.FtpRequireTls;
  FtpTlsRequireReuse = own.FtpTlsRequireReuse;
  const THearthSettings shared;
  AdminUsername = shared.AdminUsername;
  MakerSite = shared.MakerSite;
  // Empty PassivePorts parse to no range, which leaves both port bounds 0.
  ApplyOwnSettings(own);
  LimitRefusalText = std::string(kTooManyConnectionsLine);
  OnConnection = [this](TOakConThreadExecute& context) { HandleConnection(context); };
  // Points at the member itself, so the ranges LoadSettings reads later count without setting this
  // again.
  IgnoreRanges = &ignore_ranges_;
}

TForge::~TForge() = default;

TTlsLoad TForge::LoadTlsPair() {
  // Loaded before the lock is taken, so threads asking for the pair never wait for the disk; a
  // failed load leaves the earlier pair in force.
  TTlsLoad load = TTlsContext::Load(PathBelowBase(ExeDir, TlsCertFile),
                                    PathBelowBase(ExeDir, TlsKeyFile), TTlsAlpn::kNone);
  if (load.Context) {
    std::lock_guard<std::mutex> hold(tls_lock_);
    tls_ = load.Context;
  }
  return load;
}

TTlsContextPtr TForge::TlsContext() const {
  std::lock_guard<std::mutex> hold(tls_lock_);
  return tls_;
}

void TForge::HandleConnection(TOakConThreadExecute& context) {
  TForgeThread control(*this, context);
  control.Run();
}

}  // namespace hearth

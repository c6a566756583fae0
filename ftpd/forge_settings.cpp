// LoadSettings of the FTP server: conf/igipa.ini, conf/serverf.ini and the
// keys of conf/server.ini that both servers share, under GlobalLock.
#include <string>

#include "ftpd/forge_server.h"
#include "ftpd/forge_settings_table.h"
#include "net/global_lock.h"
#include "net/socket_timing.h"
#include "support/savefile.h"
#include "tree/settings_table.h"

namespace hearth {

void TForge::LoadSettings() {
  GlobalLockHold hold;
  ignore_ranges_.LoadFromFile(ExeDir + "conf/igipa.ini");

  // The FTP server's own file; hearthd never writes its keys, only creates
  // it empty on the first start.
  TOakenSavefile own_file(ExeDir + "conf/serverf.ini");
  const SavefileLoad loaded = own_file.LoadFile();
  TForgeSettings own;
  ReadKeys(ForgeSettingKeys(), own_file, ExeDir, own);
  Use = own.Use;
  Port = own.Port;
  RootDir = own.RootDir;
  IgnoresAccessFiles = own.IgnoresAccessFiles;
  FtpTls = own.FtpTls;
  FtpRequireTls = own.FtpRequireTls;
  FtpTlsRequireReuse = own.FtpTlsRequireReuse;
  ListenIPv6 = own.ListenIPv6;
  if (loaded == SavefileLoad::kMissing) own_file.Save();

  // The keys shared with the HTTP server, by the rules of its table; a file
  // without AdminPassword leaves the verifier drawn at construction.
  TOakenSavefile shared_file(ExeDir + "conf/server.ini");
  shared_file.LoadFile();
  THearthSettings shared;
  shared.AdminPassword = AdminPassword;
  ReadKeys(HearthSettingKeys(), shared_file, ExeDir, shared);
  UsePassive = shared.UsePassive;
  AdminUsername = shared.AdminUsername;
  AdminPassword = shared.AdminPassword;
  SocketRetryWait = shared.SocketRetryWait;
  MakerSite = shared.MakerSite;
  ReverseLookup = shared.ReverseLookup;
  Utf8Names = shared.Utf8Names;
  LoginFailuresBeforeDelay = shared.LoginFailuresBeforeDelay;
  LoginDelayMaxSeconds = shared.LoginDelayMaxSeconds;
  // The certificate pair of HTTPS serves FTPS too.
  TlsCertFile = shared.TlsCertFile;
  TlsKeyFile = shared.TlsKeyFile;
}

}  // namespace hearth

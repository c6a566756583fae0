// LoadSettings of the FTP server: conf/igipa.ini, conf/serverf.ini and the
// keys of conf/server.ini that both servers share, under GlobalLock.
#include <string>

#include "ftpd/forge_server.h"
#include "http/base64.h"
#include "net/global_lock.h"
#include "net/socket_timing.h"
#include "platform/text_codec.h"
#include "support/savefile.h"

namespace hearth {

void TForge::LoadSettings() {
  GlobalLockHold hold;
  ignore_ranges_.LoadFromFile(ExeDir + "conf/igipa.ini");

  // The FTP server's own file; hearthd never writes its keys, only creates
  // it empty on the first start.
  TOakenSavefile own(ExeDir + "conf/serverf.ini");
  const SavefileLoad loaded = own.LoadFile();
  Use = own.ReadBool("Use", Use);
  Port = own.ReadInteger("Port", Port.load());
  if (own.IndexOfKey("RootDir") >= 0) RootDir = SettingToPath(own.ReadString("RootDir", ""));
  FtpTls = own.ReadBool("FtpTls", FtpTls);
  FtpRequireTls = own.ReadBool("FtpRequireTls", FtpRequireTls);
  FtpTlsRequireReuse = own.ReadBool("FtpTlsRequireReuse", FtpTlsRequireReuse);
  if (loaded == SavefileLoad::kMissing) own.Save();

  TOakenSavefile shared(ExeDir + "conf/server.ini");
  shared.LoadFile();
  UsePassive = shared.ReadBool("UsePassive", false);
  AdminUsername = Base64Decode(shared.ReadString("AdminUsername", Base64Encode(AdminUsername)));
  if (shared.IndexOfKey("AdminPassword") >= 0)
    AdminPassword = TAdminPassword::FromStored(shared.ReadString("AdminPassword", ""));
  SocketRetryWait = shared.ReadInteger("SocketRetryWait", SocketRetryWait.load());
  MakerSite = shared.ReadString("MakerSite", MakerSite);
  ReverseLookup = shared.ReadBool("ReverseLookup", true);
  Utf8Names = shared.ReadBool("Utf8Names", false);
  // The certificate pair of HTTPS serves FTPS too.
  TlsCertFile = shared.ReadString("TlsCertFile", TlsCertFile);
  TlsKeyFile = shared.ReadString("TlsKeyFile", TlsKeyFile);
}

}  // namespace hearth

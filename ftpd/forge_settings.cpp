// LoadSettings of the FTP server: conf/igipa.ini, conf/serverf.ini and the
// keys of conf/server.ini that both servers share, under GlobalLock.
#include <optional>
#include <string>
#include <string_view>

#include "ftpd/forge_server.h"
#include "http/base64.h"
#include "net/address_text.h"
#include "net/global_lock.h"
#include "support/text_utils.h"
#include "net/socket_timing.h"
#include "platform/text_codec.h"
#include "support/savefile.h"

namespace hearth {

std::optional<TPortRange> ParsePortRange(std::string_view text) {
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::optional<int32_t> low = TryParseInt(text.substr(0, dash));
  const std::optional<int32_t> high = TryParseInt(text.substr(dash + 1));
  if (!low || !high || *low < 1 || *high > 0xFFFF || *low > *high) return std::nullopt;
  return TPortRange{static_cast<uint16_t>(*low), static_cast<uint16_t>(*high)};
}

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
  MaxConnections = own.ReadInteger("MaxConnections", MaxConnections.load());
  MaxConnectionsPerUser = own.ReadInteger("MaxConnectionsPerUser", MaxConnectionsPerUser.load());
  LoginTimeout = own.ReadInteger("LoginTimeout", LoginTimeout.load());
  IdleTimeout = own.ReadInteger("IdleTimeout", IdleTimeout.load());
  FtpExtensions = own.ReadBool("FtpExtensions", FtpExtensions);
  const std::optional<TPortRange> ports = ParsePortRange(own.ReadString("PassivePorts", ""));
  PassivePortLow = ports ? ports->Low : 0;
  PassivePortHigh = ports ? ports->High : 0;
  uint32_t address = 0;
  PassiveAddress =
      ParseDottedAddress(own.ReadString("PassiveAddress", ""), address) ? address : 0;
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

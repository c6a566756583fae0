// LoadSettings of the FTP server: conf/igipa.ini, conf/serverf.ini and the
// keys of conf/server.ini that both servers share, under GlobalLock.
#include <optional>
#include <string>
#include <string_view>

#include "ftpd/forge_server.h"
#include "ftpd/forge_settings_table.h"
#include "net/address_text.h"
#include "net/global_lock.h"
#include "net/socket_timing.h"
#include "support/savefile.h"
#include "support/text_utils.h"
#include "tree/settings_table.h"

namespace hearth {

std::optional<TPortRange> ParsePortRange(std::string_view text) {
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::optional<int32_t> low = TryParseInt(text.substr(0, dash));
  const std::optional<int32_t> high = TryParseInt(text.substr(dash + 1));
  if (!low || !high || *low < 1 || *high > 0xFFFF || *low > *high) return std::nullopt;
  return TPortRange{static_cast<uint16_t>(*low), static_cast<uint16_t>(*high)};
}

void TForge::ApplyOwnSettings(const TForgeSettings& own) {
  MaxConnections = own.MaxConnections;
  MaxConnectionsPerUser = own.MaxConnectionsPerUser;
  LoginTimeout = own.LoginTimeout;
  IdleTimeout = own.IdleTimeout;
  FtpExtensions = own.FtpExtensions;
  const std::optional<TPortRange> ports = ParsePortRange(own.PassivePorts);
  PassivePortLow = ports ? ports->Low : 0;
  PassivePortHigh = ports ? ports->High : 0;
  uint32_t address = 0;
  PassiveAddress = ParseDottedAddress(own.PassiveAddress, address) ? address : 0;
}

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
  ApplyOwnSettings(own);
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

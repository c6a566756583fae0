/*
 * Describes the FTP server's own settings as one table, which serves both to fill in the defaults
 * and to read the file, so the two can't drift apart. A new setting needs a member in
 * TForgeSettings and a row here.
 */
#include "ftpd/forge_settings_table.h"

#include <array>

namespace hearth {
namespace {

using S = TForgeSettings;
constexpr TSettingWriter kNobody = TSettingWriter::kNobody;

// The size is written out and has to grow with the rows: a sixteenth row does not compile at 15.
constexpr std::array<TForgeSettingKey, 15> kKeys = {{
    BoolKey("Use", &S::Use, "0", kNobody),
    Int32Key("Port", &S::Port, "21", kNobody),
    PathAsWrittenKey("RootDir", &S::RootDir, "sample/", kNobody),
    BoolKey("FtpIgnoresAccessFiles", &S::IgnoresAccessFiles, "0", kNobody),
    BoolKey("FtpTls", &S::FtpTls, "0", kNobody),
    BoolKey("FtpRequireTls", &S::FtpRequireTls, "0", kNobody),
    BoolKey("FtpTlsRequireReuse", &S::FtpTlsRequireReuse, "1", kNobody),
    BoolKey("ListenIPv6", &S::ListenIPv6, "0", kNobody),
    Int32Key("MaxConnections", &S::MaxConnections, "256", kNobody),
    Int32Key("MaxConnectionsPerUser", &S::MaxConnectionsPerUser, "32", kNobody),
    Int32Key("LoginTimeout", &S::LoginTimeout, "60", kNobody),
    Int32Key("IdleTimeout", &S::IdleTimeout, "600", kNobody),
    BoolKey("FtpExtensions", &S::FtpExtensions, "0", kNobody),
    TextKey("PassivePorts", &S::PassivePorts, "", kNobody),
    TextKey("PassiveAddress", &S::PassiveAddress, "", kNobody),
}};

}  // namespace

std::span<const TForgeSettingKey> ForgeSettingKeys() {
  // A view of a static array, valid as long as the program runs.
  return kKeys;
}

TForgeSettings DefaultForgeSettings(const std::string& base_dir) {
  // Members start as zero or empty, and one without a row stays so.
  TForgeSettings s;
  ApplyDefaults(ForgeSettingKeys(), base_dir, s);
  return s;
}

}  // namespace hearth

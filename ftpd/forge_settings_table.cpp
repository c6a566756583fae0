#include "ftpd/forge_settings_table.h"

#include <array>

namespace hearth {
namespace {

using S = TForgeSettings;
constexpr TSettingWriter kNobody = TSettingWriter::kNobody;

constexpr std::array<TForgeSettingKey, 8> kKeys = {{
    BoolKey("Use", &S::Use, "0", kNobody),
    Int32Key("Port", &S::Port, "21", kNobody),
    PathAsWrittenKey("RootDir", &S::RootDir, "sample/", kNobody),
    BoolKey("FtpIgnoresAccessFiles", &S::IgnoresAccessFiles, "0", kNobody),
    BoolKey("FtpTls", &S::FtpTls, "0", kNobody),
    BoolKey("FtpRequireTls", &S::FtpRequireTls, "0", kNobody),
    BoolKey("FtpTlsRequireReuse", &S::FtpTlsRequireReuse, "1", kNobody),
    BoolKey("ListenIPv6", &S::ListenIPv6, "0", kNobody),
}};

}  // namespace

std::span<const TForgeSettingKey> ForgeSettingKeys() {
  return kKeys;
}

TForgeSettings DefaultForgeSettings(const std::string& base_dir) {
  TForgeSettings s;
  ApplyDefaults(ForgeSettingKeys(), base_dir, s);
  return s;
}

}  // namespace hearth

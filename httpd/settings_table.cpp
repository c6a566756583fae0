#include "httpd/settings_table.h"

#include <array>

namespace hearth {
namespace {

using S = THearthSettings;
constexpr TSettingWriter kServer = TSettingWriter::kServer;
constexpr TSettingWriter kPage = TSettingWriter::kConfigPage;
constexpr TSettingWriter kNobody = TSettingWriter::kNobody;

// "AdminPassword": a stored hash or a hand-written base64 password; a file
// without the key leaves the verifier in force.
void ReadAdminPassword(const TOakenSavefile& file, std::string_view key, S& s) {
  if (file.IndexOfKey(key) >= 0)
    s.AdminPassword = TAdminPassword::FromStored(file.ReadString(key, ""));
}

// Only the salted hash goes into the file; without one the key is not
// written at all.
void WriteAdminPassword(TOakenSavefile& file, std::string_view key, const S& s) {
  const std::string stored = s.AdminPassword.StoredForm();
  if (!stored.empty()) file.WriteString(key, stored);
}

const std::array<THearthSettingKey, 33> kKeys = {{
    PathKey("RootDir", &S::RootDir, "sample/", kPage),
    PathKey("TempDir", &S::TempDir, "temp/", kServer),
    Int32Key("Port", &S::Port, "80", kPage),
    Int32Key("MaxConnections", &S::MaxConnections, "0", kPage),
    Int32Key("MaxConnectionsPerUser", &S::MaxConnectionsPerUser, "0", kPage),
    TextKey("ServerIPAddress", &S::ServerIPAddress, "localhost", kServer),
    Int32Key("MaxFilelist", &S::MaxFilelist, "1000", kPage),
    TextKey("InsertHtml", &S::InsertHtml, "", kPage),
    UInt32Key("InsertHtmlPos", &S::InsertHtmlPos, "0", kPage),
    TextKey("AuthRealm", &S::AuthRealm, "hearth server", kPage),
    BoolKey("UseFuncFind", &S::UseFuncFind, "0", kPage),
    BoolKey("UseFuncFilelist", &S::UseFuncFilelist, "0", kPage),
    BoolKey("UseChat", &S::UseChat, "0", kPage),
    BoolKey("UseBBS", &S::UseBBS, "0", kServer),
    Low8Key("ChatMaxLine", &S::ChatMaxLine, "20", kServer),
    Wide32Key("MaxPostSize", &S::MaxPostSize, "10485760", kPage),
    Int32Key("SocketRetryWait", &S::SocketRetryWait, "1", kServer),
    BoolKey("UseRemoteConfig", &S::UseRemoteConfig, "0", kServer),
    Base64Key("AdminUsername", &S::AdminUsername, "admin", kServer),
    CustomKey<S>("AdminPassword", ReadAdminPassword, WriteAdminPassword, kServer),
    BoolKey("AutoCheckCGI", &S::AutoCheckCGI, "0", kServer),
    BoolKey("UseFixedAddress", &S::UseFixedAddress, "0", kServer),
    TextKey("FixedAddress", &S::FixedAddress, "", kServer),
    // Read when present, never written: the footer link and the endpoint of
    // the address check (so a test can point it at a server of its own).
    TextKey("MakerSite", &S::MakerSite, kDefaultMakerSite, kNobody),
    TextKey("AddressCheckHost", &S::AddressCheckHost, "hearth.invalid", kNobody),
    Int32Key("AddressCheckPort", &S::AddressCheckPort, "80", kNobody),
    BoolKey("ReverseLookup", &S::ReverseLookup, "1", kNobody),
    // Links and FTP names in UTF-8; read when present, never written, so a
    // saved file keeps the keys it had.
    BoolKey("Utf8Names", &S::Utf8Names, "0", kNobody),
    // HTTPS: read when present, never written, so a file without them stays
    // as it is.
    Int32Key("TlsPort", &S::TlsPort, "0", kNobody),
    TextKey("TlsCertFile", &S::TlsCertFile, "", kNobody),
    TextKey("TlsKeyFile", &S::TlsKeyFile, "", kNobody),
    BoolKey("TlsRedirect", &S::TlsRedirect, "0", kNobody),
    BoolKey("ModernPages", &S::ModernPages, "0", kNobody),
}};

}  // namespace

std::span<const THearthSettingKey> HearthSettingKeys() {
  return kKeys;
}

const THearthSettingKey* FindHearthSetting(std::string_view key) {
  return FindSettingKey(HearthSettingKeys(), key);
}

THearthSettings DefaultHearthSettings(const std::string& base_dir) {
  THearthSettings s;
  ApplyDefaults(HearthSettingKeys(), base_dir, s);
  return s;
}

}  // namespace hearth

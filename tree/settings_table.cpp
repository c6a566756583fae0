#include "tree/settings_table.h"

#include <array>

#include "net/forwarded_for.h"

namespace hearth {
namespace {

using S = THearthSettings;
constexpr TSettingWriter kServer = TSettingWriter::kServer;
constexpr TSettingWriter kPage = TSettingWriter::kConfigPage;
constexpr TSettingWriter kNobody = TSettingWriter::kNobody;
using enum TSettingControl;

// The configuration page's labels (Shift_JIS).
// 公開フォルダ
constexpr std::string_view kLabelRootDir = "\x8c\xf6\x8aJ\x83t\x83H\x83\x8b\x83_";
// ポート(変更後再起動が必要)
constexpr std::string_view kLabelPort =
    "\x83|\x81[\x83g(\x95\xcf\x8dX\x8c\xe3\x8d\xc4\x8bN\x93\xae\x82\xaa\x95K\x97v)";
// 一行掲示板機能を使う
constexpr std::string_view kLabelUseChat =
    "\x88\xea\x8ds\x8c\x66\x8e\xa6\x94\xc2\x8b@\x94\x5c\x82\xf0\x8eg\x82\xa4";
// 検索機能を使う
constexpr std::string_view kLabelUseFind = "\x8c\x9f\x8d\xf5\x8b@\x94\x5c\x82\xf0\x8eg\x82\xa4";
// ファイルリスト機能を使う
constexpr std::string_view kLabelUseFilelist =
    "\x83t\x83@\x83\x43\x83\x8b\x83\x8a\x83X\x83g\x8b@\x94\x5c\x82\xf0\x8eg\x82\xa4";
// フォルダのリストの制限(0以上の整数)
constexpr std::string_view kLabelMaxFilelist =
    "\x83t\x83H\x83\x8b\x83_\x82\xcc\x83\x8a\x83X\x83g\x82\xcc\x90\xa7\x8c\xc0(0\x88\xc8\x8f\xe3"
    "\x82\xcc\x90\xae\x90\x94)";
// 最大接続数
constexpr std::string_view kLabelMaxConnections = "\x8d\xc5\x91\xe5\x90\xda\x91\xb1\x90\x94";
// 一人あたりの最大接続数
constexpr std::string_view kLabelMaxConnectionsPerUser =
    "\x88\xea\x90l\x82\xa0\x82\xbd\x82\xe8\x82\xcc\x8d\xc5\x91\xe5\x90\xda\x91\xb1\x90\x94";
// アップロードの最大サイズ(MB)
constexpr std::string_view kLabelMaxPostSize =
    "\x83\x41\x83\x62\x83v\x83\x8d\x81[\x83h\x82\xcc\x8d\xc5\x91\xe5\x83T\x83\x43\x83Y(MB)";
// ブラウザの認証ダイアログに表示する文
constexpr std::string_view kLabelAuthRealm =
    "\x83u\x83\x89\x83\x45\x83U\x82\xcc\x94\x46\x8f\xd8\x83_\x83\x43\x83\x41\x83\x8d\x83O\x82\xc9"
    "\x95\x5c\x8e\xa6\x82\xb7\x82\xe9\x95\xb6";
// ユーザーHTML(hearthが出力するHTMLに挿入)
constexpr std::string_view kLabelInsertHtml =
    "\x83\x86\x81[\x83U\x81[HTML(hearth\x82\xaa\x8fo\x97\xcd\x82\xb7\x82\xe9HTML\x82\xc9\x91}\x93"
    "\xfc)";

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

// "TrustedProxy": the text as read and the ranges it names.
void ReadTrustedProxy(const TOakenSavefile& file, std::string_view key, S& s) {
  s.TrustedProxy = file.ReadString(key, s.TrustedProxy);
  s.TrustedProxies = ParseTrustedProxies(s.TrustedProxy);
}

void WriteNothing(TOakenSavefile&, std::string_view, const S&) {}

const std::array<THearthSettingKey, 38> kKeys = {{
    OnPage(PathKey("RootDir", &S::RootDir, "sample/", kPage), {"rootdir", kLabelRootDir, kText, 1}),
    PathKey("TempDir", &S::TempDir, "temp/", kServer),
    OnPage(Int32Key("Port", &S::Port, "80", kPage), {"port", kLabelPort, kNumber, 2}),
    OnPage(Int32Key("MaxConnections", &S::MaxConnections, "0", kPage),
           {"maxconnections", kLabelMaxConnections, kNumber, 7}),
    OnPage(Int32Key("MaxConnectionsPerUser", &S::MaxConnectionsPerUser, "0", kPage),
           {"maxconnectionspu", kLabelMaxConnectionsPerUser, kNumber, 8}),
    TextKey("ServerIPAddress", &S::ServerIPAddress, "localhost", kServer),
    OnPage(Int32Key("MaxFilelist", &S::MaxFilelist, "1000", kPage),
           {"maxfilelist", kLabelMaxFilelist, kNumber, 6}),
    OnPage(TextKey("InsertHtml", &S::InsertHtml, "", kPage),
           {"inserthtml", kLabelInsertHtml, kTextArea, 11}),
    OnPage(UInt32Key("InsertHtmlPos", &S::InsertHtmlPos, "0", kPage),
           {"inserthtmlpos", "", kSelect, 12, true}),
    OnPage(TextKey("AuthRealm", &S::AuthRealm, "hearth server", kPage),
           {"authrealm", kLabelAuthRealm, kText, 10}),
    OnPage(BoolKey("UseFuncFind", &S::UseFuncFind, "0", kPage),
           {"usefuncfind", kLabelUseFind, kCheckbox, 4}),
    OnPage(BoolKey("UseFuncFilelist", &S::UseFuncFilelist, "0", kPage),
           {"usefuncfilelist", kLabelUseFilelist, kCheckbox, 5, true}),
    OnPage(BoolKey("UseChat", &S::UseChat, "0", kPage), {"usechat", kLabelUseChat, kCheckbox, 3}),
    BoolKey("UseBBS", &S::UseBBS, "0", kServer),
    Low8Key("ChatMaxLine", &S::ChatMaxLine, "20", kServer),
    OnPage(Wide32Key("MaxPostSize", &S::MaxPostSize, "10485760", kPage),
           {"maxpostsizemb", kLabelMaxPostSize, kMegabytes, 9}),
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
    // The login delay, read by the FTP server too.
    Int32Key("LoginFailuresBeforeDelay", &S::LoginFailuresBeforeDelay, "5", kNobody),
    Int32Key("LoginDelayMaxSeconds", &S::LoginDelayMaxSeconds, "30", kNobody),
    BoolKey("ReverseLookup", &S::ReverseLookup, "1", kNobody),
    BoolKey("ListenIPv6", &S::ListenIPv6, "0", kNobody),
    CustomKey<S>("TrustedProxy", ReadTrustedProxy, WriteNothing, kNobody),
    // The FTP server's passive mode, written by hand; read by the FTP server.
    BoolKey("UsePassive", &S::UsePassive, "0", kNobody),
    // Links and FTP names in UTF-8; read when present, never written, so a
    // saved file keeps the keys it had.
    BoolKey("Utf8Names", &S::Utf8Names, "0", kNobody),
    // HTTPS: read when present, never written, so a file without them stays
    // as it is. The FTP server's FTPS takes the same pair.
    Int32Key("TlsPort", &S::TlsPort, "0", kNobody),
    TextKey("TlsCertFile", &S::TlsCertFile, "", kNobody),
    TextKey("TlsKeyFile", &S::TlsKeyFile, "", kNobody),
    BoolKey("TlsRedirect", &S::TlsRedirect, "0", kNobody),
    // Pages for phones and refusals that say why; read when present, never
    // written.
    BoolKey("ModernPages", &S::ModernPages, "0", kNobody),
}};

}  // namespace

std::span<const THearthSettingKey> HearthSettingKeys() {
  return kKeys;
}

const THearthSettingKey* FindHearthSetting(std::string_view key) {
  return FindSettingKey(HearthSettingKeys(), key);
}

THearthSettings::THearthSettings() {
  ApplyDefaults(HearthSettingKeys(), "", *this, false);
}

THearthSettings DefaultHearthSettings(const std::string& base_dir) {
  THearthSettings s;
  ApplyDefaults(HearthSettingKeys(), base_dir, s);
  return s;
}

}  // namespace hearth

/*
 * Holds the configuration form as one constant table that ties a Shift_JIS label and a form field
 * name to a settings key and a kind of control. The page code walks the same rows twice: BuildForm
 * draws them in order, and ApplyForm looks up the key of each and writes the sent value into that
 * member. A setting added here is therefore both shown and accepted, provided its key and control
 * kind are known there.
 */
#include "httpd/config_fields.h"

#include <array>

namespace hearth {
namespace {

using enum TConfigControl;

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

// The control decides the type through which the page reaches the member: std::string for kText
// and kTextArea, int32_t for kNumber, bool for kCheckbox, int64_t for kMegabytes, uint32_t for
// kSelect. A key that the settings table lacks draws just an empty line and is skipped on
// applying, so a misspelling raises no error.
constexpr std::array<TConfigField, 14> kFields = {{
    {kLabelRootDir, "rootdir", "RootDir", kText},
    {kLabelPort, "port", "Port", kNumber},
    {kLabelUseChat, "usechat", "UseChat", kCheckbox},
    {kLabelUseFind, "usefuncfind", "UseFuncFind", kCheckbox},
    {kLabelUseFilelist, "usefuncfilelist", "UseFuncFilelist", kCheckbox},
    {"", "", "", kBreak},
    {kLabelMaxFilelist, "maxfilelist", "MaxFilelist", kNumber},
    {kLabelMaxConnections, "maxconnections", "MaxConnections", kNumber},
    {kLabelMaxConnectionsPerUser, "maxconnectionspu", "MaxConnectionsPerUser", kNumber},
    {kLabelMaxPostSize, "maxpostsizemb", "MaxPostSize", kMegabytes},
    {kLabelAuthRealm, "authrealm", "AuthRealm", kText},
    {kLabelInsertHtml, "inserthtml", "InsertHtml", kTextArea},
    {"", "inserthtmlpos", "InsertHtmlPos", kSelect},
    {"", "", "", kBreak},
}};

}  // namespace

// The span and the views in it refer to constants of static storage, so they stay valid after the
// call.
std::span<const TConfigField> ConfigFields() {
  return kFields;
}

}  // namespace hearth

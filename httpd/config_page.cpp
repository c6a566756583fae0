// The configuration page ("func" config while UseRemoteConfig is on): its
// own administrator login, the form with the values in force, and a sent
// form applied to the running server and saved.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "httpd/config_form.h"
#include "httpd/cross_site.h"
#include "httpd/hearth_server.h"
#include "httpd/page_frame.h"
#include "httpd/page_handlers.h"
#include "httpd/response.h"
#include "support/text_utils.h"

namespace hearth {
namespace {

constexpr int kOk = 200;
constexpr int kUnauthorized = 401;
constexpr int64_t kBytesPerKilobyte = 1024;

// 設定
constexpr std::string_view kTitle = "\x90\xdd\x92\xe8";
// <EM>設定を変更しました。</EM><HR>
constexpr std::string_view kChangedLine =
    "<EM>\x90\xdd\x92\xe8\x82\xf0\x95\xcf\x8dX\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42</EM><HR>";
// <EM>設定を変更しましたが、設定ファイルに保存できませんでした。</EM><HR>
constexpr std::string_view kNotSavedLine =
    "<EM>\x90\xdd\x92\xe8\x82\xf0\x95\xcf\x8dX\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x82\xaa\x81\x41"
    "\x90\xdd\x92\xe8\x83t\x83@\x83\x43\x83\x8b\x82\xc9\x95\xdb\x91\xb6\x82\xc5\x82\xab\x82\xdc"
    "\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42</EM><HR>";
// <EM>他のサイトから送られた変更なので、設定は変更していません。</EM><HR>
constexpr std::string_view kCrossSiteLine =
    "<EM>\x91\xbc\x82\xcc\x83T\x83\x43\x83g\x82\xa9\x82\xe7\x91\x97\x82\xe7\x82\xea\x82\xbd\x95"
    "\xcf\x8dX\x82\xc8\x82\xcc\x82\xc5\x81\x41\x90\xdd\x92\xe8\x82\xcd\x95\xcf\x8dX\x82\xb5\x82"
    "\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81\x42</EM><HR>";
// <EM>アップロードの最大サイズは1MB以上になる数で指定してください。この値は変更していません。</EM><HR>
constexpr std::string_view kPostSizeRefusedLine =
    "<EM>\x83\x41\x83\x62\x83v\x83\x8d\x81[\x83h\x82\xcc\x8d\xc5\x91\xe5\x83T\x83\x43\x83Y\x82\xcd"
    "\x31MB\x88\xc8\x8f\xe3\x82\xc9\x82\xc8\x82\xe9\x90\x94\x82\xc5\x8ew\x92\xe8\x82\xb5\x82\xc4"
    "\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42\x82\xb1\x82\xcc\x92l\x82\xcd\x95\xcf\x8dX\x82\xb5"
    "\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81\x42</EM><HR>";

// The labels of the form.
constexpr std::string_view kLabelRootDir = "\x8c\xf6\x8aJ\x83t\x83H\x83\x8b\x83_";  // 公開フォルダ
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
// 挿入しない, 上に挿入, 下に挿入, 上下に挿入
constexpr std::array<std::string_view, 4> kInsertPosLabels = {
    "\x91}\x93\xfc\x82\xb5\x82\xc8\x82\xa2", "\x8f\xe3\x82\xc9\x91}\x93\xfc",
    "\x89\xba\x82\xc9\x91}\x93\xfc", "\x8f\xe3\x89\xba\x82\xc9\x91}\x93\xfc"};
constexpr std::array<std::string_view, 4> kInsertPosValues = {"0", "1", "2", "3"};

// The submit button (更新) and the back link (戻る).
constexpr std::string_view kSubmitLine =
    "      <INPUT type=\"submit\" name=\"updateconfig\" value=\"\x8dX\x90V\"><INPUT "
    "type=\"reset\"><BR>\r\n";
constexpr std::string_view kBackLine =
    "  <DIV class=\"clback\"><A href=\"./\">\x96\xdf\x82\xe9</A></DIV><BR>\r\n";

// A realm goes into a header field: control bytes (a CR LF would end it) are
// dropped.
std::string WithoutControlBytes(std::string text) {
  std::erase_if(text, [](char c) {
    const unsigned char b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
  return text;
}

// Applies a sent form to `s`. False when "maxpostsizemb" would give no
// positive limit; MaxPostSize then stays as it was.
bool ApplyForm(const TOakHeaders& f, THearthSettings& s) {
  if (f.IndexOfName("rootdir") >= 0)
    s.RootDir = WithTrailingSlash(PageToPath(ReadTextField(f, "rootdir", s.RootDir)));
  s.Port = ReadNumberField(f, "port", s.Port);
  s.UseFuncFind = ReadCheckbox(f, "usefuncfind");
  s.UseFuncFilelist = ReadCheckbox(f, "usefuncfilelist");
  s.UseChat = ReadCheckbox(f, "usechat");
  s.MaxFilelist = ReadNumberField(f, "maxfilelist", s.MaxFilelist);
  s.MaxConnections = ReadNumberField(f, "maxconnections", s.MaxConnections);
  s.MaxConnectionsPerUser = ReadNumberField(f, "maxconnectionspu", s.MaxConnectionsPerUser);
  // A field that is absent or no number keeps the limit as it is (the form
  // shows it rounded down to whole MB).
  bool post_size_taken = true;
  if (const std::optional<int32_t> megabytes = TryParseInt(f.GetValue("maxpostsizemb"));
      f.IndexOfName("maxpostsizemb") >= 0 && megabytes) {
    const int64_t post_size = PostSizeFromMegabytes(*megabytes);
    post_size_taken = post_size > 0;
    if (post_size_taken) s.MaxPostSize = post_size;
  }
  s.AuthRealm = WithoutControlBytes(ReadTextField(f, "authrealm", s.AuthRealm));
  // The browser sends the text area's text as it shows it: the entities of
  // the page are already decoded, so the text is taken as it comes.
  s.InsertHtml = ReadTextField(f, "inserthtml", s.InsertHtml);
  s.InsertHtmlPos = static_cast<uint32_t>(
      ReadNumberField(f, "inserthtmlpos", static_cast<int32_t>(s.InsertHtmlPos)));
  return post_size_taken;
}

std::string BuildForm(const THearthSettings& s) {
  std::string form = "  <DIV class=\"clconfigpostform\">\r\n";
  form += "    <FORM method=\"post\" action=\"/?func=config\">\r\n";
  form += FormTextField(kLabelRootDir, "rootdir", PathToPage(s.RootDir));
  form += FormNumberField(kLabelPort, "port", s.Port);
  form += FormCheckbox(kLabelUseChat, "usechat", s.UseChat);
  form += FormCheckbox(kLabelUseFind, "usefuncfind", s.UseFuncFind);
  form += FormCheckbox(kLabelUseFilelist, "usefuncfilelist", s.UseFuncFilelist);
  form += "      <BR>\r\n";
  form += FormNumberField(kLabelMaxFilelist, "maxfilelist", s.MaxFilelist);
  form += FormNumberField(kLabelMaxConnections, "maxconnections", s.MaxConnections);
  form += FormNumberField(kLabelMaxConnectionsPerUser, "maxconnectionspu", s.MaxConnectionsPerUser);
  form += FormNumberField(kLabelMaxPostSize, "maxpostsizemb",
                          s.MaxPostSize / kBytesPerKilobyte / kBytesPerKilobyte);
  form += FormTextField(kLabelAuthRealm, "authrealm", s.AuthRealm);
  form += FormTextArea(kLabelInsertHtml, "inserthtml", s.InsertHtml);
  form += FormSelect("", "inserthtmlpos", kInsertPosLabels, kInsertPosValues, s.InsertHtmlPos);
  form += "      <BR>\r\n";
  form += kSubmitLine;
  form += "    </FORM>\r\n    <HR>\r\n  </DIV>\r\n";
  form += kBackLine;
  return form;
}

// The whole page; a sent form ("updateconfig" with a value) is applied and
// saved first, unless another site sent it.
std::string BuildConfigPage(RequestContext& rc) {
  std::string page;
  THearthSettingsPtr settings = rc.Settings;
  if (!rc.Uri.Query.GetValue("updateconfig").empty()) {
    if (IsCrossSiteRequest(rc.RequestHeaders)) {
      page = kCrossSiteLine;
      settings = rc.Server.Settings();
    } else {
      bool post_size_taken = true;
      settings = rc.Server.ChangeSettings(
          [&](THearthSettings& s) { post_size_taken = ApplyForm(rc.Uri.Query, s); });
      page = rc.Server.SaveSettings() ? kChangedLine : kNotSavedLine;
      if (!post_size_taken) page += kPostSizeRefusedLine;
    }
  }
  page += BuildForm(*settings);
  WrapPage(*settings, page, kTitle, true, &rc.Uri);
  return page;
}

bool IsAdministrator(const RequestContext& rc) {
  const TOakAuthorization& auth = rc.Authorization;
  return auth.Present && auth.User == rc.Settings->AdminUsername &&
         rc.Settings->AdminPassword.Matches(auth.Password);
}

}  // namespace

void ServeConfigPage(RequestContext& rc) {
  if (!IsAdministrator(rc)) {
    rc.ResponseHeaders.Add("WWW-Authenticate", "Basic realm=\"" + rc.Settings->AuthRealm + "\"");
    SendErrorPage(rc, kUnauthorized);
    return;
  }
  SendStatusLine(rc, kOk);
  rc.ResponseHeaders.Add("Content-Type", "text/html");
  rc.ResponseHeaders.Add("Cache-Control", "no-cache");
  if (rc.Method == kMethodHead) {
    SendHeaders(rc);
    return;
  }
  const std::string page = BuildConfigPage(rc);
  rc.ResponseHeaders.Add("Content-Length", std::to_string(page.size()));
  SendHeaders(rc);
  SendText(rc, page);
}

}  // namespace hearth

// A chat board's page: the post it carries appended to the board, the
// newest posts read back, and the form for the next one.
#include <string>
#include <string_view>
#include <vector>

#include "http/html_escape.h"
#include "httpd/chat_board.h"
#include "httpd/cross_site.h"
#include "httpd/forwarded_client.h"
#include "httpd/hearth_server.h"
#include "httpd/page_frame.h"
#include "httpd/page_handlers.h"
#include "httpd/page_names.h"
#include "httpd/refusal.h"
#include "httpd/response.h"
#include "platform/datetime.h"
#include "support/path_utils.h"
#include "support/text_utils.h"

namespace hearth {
namespace {

// Shift_JIS texts of the page.
// clang-format off
// チャット用ファイルが開けませんでした。
constexpr std::string_view kTextCantOpen =
    "\x83`\x83\x83\x83" "b\x83g\x97p\x83t\x83@\x83" "C\x83\x8b\x82\xaa\x8aJ\x82\xaf\x82\xdc\x82\xb9"
    "\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B";
constexpr std::string_view kTitleError = "\x83`\x83\x83\x83" "b\x83g:\x83G\x83\x89\x81[";  // チャット:エラー
// <EM>発言がまだありません。</EM>
constexpr std::string_view kTextNoPosts =
    "<EM>\x94\xad\x8c\xbe\x82\xaa\x82\xdc\x82\xbe\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81" "B</EM>";
constexpr std::string_view kTextName = "\x96\xbc\x91O";                // 名前
constexpr std::string_view kTextMessage = "\x93\xe0\x97" "e";          // 内容
constexpr std::string_view kTextPost = "\x94\xad\x8c\xbe";             // 発言
constexpr std::string_view kTextReload = "\x83\x8a\x83\x8d\x81[\x83h";  // リロード
constexpr std::string_view kTextBack = "\x96\xdf\x82\xe9";             // 戻る
// <EM>他のサイトから送られた発言なので、書き込んでいません。</EM><HR>
constexpr std::string_view kLineCrossSite =
    "  <EM>\x91\xbc\x82\xcc\x83T\x83\x43\x83g\x82\xa9\x82\xe7\x91\x97\x82\xe7\x82\xea\x82\xbd\x94"
    "\xad\x8c\xbe\x82\xc8\x82\xcc\x82\xc5\x81\x41\x8f\x91\x82\xab\x8d\x9e\x82\xf1\x82\xc5\x82\xa2"
    "\x82\xdc\x82\xb9\x82\xf1\x81\x42</EM><HR>\r\n";
// <EM>発言が長すぎるので、書き込んでいません。名前と内容を短くしてください。</EM><HR>
constexpr std::string_view kLineTooLong =
    "  <EM>\x94\xad\x8c\xbe\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xe9\x82\xcc\x82\xc5\x81\x41\x8f"
    "\x91\x82\xab\x8d\x9e\x82\xf1\x82\xc5\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81\x42\x96\xbc\x91O"
    "\x82\xc6\x93\xe0\x97\x65\x82\xf0\x92Z\x82\xad\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82"
    "\xa2\x81\x42</EM><HR>\r\n";
// clang-format on

constexpr int kSeeOther = 303;

// The form posts back to the board's own path. A path that a browser would
// read as another host ("//host/...", "/\host/...": a backslash counts as
// "/" there) starts with one "/" instead; resolution passes over the empty
// and backslash segments so dropped, so it is the same board.
std::string FormAction(std::string_view raw_path) {
  size_t lead = 0;
  while (lead < raw_path.size() && (raw_path[lead] == '/' || raw_path[lead] == '\\')) ++lead;
  std::string path = lead > 1 ? "/" + std::string(raw_path.substr(lead)) : std::string(raw_path);
  return HtmlAttributeEscape(path);
}

// A request path or field value as it may stand in a "Location" field: its
// percent escapes kept, every byte that a header can't carry (control
// bytes, blanks, bytes above 0x7E) and "#" percent-encoded.
std::string HeaderSafe(std::string_view raw) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : raw) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F || c == '#') {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

// Where a stored post sends the browser: the board's own path, with the
// name as it was sent, so the form keeps it.
std::string BoardLocation(const RequestContext& rc) {
  const std::string raw_path = rc.Uri.GetRawPath();
  size_t lead = 0;
  while (lead < raw_path.size() && (raw_path[lead] == '/' || raw_path[lead] == '\\')) ++lead;
  std::string location = "/" + HeaderSafe(std::string_view(raw_path).substr(lead));
  const std::string name = rc.Uri.Query.GetValue("chatname");
  if (!name.empty()) location += "?chatname=" + HeaderSafe(name);
  return location;
}

// The name without its extension.
std::string_view WithoutExtension(std::string_view name) {
  return name.substr(0, name.size() - ExtensionOf(name).size());
}

std::string RenderPosts(const std::vector<std::string>& lines) {
  if (lines.empty()) return std::string(kTextNoPosts);
  std::string posts;
  for (std::string line : lines) {
    // The fields go through the output filter: the file may have been
    // written by another hand than hearth's.
    CutField(line);  // the address is kept, never shown
    const std::string time = StoredFieldHtml(CutField(line));
    const std::string name = StoredFieldHtml(CutField(line));
    const std::string message = StoredFieldHtml(CutField(line));
    posts += "<DIV class=\"clchatline\"><SPAN class=\"clchatname\">";
    posts += name;
    posts += ":&nbsp;</SPAN><SPAN class=\"clchatmessage\">";
    posts += message;
    posts += "&nbsp;</SPAN><SPAN class=\"clchatdatetime\">";
    posts += time;
    posts += "</SPAN></DIV>";
  }
  return posts;
}

std::string ErrorPage(const THearthSettings& settings) {
  std::string page(kTextCantOpen);
  WrapPage(settings, page, kTitleError, true, nullptr);
  return page;
}

// Posts the message the request carries, if any, and returns the page.
// Only a POST posts, and only one that no other site's page sent: a GET
// with a message (a link, an image of another site's page) shows the board
// with the message in the form, as the reload button does. With `stored`
// given, a post that is stored builds no page: `*stored` is set and the
// result is empty.
std::string BuildChatPage(RequestContext& rc, bool* stored = nullptr) {
  const THearthSettings& settings = *rc.Settings;
  const TOakHeaders& fields = rc.Uri.Query;
  const bool reload = !fields.GetValue("reload").empty();
  const std::string name = CleanChatField(fields.GetValue("chatname"));
  std::string message = CleanChatField(fields.GetValue("chatmessage"));

  // A body cut short may have cut the message too: it is never posted.
  std::string line;
  std::string_view refusal;  // the line above the form that says why not
  const bool posting = rc.Method == kMethodPost && !reload && !message.empty();
  if (posting && rc.FormBodyCut) LogChatRefusal(rc, TChatRefusal::kBodyCut);
  if (posting && !rc.FormBodyCut) {
    if (IsCrossSiteRequest(rc.RequestHeaders, ClientTls(rc))) {
      refusal = kLineCrossSite;
      LogChatRefusal(rc, TChatRefusal::kCrossSite);
    } else {
      line = ChatLine(rc.ClientAddress, ToCivil(NowLocal()), name, message);
      if (line.size() > kMaxChatLineBytes) {
        line.clear();
        refusal = kLineTooLong;
        LogChatRefusal(rc, TChatRefusal::kTooLong);
      }
    }
  }

  TChatBoard board;
  if (!board.Open(rc.PathInfo.LocalPath, [&rc] { return rc.Server.Stopping(); })) {
    if (!line.empty()) LogChatRefusal(rc, TChatRefusal::kCantOpen);
    return ErrorPage(settings);
  }
  // Posted: the form comes back with the name and an empty message. A post
  // that could not be stored keeps its message in the form.
  if (!line.empty()) {
    if (board.Append(line)) {
      message.clear();
      if (stored != nullptr) {
        *stored = true;
        return {};
      }
    } else {
      LogChatRefusal(rc, TChatRefusal::kCantWrite);
    }
  }
  const std::vector<std::string> lines = board.NewestLines(settings.ChatMaxLine);
  board.Close();

  std::string body(refusal);
  body += "  <DIV class=\"clchatpostform\">\r\n    <FORM method=\"post\" action=\"";
  body += FormAction(rc.Uri.GetRawPath());
  body += "\">\r\n";
  body += "      <INPUT type=\"text\" name=\"chatname\" value=\"";
  body += ChatFieldFormValue(name);
  body += "\">";
  body += kTextName;
  body += "<BR>\r\n";
  body += "      <INPUT type=\"text\" name=\"chatmessage\" value=\"";
  body += ChatFieldFormValue(message);
  body += "\">";
  body += kTextMessage;
  body += "<BR>\r\n";
  body += "      <INPUT type=\"submit\" value=\"";
  body += kTextPost;
  body += "\">";
  body += "      <INPUT type=\"submit\" value=\"";
  body += kTextReload;
  body += "\" name=\"reload\">\r\n";
  body += "    </FORM>\r\n  </DIV>\r\n  <HR>\r\n";
  body += "  <DIV class=\"clchatposts\">\r\n  <BLOCKQUOTE>\r\n";
  body += RenderPosts(lines);
  body += "  </BLOCKQUOTE>\r\n  </DIV>\r\n  <HR>\r\n";
  body += "  <DIV class=\"clback\"><A href=\"./\">";
  body += kTextBack;
  body += "</A></DIV><BR>\r\n";
  WrapPage(settings, body, DiskNameHtml(WithoutExtension(rc.PathInfo.Name)), true, &rc.Uri);
  return body;
}

}  // namespace

void ServeChat(RequestContext& rc) {
  // With ModernPages a stored post answers 303 to the board, so that a
  // reload of the page it leads to never posts again.
  if (rc.Settings->ModernPages && rc.Method == kMethodPost) {
    bool stored = false;
    std::string page = BuildChatPage(rc, &stored);
    if (stored) {
      SendStatusLine(rc, kSeeOther);
      rc.ResponseHeaders.Add("Location", BoardLocation(rc));
      rc.ResponseHeaders.Add("Cache-Control", "no-cache");
      rc.ResponseHeaders.Add("Content-Length", "0");
      SendHeaders(rc);
      return;
    }
    SendPage(rc, [&page] { return page; });
    return;
  }
  // A HEAD builds no page, so it never posts.
  SendPage(rc, [&rc] { return BuildChatPage(rc); });
}

}  // namespace hearth

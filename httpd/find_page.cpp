/*
 * Builds the two search pages, the keyword form and the list of matches. The form submits back to
 * its own folder with func=findresult, and that request ends in ServeFindResult, where
 * SearchFolder fills a TSearchState that is then written out as markup. Each page is gathered in
 * one string, framed by WrapPage and handed to SendPage through a callback.
 */
#include <string>
#include <string_view>

#include "http/html_escape.h"
#include "http/oak_uri.h"
#include "httpd/access_control.h"
#include "httpd/folder_model.h"
#include "httpd/hearth_server.h"
#include "httpd/page_frame.h"
#include "httpd/page_handlers.h"
#include "httpd/page_names.h"
#include "httpd/response.h"
#include "httpd/search_walk.h"
#include "support/text_utils.h"

namespace hearth {
namespace {

// Shift_JIS texts of the pages.
// からファイルとフォルダを検索します。
constexpr std::string_view kTextFindHere =
    "\x82\xa9\x82\xe7\x83t\x83@\x83" "C\x83\x8b\x82\xc6\x83t\x83H\x83\x8b\x83_\x82\xf0\x8c\x9f"
    "\x8d\xf5\x82\xb5\x82\xdc\x82\xb7\x81" "B";
constexpr std::string_view kTextFind = "\x8c\x9f\x8d\xf5";                              // 検索
constexpr std::string_view kTitleFindForm = "\x8c\x9f\x8d\xf5\x83t\x83H\x81[\x83\x80";  // 検索フォーム
constexpr std::string_view kTitleFindResult = "\x8c\x9f\x8d\xf5\x8c\x8b\x89\xca";       // 検索結果
constexpr std::string_view kTextKeyword = "\x83L\x81[\x83\x8f\x81[\x83h\x81" "F";      // キーワード：
constexpr std::string_view kTextCount = "\x8c\x8b\x89\xca\x8c\x8f\x90\x94\x81" "F";    // 結果件数：
constexpr std::string_view kTextBack = "\x96\xdf\x82\xe9";                              // 戻る

// A place's request path (PlacePath, ends with "/") as page text: each
// segment by SegmentToHtml, each followed by "/".
std::string PlaceHtml(std::string_view place_path, NameWire wire) {
  std::string text = "/";
  // Starts past the leading "/", which the text already has, so the top folder "/" skips the loop
  // and stays "/".
  size_t pos = 1;
  while (pos < place_path.size()) {
    const size_t slash = place_path.find('/', pos);
    text += SegmentToHtml(place_path.substr(pos, slash - pos), wire);
    text += '/';
    // With no closing "/", substr has taken the rest of the path. Going on would wrap npos + 1 to
    // 0 and start over without end.
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  return text;
}

std::string BuildFindForm(const THearthSettings& settings, const TOakURI& uri) {
  std::string body = "  <DIV class=\"clfindform\">\r\n  <BLOCKQUOTE>\r\n    <P>\r\n      ";
  body += RequestPathHtml(uri, LinkNameWire(settings));
  body += "<BR>";
  body += kTextFindHere;
  body += "\r\n    </P>\r\n";
  body += "    <FORM method=\"get\" action=\"./\">\r\n";
  // A GET form replaces the query of its action with its own fields, so func has to travel as a
  // hidden field.
  body += "      <INPUT type=\"hidden\" name=\"func\" value=\"findresult\">\r\n";
  body += "      <INPUT type=\"text\" name=\"keyword\" value=\"\" accesskey=\"k\" tabindex=\"0\">\r\n";
  body += "      <INPUT type=\"submit\" value=\"";
  body += kTextFind;
  body += "\" accesskey=\"s\" tabindex=\"1\">\r\n";
  body += "    </FORM>\r\n";
  body += "  <DIV class=\"clback\"><A href=\"./\">";
  body += kTextBack;
  body += "</A></DIV>\r\n";
  body += "  </BLOCKQUOTE>\r\n  </DIV>\r\n";
  WrapPage(settings, body, kTitleFindForm, true, &uri);
  return body;
}

// Blanks are restored before decoding: "a+b%2Bc" becomes "a b+c", while the other order would turn
// the decoded plus into a blank too.
std::string BuildFindResult(RequestContext& rc) {
  const THearthSettings& settings = *rc.Settings;
  TSearchState state;
  // A "+" stands for a blank; "%2B" for a plus sign.
  state.Keyword = UrlDecode(ReplaceAll(rc.Uri.Query.GetValue("keyword"), "+", " "), false);
  // An empty keyword starts no walk; the page then shows the state's initial count and results.
  if (!state.Keyword.empty()) {
    // The first callback tells the walk whether it may go on, turning false once the server is
    // stopping. Both hold rc by reference, so the scope must not outlive the request.
    const TSearchScope scope{
        settings,
        rc.Authorization,
        [&rc] { return !rc.Server.Stopping(); },
        [&rc](AccessFileFault fault, const std::string& file) {
          LogUnusableAccessFile(rc, fault, file);
        },
    };
    // The links start from the place resolved, so that each of them leads
    // where it says (a ".." the request held is no part of them).
    SearchFolder(scope, rc.PathInfo.PlacePath,
                 PlaceHtml(rc.PathInfo.PlacePath, LinkNameWire(settings)), rc.PathInfo.LocalPath,
                 state);
  }
  std::string body = "  <DIV class=\"clfindresult\">\r\n  <BLOCKQUOTE>\r\n    <P>\r\n      ";
  body += kTextKeyword;
  // The keyword is the visitor's own text and is escaped here, whereas state.Results goes in as it
  // is because it already holds list markup.
  body += HtmlEscape(state.Keyword);
  body += "<BR>\r\n      ";
  body += kTextCount;
  body += std::to_string(state.Count);
  body += "<BR>\r\n    </P>\r\n    <UL>\r\n";
  body += state.Results;
  body += "    </UL>\r\n";
  if (state.Truncated) {
    body += "  <BR><B>";
    body += kTextTooManyEntries;
    body += "</B>\r\n";
  }
  body += "  </BLOCKQUOTE>\r\n  </DIV>\r\n";
  body += "  <DIV class=\"clback\"><A href=\"./?func=findform\">";
  body += kTextBack;
  body += "</A></DIV><BR>\r\n";
  WrapPage(settings, body, kTitleFindResult, true, nullptr);
  return body;
}

}  // namespace

void ServeFindForm(RequestContext& rc) {
  SendPage(rc, [&rc] { return BuildFindForm(*rc.Settings, rc.Uri); });
}

// The search runs inside the builder, so no folder is walked until SendPage calls it.
void ServeFindResult(RequestContext& rc) {
  SendPage(rc, [&rc] { return BuildFindResult(rc); });
}

}  // namespace hearth

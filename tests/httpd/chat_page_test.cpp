// Chat board pages through whole requests: the page byte for byte, posts
// appended as whole lines, the requests that post nothing, the number of
// posts shown, a board held by another writer, and names and paths escaped
// where they go.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "httpd/chat_board.h"
#include "httpd/page_frame.h"
#include "platform/file_stream.h"
#include "tests/httpd/connection_fixture.h"
#include "tests/support/scratch_folder.h"

namespace hearth::httpd_test {
namespace {

using support_test::ScratchFolder;

const std::string kChatHead =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/html\r\n"
    "Cache-Control: no-cache\r\n";
// The fixture's answers carry "<date>" in place of the real time, so whole heads can be compared
// as text.
const std::string kClosingFields =
    "Date: <date>\r\n"
    "Server: hearth 20070912  Moonstone 3\r\n"
    "Connection: close\r\n\r\n";
// <EM>発言がまだありません。</EM>
const std::string kNoPosts =
    "<EM>\x94\xad\x8c\xbe\x82\xaa\x82\xdc\x82\xbe\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81"
    "B</EM>";

// The lines above the form for a post refused: 他のサイトから送られた発言なので、
// 書き込んでいません。 / 発言が長すぎるので、書き込んでいません。名前と内容を
// 短くしてください。
const std::string kSaidCrossSite =
    "  <EM>\x91\xbc\x82\xcc\x83T\x83\x43\x83g\x82\xa9\x82\xe7\x91\x97\x82\xe7\x82\xea\x82\xbd"
    "\x94\xad\x8c\xbe\x82\xc8\x82\xcc\x82\xc5\x81\x41\x8f\x91\x82\xab\x8d\x9e\x82\xf1\x82\xc5"
    "\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81\x42</EM><HR>\r\n";
const std::string kSaidTooLong =
    "  <EM>\x94\xad\x8c\xbe\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xe9\x82\xcc\x82\xc5\x81\x41"
    "\x8f\x91\x82\xab\x8d\x9e\x82\xf1\x82\xc5\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81\x42\x96\xbc"
    "\x91O\x82\xc6\x93\xe0\x97\x65\x82\xf0\x92Z\x82\xad\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3"
    "\x82\xa2\x81\x42</EM><HR>\r\n";

std::string Get(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\n\r\n";
}

// A form post; `field` (with "Host") when given, as a browser sends it.
std::string Post(const std::string& target, const std::string& body,
                 const std::string& field = "") {
  const std::string fields = field.empty() ? "" : "Host: 127.0.0.1\r\n" + field + "\r\n";
  return "POST " + target + " HTTP/1.1\r\n" + fields +
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The value of the form field `name` in a chat page.
std::string FieldValue(const std::string& page, const std::string& name) {
  const std::string start = "name=\"" + name + "\" value=\"";
  const size_t at = page.find(start);
  // A marker instead of "" lets a test tell a page without the field from a field that is empty.
  if (at == std::string::npos) return "<no field>";
  const size_t from = at + start.size();
  // The value ends at the next quote; a quote within it would be written as "&quot;" and so does
  // not cut it short.
  return page.substr(from, page.find('"', from) - from);
}

// The posts area between its BLOCKQUOTE tags.
std::string PostsOf(const std::string& page) {
  const std::string open = "  <BLOCKQUOTE>\r\n";
  const size_t from = page.find(open);
  if (from == std::string::npos) return "<no posts area>";
  const size_t begin = from + open.size();
  return page.substr(begin, page.find("  </BLOCKQUOTE>", begin) - begin);
}

// Name and message go in unchanged, so callers pass them in the cleaned form that the board file
// holds.
std::string PostHtml(const std::string& name, const std::string& message, const std::string& time) {
  return "<DIV class=\"clchatline\"><SPAN class=\"clchatname\">" + name +
         ":&nbsp;</SPAN><SPAN class=\"clchatmessage\">" + message +
         "&nbsp;</SPAN><SPAN class=\"clchatdatetime\">" + time + "</SPAN></DIV>";
}

class ChatPageTest : public ConnectionFixture {
 protected:
  // The base setup comes first, since the settings and the board file go into the folder and
  // server it prepares. Tests that need other settings call the base versions by name to leave out
  // these two lines.
  void SetUp() override {
    ConnectionFixture::SetUp();
    AddSettings("UseChat\t1\r\n");
    WritePublic("room.hearthchat", "");
  }

  std::string Board(const std::string& name = "room.hearthchat") const {
    return ScratchFolder::Read(BasePath("public/" + name));
  }
};

TEST_F(ChatPageTest, AnEmptyBoardsPageByteForByte) {
  const TExchange answer = Exchange(Get("/room.hearthchat"));
  // Some literals are split after an escape because a hex escape takes every hex digit that
  // follows: "\x97" "e" is two bytes, while "\x97e" would be read as one value too large for a
  // char.
  std::string body =
      "  <DIV class=\"clchatpostform\">\r\n"
      "    <FORM method=\"post\" action=\"/room.hearthchat\">\r\n"
      "      <INPUT type=\"text\" name=\"chatname\" value=\"\">\x96\xbc\x91O<BR>\r\n"
      "      <INPUT type=\"text\" name=\"chatmessage\" value=\"\">\x93\xe0\x97"
      "e<BR>\r\n"
      "      <INPUT type=\"submit\" value=\"\x94\xad\x8c\xbe\">"
      "      <INPUT type=\"submit\" value=\"\x83\x8a\x83\x8d\x81[\x83h\" name=\"reload\">\r\n"
      "    </FORM>\r\n"
      "  </DIV>\r\n"
      "  <HR>\r\n"
      "  <DIV class=\"clchatposts\">\r\n"
      "  <BLOCKQUOTE>\r\n" +
      kNoPosts +
      "  </BLOCKQUOTE>\r\n"
      "  </DIV>\r\n"
      "  <HR>\r\n"
      "  <DIV class=\"clback\"><A href=\"./\">\x96\xdf\x82\xe9</A></DIV><BR>\r\n";
  TOakURI uri;
  uri.Parse("/room.hearthchat");
  // Wraps the body in place, so its size afterwards is the length of the whole page. The frame
  // itself comes from WrapPage, and the literal above pins the board's own part.
  WrapPage(*Server().Settings(), body, "room", true, &uri);
  EXPECT_EQ(answer.Head,
            kChatHead + "Content-Length: " + std::to_string(body.size()) + "\r\n" + kClosingFields);
  EXPECT_EQ(answer.Body, body);
}

TEST_F(ChatPageTest, APostIsAppendedWholeAndTheFormKeepsTheName) {
  const TExchange answer =
      Exchange(Post("/room.hearthchat", "chatname=bob+%26+co&chatmessage=a+b%3C"));
  const std::string board = Board();
  std::smatch m;
  ASSERT_TRUE(
      std::regex_match(board, m,
                       std::regex("127\\.0\\.0\\.1\t(\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d)\t"
                                  "bob&nbsp;&amp;&nbsp;co\ta&nbsp;b&lt;\r\n")))
      << board;
  EXPECT_EQ(PostsOf(answer.Body), PostHtml("bob&nbsp;&amp;&nbsp;co", "a&nbsp;b&lt;", m[1]));
  EXPECT_EQ(FieldValue(answer.Body, "chatname"), "bob &amp; co");
  EXPECT_EQ(FieldValue(answer.Body, "chatmessage"), "");

  // An empty name stays empty.
  const TExchange again = Exchange(Post("/room.hearthchat", "chatmessage=second"));
  EXPECT_NE(PostsOf(again.Body)
                .find("<SPAN class=\"clchatname\">:&nbsp;</SPAN><SPAN "
                      "class=\"clchatmessage\">second&nbsp;</SPAN>"),
            std::string::npos);
  EXPECT_NE(Board().find("\t\tsecond\r\n"), std::string::npos);
}

TEST_F(ChatPageTest, RequestsThatPostNothing) {
  struct Case {
    const char* name;
    std::string request;
    std::string kept_message;  // the message field of the page
    std::string said;          // the line above the form, if any
  };
  const std::string long_message(kMaxChatLineBytes, 'x');
  std::vector<Case> cases = {
      {"the reload button", Post("/room.hearthchat", "chatmessage=typed+so+far&reload=R"),
       "typed so far", ""},
      {"a message of CR, LF and TAB", Post("/room.hearthchat", "chatmessage=%0D%0A%09"), "", ""},
      {"no message", Get("/room.hearthchat?chatname=bob"), "", ""},
      {"a message longer than a line may be",
       Post("/room.hearthchat", "chatmessage=" + long_message), long_message, kSaidTooLong},
      {"a HEAD", "HEAD /room.hearthchat?chatmessage=hi HTTP/1.1\r\n\r\n", "<no field>", ""},
      // A link or another site's image: only a POST posts.
      {"a GET with a message", Get("/room.hearthchat?chatname=bob&chatmessage=hi"), "hi", ""},
      {"another method", "PUT /room.hearthchat?chatmessage=hi HTTP/1.1\r\n\r\n", "hi", ""},
  };
  // Sent by a page of another site: posts nothing, also with the visitor's
  // cached login; the page says why.
  for (const char* field : {"Origin: http://evil.example", "Origin: null",
                            "Referer: http://evil.example/x.html", "Sec-Fetch-Site: cross-site"}) {
    cases.push_back(
        {field, Post("/room.hearthchat", "chatmessage=hi", field), "hi", kSaidCrossSite});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TExchange answer = Exchange(c.request);
    EXPECT_EQ(answer.Head.substr(0, kChatHead.size()), kChatHead);
    EXPECT_EQ(Board(), "");
    EXPECT_EQ(FieldValue(answer.Body, "chatmessage"), c.kept_message);
    // The page's body starts with the line (or nothing) and then the form.
    if (c.name != std::string("a HEAD")) {
      EXPECT_NE(answer.Body.find("<DIV class=\"clbody\">\r\n" + c.said +
                                 "  <DIV class=\"clchatpostform\">"),
                std::string::npos);
    }
  }
  // The same post from the board's own page (or through a TLS proxy in front)
  // is taken.
  for (const char* origin : {"Origin: http://127.0.0.1", "Origin: https://127.0.0.1"}) {
    Exchange(Post("/room.hearthchat", "chatmessage=hi", origin));
  }
  const std::string board = Board();
  EXPECT_EQ(std::count(board.begin(), board.end(), '\n'), 2);
}

TEST_F(ChatPageTest, ThePageShowsTheNewestChatMaxLinePosts) {
  std::string lines;
  std::vector<std::string> shown;
  for (int i = 1; i <= 25; ++i) {
    const std::string n = std::to_string(i);
    // Seconds below 10 have one digit here, as in "00:00:7"; the page must show the time as the
    // text in the file, without reading it as a date.
    lines += "10.0.0.1\t07/09/12 00:00:" + n + "\tn" + n + "\tm" + n + "\r\n";
    shown.insert(shown.begin(), PostHtml("n" + n, "m" + n, "07/09/12 00:00:" + n));
  }
  WritePublic("room.hearthchat", lines);
  std::string newest_twenty;
  // No ChatMaxLine is set in this test, so 20 is the number shown by default.
  for (size_t i = 0; i < 20; ++i) newest_twenty += shown[i];
  EXPECT_EQ(PostsOf(Exchange(Get("/room.hearthchat")).Body), newest_twenty);  // 25 down to 6
}

TEST_F(ChatPageTest, ABoardWrittenByHandShowsItsMarkupAsText) {
  // Stored some other way than by a post (by hand, over FTP): every field
  // shown goes through the output filter, which keeps the chat's own
  // entities only.
  WritePublic("room.hearthchat",
              "10.0.0.1\t<i>07/09/12</i>\t<b>x</b>\t<img src=x onerror='alert(1)'>&nbsp;&amp;\r\n");
  EXPECT_EQ(
      PostsOf(Exchange(Get("/room.hearthchat")).Body),
      PostHtml("&lt;b&gt;x&lt;/b&gt;", "&lt;img src=x onerror=&#39;alert(1)&#39;&gt;&nbsp;&amp;",
               "&lt;i&gt;07/09/12&lt;/i&gt;"));
}

TEST_F(ChatPageTest, AChatMaxLineOfZeroOrBelowShowsNoPosts) {
  // 130 is -126 as the signed 8-bit number the setting is.
  for (const char* value : {"0", "130"}) {
    // The fixture's own set-up, without this suite's settings on top.
    ConnectionFixture::TearDown();
    ConnectionFixture::SetUp();  // NOLINT(bugprone-parent-virtual-call)
    AddSettings(std::string("UseChat\t1\r\nChatMaxLine\t") + value + "\r\n");
    WritePublic("room.hearthchat", "10.0.0.1\t07/09/12 00:00:00\tn\tm\r\n");
    EXPECT_EQ(PostsOf(Exchange(Get("/room.hearthchat")).Body), kNoPosts) << value;
  }
}

TEST_F(ChatPageTest, ABoardHeldByAnotherWriterGivesTheErrorPageAndNoPost) {
  FileStream holder;
  ASSERT_TRUE(holder.OpenExclusive(BasePath("public/room.hearthchat"), false));
  const TExchange answer = Exchange(Post("/room.hearthchat", "chatmessage=lost"));
  // チャット用ファイルが開けませんでした。 under the title チャット:エラー
  std::string page =
      "\x83`\x83\x83\x83"
      "b\x83g\x97p\x83t\x83@\x83"
      "C\x83\x8b\x82\xaa\x8aJ\x82\xaf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81"
      "B";
  WrapPage(*Server().Settings(), page,
           "\x83`\x83\x83\x83"
           "b\x83g:\x83G\x83\x89\x81[",
           true, nullptr);
  // The error page still goes out with status 200 and the same header fields as a normal board
  // page.
  EXPECT_EQ(answer.Head,
            kChatHead + "Content-Length: " + std::to_string(page.size()) + "\r\n" + kClosingFields);
  EXPECT_EQ(answer.Body, page);
  holder.Close();
  // The refused message must not turn up later either, once the other writer has let go.
  EXPECT_EQ(Board(), "");
}

TEST_F(ChatPageTest, WithUseChatOffTheBoardIsDownloaded) {
  // The fixture's own set-up, without UseChat.
  ConnectionFixture::TearDown();
  ConnectionFixture::SetUp();  // NOLINT(bugprone-parent-virtual-call)
  WritePublic("room.hearthchat", "10.0.0.1\t07/09/12 00:00:00\tn\tm\r\n");
  const TExchange answer = Exchange(Get("/room.hearthchat?chatmessage=hi"));
  EXPECT_EQ(answer.Body, "10.0.0.1\t07/09/12 00:00:00\tn\tm\r\n");
  EXPECT_EQ(Board(), "10.0.0.1\t07/09/12 00:00:00\tn\tm\r\n");
}

TEST_F(ChatPageTest, TheTitleAndTheFormsPathAreEscaped) {
  WritePublic("<b>\"&.hearthchat", "");
  struct Case {
    const char* target;
    std::string title;
    std::string action;
  };
  // The title is made from the decoded name, while the action keeps the path as it was sent: "%3C"
  // stays, and a raw "<" becomes "&lt;". A run of leading slashes or backslashes shrinks to one
  // slash.
  const std::vector<Case> cases = {
      {"/<b>\"&.hearthchat", "&lt;b&gt;&quot;&amp;", "/&lt;b&gt;&quot;&amp;.hearthchat"},
      {"/%3Cb%3E%22%26.hearthchat", "&lt;b&gt;&quot;&amp;", "/%3Cb%3E%22%26.hearthchat"},
      // Paths a browser would read as another host post back to this one.
      {"//room.hearthchat", "room", "/room.hearthchat"},
      {"/\\/room.hearthchat", "room", "/room.hearthchat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const TExchange answer = Exchange(Get(c.target));
    EXPECT_NE(answer.Body.find("<TITLE>" + c.title + "</TITLE>"), std::string::npos);
    EXPECT_NE(answer.Body.find("<FORM method=\"post\" action=\"" + c.action + "\">"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace hearth::httpd_test

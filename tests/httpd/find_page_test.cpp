// The search form and its results through whole requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/number_text.h"
#include "tests/httpd/connection_fixture.h"
#include "tests/support/shell_link_bytes.h"

namespace hearth::httpd_test {
namespace {

namespace fs = std::filesystem;
using support_test::ShellLinkBytes;

constexpr std::string_view kKeywordText = "\x83L\x81[\x83\x8f\x81[\x83h\x81" "F";  // キーワード：
constexpr std::string_view kCountText = "\x8c\x8b\x89\xca\x8c\x8f\x90\x94\x81" "F";  // 結果件数：
constexpr std::string_view kBackText = "\x96\xdf\x82\xe9";                          // 戻る
// ファイル等が多すぎたので省略されました。
constexpr std::string_view kTooMany =
    "\x83t\x83@\x83" "C\x83\x8b\x93\x99\x82\xaa\x91\xbd\x82\xb7\x82\xac\x82\xbd\x82\xcc\x82\xc5"
    "\x8f\xc8\x97\xaa\x82\xb3\x82\xea\x82\xdc\x82\xb5\x82\xbd\x81" "B";
// アクセスファイルを使えません
constexpr std::string_view kUnusableText =
    "\x83\x41\x83\x4e\x83\x5a\x83\x58\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x8e\x67"
    "\x82\xa6\x82\xdc\x82\xb9\x82\xf1";
constexpr std::string_view kScheduleUtf8 = "\xe4\xba\x88\xe5\xae\x9a\xe8\xa1\xa8";  // 予定表
constexpr std::string_view kScheduleLink = "%97%5C%92%E8%95%5C";                    // 予定表
constexpr std::string_view kYoteiLink = "%97%5C%92%E8";                             // 予定

// What a result line shows: its link and its text.
struct Found {
  std::string Link;
  std::string Text;
  bool operator<(const Found& o) const { return Link < o.Link; }
  bool operator==(const Found& o) const = default;
};

std::vector<Found> ResultsOf(const std::string& body) {
  std::vector<Found> out;
  const std::string open = "      <LI><A href=\"";
  for (size_t at = body.find(open); at != std::string::npos; at = body.find(open, at)) {
    at += open.size();
    const size_t quote = body.find("\">", at);
    const size_t end = body.find("</A>", quote);
    out.push_back({body.substr(at, quote - at), body.substr(quote + 2, end - quote - 2)});
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> LinksOf(const std::string& body) {
  std::vector<std::string> links;
  for (const Found& f : ResultsOf(body)) links.push_back(f.Link);
  return links;
}

int CountOf(const std::string& body) {
  const size_t at = body.find(kCountText);
  if (at == std::string::npos) return -1;
  return std::stoi(body.substr(at + kCountText.size()));
}

std::string Get(const std::string& target, const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: x\r\n" + extra + "\r\n";
}

class FindPageTest : public ConnectionFixture {
 protected:
  void SetUp() override {
    ConnectionFixture::SetUp();
    AddSettings("UseFuncFind\t1\r\n");
  }

  TExchange Find(const std::string& folder, const std::string& keyword,
                 const std::string& extra = "") {
    return Exchange(Get(folder + "?func=findresult&keyword=" + keyword, extra));
  }

  void Link(const std::string& relative, const std::string& target) const {
    fs::create_symlink(target, BasePath("public/" + relative));
  }
};

TEST_F(FindPageTest, FormNamesTheFolderEscaped) {
  WritePublic("<i>&/x.txt", "x");
  const TExchange answer = Exchange(Get("/%3Ci%3E%26/?func=findform"));
  EXPECT_EQ(answer.Head.substr(0, answer.Head.find("Content-Length")),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nCache-Control: no-cache\r\n");
  const std::string expected =
      "  <DIV class=\"clfindform\">\r\n  <BLOCKQUOTE>\r\n    <P>\r\n      /&lt;i&gt;&amp;/<BR>"
      "\x82\xa9\x82\xe7\x83t\x83@\x83" "C\x83\x8b\x82\xc6\x83t\x83H\x83\x8b\x83_\x82\xf0\x8c\x9f"
      "\x8d\xf5\x82\xb5\x82\xdc\x82\xb7\x81" "B\r\n"
      "    </P>\r\n"
      "    <FORM method=\"get\" action=\"./\">\r\n"
      "      <INPUT type=\"hidden\" name=\"func\" value=\"findresult\">\r\n"
      "      <INPUT type=\"text\" name=\"keyword\" value=\"\" accesskey=\"k\" tabindex=\"0\">\r\n"
      "      <INPUT type=\"submit\" value=\"\x8c\x9f\x8d\xf5\" accesskey=\"s\" tabindex=\"1\">\r\n"
      "    </FORM>\r\n"
      "  <DIV class=\"clback\"><A href=\"./\">\x96\xdf\x82\xe9</A></DIV>\r\n"
      "  </BLOCKQUOTE>\r\n  </DIV>\r\n";
  EXPECT_NE(answer.Body.find(expected), std::string::npos) << answer.Body;
  // The title, and the location bar of the request's path.
  EXPECT_NE(answer.Body.find("<TITLE>\x8c\x9f\x8d\xf5\x83t\x83H\x81[\x83\x80"), std::string::npos);
}

TEST_F(FindPageTest, ResultPageBytesAndHead) {
  WritePublic("docs/abcsub/inner.txt", "12345");
  const TExchange answer = Find("/docs/", "inner");
  const std::string line = "      <LI><A href=\"/docs/abcsub/inner.txt\">/docs/abcsub/inner.txt</A>"
                           "&nbsp;<SMALL>[" + FormatSize(5) + "]</SMALL></LI>\r\n";
  const std::string expected =
      "  <DIV class=\"clfindresult\">\r\n  <BLOCKQUOTE>\r\n    <P>\r\n      " +
      std::string(kKeywordText) + "inner<BR>\r\n      " + std::string(kCountText) +
      "1<BR>\r\n    </P>\r\n    <UL>\r\n" + line +
      "    </UL>\r\n  </BLOCKQUOTE>\r\n  </DIV>\r\n  <DIV class=\"clback\"><A href=\"./?func=findform\">" +
      std::string(kBackText) + "</A></DIV><BR>\r\n";
  EXPECT_NE(answer.Body.find(expected), std::string::npos) << answer.Body;
  EXPECT_EQ(answer.Head, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nCache-Control: no-cache\r\n"
                         "Content-Length: " + std::to_string(answer.Body.size()) +
                         "\r\nDate: <date>\r\nServer: hearth 20070912  Moonstone 3\r\n"
                         "Connection: close\r\n\r\n");
  // The results page has no location bar.
  EXPECT_EQ(answer.Body.find("?sort="), std::string::npos);

  const TExchange head = Exchange("HEAD /docs/?func=findresult&keyword=inner HTTP/1.1\r\n\r\n");
  EXPECT_EQ(head.Body, "");
  EXPECT_EQ(head.Head.find("Content-Length"), std::string::npos);
}

TEST_F(FindPageTest, WhatTheKeywordFinds) {
  WritePublic("abc.txt", "abc");
  WritePublic("xABCy", "x");
  WritePublic("a b.txt", "ab");
  WritePublic("a+b.txt", "a+b");
  WritePublic(".abc_hidden.txt", "h");
  WritePublic(".dot/abc_in_dot.txt", "h");
  WritePublic("docs/abc_doc.txt", "d");
  WritePublic("docs/abcsub/inner.txt", "i");
  WritePublic("docs/open/hearthauth.txt", "*\t*\t@r\n");
  WritePublic(std::string(kScheduleUtf8) + "abc.txt", "s");
  WritePublic("dotlink.lnk", ShellLinkBytes(BasePath("public/.dot")));
  WritePublic("dangling_abc.lnk", ShellLinkBytes(BasePath("public/none")));
  Link("abc_dangling_symlink", BasePath("public/none"));
  struct Case {
    std::string keyword;
    std::vector<std::string> links;
  };
  const std::vector<Case> cases = {
      // Letter case is ignored; hidden places, their shortcuts and entries
      // that lead nowhere never appear; a matching folder has a "/" and the
      // walk goes on inside it.
      {"ABC", {"/" + std::string(kScheduleLink) + "abc.txt", "/abc.txt", "/docs/abc_doc.txt",
               "/docs/abcsub/", "/xABCy"}},
      // A "+" is a blank, "%2B" a plus sign; the keyword is one substring.
      {"a+b", {"/a%20b.txt"}},
      {"a%2Bb", {"/a%2Bb.txt"}},
      {"b+a", {}},
      // A Shift_JIS keyword; 表 ends in the byte of a backslash.
      {std::string(kYoteiLink), {"/" + std::string(kScheduleLink) + "abc.txt"}},
      {"%95%5C", {"/" + std::string(kScheduleLink) + "abc.txt"}},
      {"%5C", {}},
      // The access file is never listed.
      {"HEARTHAUTH", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    const TExchange answer = Find("/", c.keyword);
    std::vector<std::string> expected = c.links;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(LinksOf(answer.Body), expected) << c.keyword;
    EXPECT_EQ(CountOf(answer.Body), static_cast<int>(expected.size())) << c.keyword;
    EXPECT_EQ(answer.Body.find(kTooMany), std::string::npos) << c.keyword;
  }
  // Texts are the decoded full paths, sizes only for files.
  const TExchange answer = Find("/docs/", "abc");
  EXPECT_NE(answer.Body.find("<A href=\"/docs/abcsub/\">/docs/abcsub/</A></LI>"), std::string::npos);
  EXPECT_NE(answer.Body.find("<A href=\"/docs/abc_doc.txt\">/docs/abc_doc.txt</A>&nbsp;<SMALL>"),
            std::string::npos);
  // The sizes of what is shown are looked at as it is shown: a shortcut to
  // a file shows its own size, a symlink to a file its target's.
  const std::string shortcut = ShellLinkBytes(BasePath("public/xABCy"));
  WritePublic("docs/short_target.lnk", shortcut);
  Link("docs/linked_target", BasePath("public/a+b.txt"));
  const std::string sizes = Find("/docs/", "_target").Body;
  EXPECT_NE(sizes.find("/docs/short_target.lnk</A>&nbsp;<SMALL>[" +
                       FormatSize(static_cast<int64_t>(shortcut.size())) + "]</SMALL>"),
            std::string::npos);
  EXPECT_NE(sizes.find("/docs/linked_target</A>&nbsp;<SMALL>[" + FormatSize(3) + "]</SMALL>"),
            std::string::npos);
}

TEST_F(FindPageTest, NamesAndPathsAreEscaped) {
  WritePublic("<b>&/<i>abc\".txt", "x");
  const TExchange answer = Find("/%3Cb%3E%26/", "%3Ci%3E");
  const std::vector<Found> expected = {
      {"/%3Cb%3E%26/%3Ci%3Eabc%22.txt", "/&lt;b&gt;&amp;/&lt;i&gt;abc&quot;.txt"}};
  EXPECT_EQ(ResultsOf(answer.Body), expected);
  EXPECT_NE(answer.Body.find(std::string(kKeywordText) + "&lt;i&gt;<BR>"), std::string::npos);
  EXPECT_EQ(answer.Body.find("<i>"), std::string::npos);
}

TEST_F(FindPageTest, AccessFilesDecideForEveryoneOnTheWay) {
  AddSettings("AdminPassword\tYWRtaW5wdw==\r\n");  // admin / adminpw
  WritePublic("open/abc_open.txt", "o");
  WritePublic("locked/abc_locked.txt", "l");
  WritePublic("locked/hearthauth.txt", "alice\tsecret\t@r\n");
  WritePublic("locked/deeper/abc_deeper.txt", "l");
  WritePublic("noread/abc_noread.txt", "n");
  WritePublic("noread/HearthAuth.TXT", "*\t*\t@u\n");
  WritePublic("broken/abc_broken.txt", "b");
  fs::create_directories(BasePath("public/broken/hearthauth.txt"));
  // The ways into locked/ through links are closed too, also those that
  // lead below its access file.
  WritePublic("into_locked.lnk", ShellLinkBytes(BasePath("public/locked")));
  WritePublic("into_deeper.lnk", ShellLinkBytes(BasePath("public/locked/deeper")));
  Link("deeper_symlink", BasePath("public/locked/deeper"));
  Link("open/up_symlink", "..");

  const std::vector<std::string> open = {"/open/abc_open.txt"};
  const TExchange nobody = Find("/", "abc");
  EXPECT_EQ(LinksOf(nobody.Body), open);
  // As a request that follows such a link is refused.
  EXPECT_EQ(Exchange(Get("/into_deeper.lnk/abc_deeper.txt")).Head.substr(0, 12), "HTTP/1.1 401");
  EXPECT_EQ(LinksOf(Find("/open/", "abc").Body), open);
  bool logged = false;
  for (const std::string& line : nobody.LogLines) {
    logged = logged || (line.find(kUnusableText) != std::string::npos &&
                        line.find("broken/hearthauth.txt") != std::string::npos);
  }
  EXPECT_TRUE(logged);
  // No exemption for the administrator.
  const TExchange admin = Find("/", "abc", "Authorization: Basic YWRtaW46YWRtaW5wdw==\r\n");
  EXPECT_EQ(LinksOf(admin.Body), open);
  // The user the file names reads the folder, and what lies below it.
  const TExchange alice = Find("/", "abc", "Authorization: Basic YWxpY2U6c2VjcmV0\r\n");
  // locked/ itself is walked once, through whichever way comes first.
  const std::vector<std::string> links = LinksOf(alice.Body);
  ASSERT_EQ(links.size(), 3u);
  auto ending = [&links](const std::string& tail) {
    return std::count_if(links.begin(), links.end(), [&tail](const std::string& link) {
      return link.size() >= tail.size() && link.compare(link.size() - tail.size(), tail.size(), tail) == 0;
    });
  };
  EXPECT_EQ(ending("/open/abc_open.txt"), 1);
  EXPECT_EQ(ending("/abc_locked.txt"), 1);
  EXPECT_EQ(ending("/abc_deeper.txt"), 1);
}

struct LimitCase {
  int max;
  size_t lines;
  bool note;
};

class FindLimitTest : public FindPageTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(FindLimitTest, TheLimitCutsTheResults) {
  const LimitCase c = GetParam();
  for (int i = 1; i <= 5; ++i) WritePublic("many/m" + std::to_string(i), "m");
  AddSettings("MaxFilelist\t" + std::to_string(c.max) + "\r\n");
  const TExchange answer = Find("/many/", "m");
  EXPECT_EQ(LinksOf(answer.Body).size(), c.lines);
  EXPECT_EQ(CountOf(answer.Body), static_cast<int>(c.lines));
  EXPECT_EQ(answer.Body.find("  <BR><B>" + std::string(kTooMany) + "</B>\r\n") != std::string::npos,
            c.note);
}

INSTANTIATE_TEST_SUITE_P(Limits, FindLimitTest,
                         ::testing::Values(LimitCase{2, 2, true}, LimitCase{0, 0, true},
                                           // reached exactly at the walk's last entry
                                           LimitCase{5, 5, false}, LimitCase{6, 5, false},
                                           LimitCase{-1, 0, true}));

TEST_F(FindPageTest, LinksBackUpAreWalkedOnce) {
  // A shortcut and a symlink that lead to the folder above the start.
  WritePublic("top/start/hit_start.txt", "s");
  WritePublic("top/other/hit_other.txt", "o");
  WritePublic("top/start/up.lnk", ShellLinkBytes(BasePath("public/top")));
  WritePublic("ring/a/hit_a.txt", "a");
  WritePublic("ring/hit_ring.txt", "r");
  Link("ring/a/back", BasePath("public/ring"));
  Link("ring/a/self", ".");

  const std::vector<std::string> top = {"/top/start/hit_start.txt",
                                        "/top/start/up.lnk/other/hit_other.txt"};
  EXPECT_EQ(LinksOf(Find("/top/start/", "hit").Body), top);
  const std::vector<std::string> ring = {"/ring/a/back/hit_ring.txt", "/ring/a/hit_a.txt"};
  EXPECT_EQ(LinksOf(Find("/ring/a/", "hit").Body), ring);
}

}  // namespace
}  // namespace hearth::httpd_test

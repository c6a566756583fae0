/*
 * Compares byte for byte the HTML that the server puts around and into its pages. First come the
 * base address, the row of folder links and the text of one path segment, then WrapPage, which
 * sets title, location bars, user HTML and footer around a body. The remaining tests check how a
 * disk name becomes page text, a caption or a link, and which URLs count as script. Pages are
 * Shift_JIS, so many expected strings are raw bytes, some with 0x5C as the second byte of a
 * character.
 */
#include "httpd/page_frame.h"

#include <gtest/gtest.h>

#include <string>

#include "httpd/page_names.h"

namespace hearth {
namespace {

// Port 80 is the default of http and is left out, while 8080 or 1 is appended. With the fixed form
// on, the fixed text comes back as it stands, with no scheme or closing slash added, even when it
// is empty.
TEST(BaseUrlTest, AddressPortAndFixedForms) {
  struct Case {
    bool fixed;
    const char* fixed_address;
    const char* address;
    int32_t port;
    const char* expected;
  };
  for (const Case& c : {
           Case{false, "", "localhost", 80, "http://localhost/"},
           Case{false, "", "192.0.2.7", 8080, "http://192.0.2.7:8080/"},
           Case{false, "", "host.example", 1, "http://host.example:1/"},
           // An address with a port of its own keeps it, and gets no other.
           Case{false, "", "example.org:8080", 21116, "http://example.org:8080/"},
           Case{false, "", "192.0.2.7:81", 80, "http://192.0.2.7:81/"},
           Case{true, "example.org/share", "localhost", 8080, "example.org/share"},
           Case{true, "http://x.example:81", "localhost", 80, "http://x.example:81"},
           Case{true, "", "localhost", 80, ""},
       }) {
    THearthSettings s;
    s.UseFixedAddress = c.fixed;
    s.FixedAddress = c.fixed_address;
    s.ServerIPAddress = c.address;
    s.Port = c.port;
    EXPECT_EQ(BaseUrl(s), c.expected) << c.address << ":" << c.port;
  }
}

// Links climb by depth: "/a/b/c/" lies three folders down, so TOP gets three "../", a two, b one,
// and c, the folder on show, is plain text. For a file such as "/a/b/f.txt" the file name is left
// out and its own folder b is linked as "./", which is why that bar ends in "&nbsp;<BR>". An empty
// target counts as a file in the top folder, and a query plays no part.
TEST(LocationBarTest, FolderAndFileUrls) {
  struct Case {
    const char* target;
    const char* expected;
  };
  for (const Case& c : {
           Case{"/", "TOP/<BR>"},
           Case{"", "<A href=\"./\">TOP/</A><BR>"},
           Case{"/f.txt", "<A href=\"./\">TOP/</A><BR>"},
           Case{"/dir/", "<A href=\"../\">TOP/</A>&nbsp;dir/<BR>"},
           Case{"/dir/?sort=3", "<A href=\"../\">TOP/</A>&nbsp;dir/<BR>"},
           Case{"/a/b/c/",
                "<A href=\"../../../\">TOP/</A>&nbsp;<A href=\"../../\">a/</A>&nbsp;"
                "<A href=\"../\">b/</A>&nbsp;c/<BR>"},
           Case{"/a/b/f.txt",
                "<A href=\"../../\">TOP/</A>&nbsp;<A href=\"../\">a/</A>&nbsp;"
                "<A href=\"./\">b/</A>&nbsp;<BR>"},
           Case{"/a/f.txt", "<A href=\"../\">TOP/</A>&nbsp;<A href=\"./\">a/</A>&nbsp;<BR>"},
           // Segment text: decoded, "+" kept, escaped.
           Case{"/a%20b/", "<A href=\"../\">TOP/</A>&nbsp;a&nbsp;b/<BR>"},
           Case{"/a+b/", "<A href=\"../\">TOP/</A>&nbsp;a+b/<BR>"},
           Case{"/%3C/", "<A href=\"../\">TOP/</A>&nbsp;&lt;/<BR>"},
           Case{"/%22%3E%3Csvg%20onload=x%3E/f",
                "<A href=\"../\">TOP/</A>&nbsp;<A href=\"./\">&quot;&gt;&lt;svg&nbsp;onload=x&gt;/</A>&nbsp;<BR>"},
           Case{"/a&amp;b/", "<A href=\"../\">TOP/</A>&nbsp;a&amp;amp;b/<BR>"},
           // Shift_JIS names stay Shift_JIS, also with a 0x5C second byte (ソフト).
           Case{"/%83%5C%83t%83g/", "<A href=\"../\">TOP/</A>&nbsp;\x83\\\x83t\x83g/<BR>"},
           // A link that carries a disk name's UTF-8 bytes (é, ☕: no Shift_JIS).
           Case{"/caf%C3%A9%20%E2%98%95/", "<A href=\"../\">TOP/</A>&nbsp;caf&#233;&nbsp;&#9749;/<BR>"},
           // Bytes that are neither: as they came, nothing lost.
           Case{"/x%FF/", "<A href=\"../\">TOP/</A>&nbsp;x\xFF/<BR>"},
       }) {
    TOakURI uri;
    uri.Parse(c.target);
    EXPECT_EQ(LocationBar(uri), c.expected) << c.target;
  }
}

// The href values are made from the depth alone, so text from the request reaches the bar just as
// escaped text between the tags. Here "javascript:alert(1)" is a folder name to read, and the
// quote decoded from "%22" comes out as "&quot;" and can't end an attribute.
TEST(LocationBarTest, LinkTargetsAreOnlyRelativeChains) {
  TOakURI uri;
  uri.Parse("/javascript:alert(1)/%22onmouseover=%22x/");
  const std::string bar = LocationBar(uri);
  EXPECT_EQ(bar,
            "<A href=\"../../\">TOP/</A>&nbsp;<A href=\"../\">javascript:alert(1)/</A>&nbsp;"
            "&quot;onmouseover=&quot;x/<BR>");
}

// Decoding comes before escaping: "%26" first becomes "&" and then "&amp;". A "+" is an ordinary
// character in a path, so "+" and "%2B" give the same text.
TEST(SegmentToHtmlTest, DecodesWithoutPlusAsSpaceAndEscapes) {
  EXPECT_EQ(SegmentToHtml("a+b%2Bc"), "a+b+c");
  EXPECT_EQ(SegmentToHtml("%26%3C%3E%22%20"), "&amp;&lt;&gt;&quot;&nbsp;");
  EXPECT_EQ(SegmentToHtml("%97%5C%92%E8%95%5C.txt"), "\x97\\\x92\xe8\x95\\.txt");  // 予定表.txt
  EXPECT_EQ(SegmentToHtml(""), "");
  // 予定表 in UTF-8: read as Shift_JIS bytes by default, as its characters
  // when the server's links carry UTF-8.
  EXPECT_EQ(SegmentToHtml("%E4%BA%88%E5%AE%9A%E8%A1%A8", NameWire::kUtf8), "\x97\\\x92\xe8\x95\\");
  // The three bytes pass through unchanged here, while kUtf8 above turns the same three into 97
  // 5C.
  EXPECT_EQ(SegmentToHtml("%E4%BA%88", NameWire::kShiftJis), "\xe4\xba\x88");
  // 0x97 can't begin a UTF-8 character, so these bytes stay Shift_JIS even when links carry UTF-8.
  EXPECT_EQ(SegmentToHtml("%97%5C%92%E8%95%5C", NameWire::kUtf8), "\x97\\\x92\xe8\x95\\");
}

// Pieces of the document that every page has.
constexpr const char* kHead =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n"
    "<HTML lang=\"ja\">\r\n"
    "<HEAD>\r\n"
    "  <META http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\r\n"
    "  <TITLE>";
// The title goes between the two constants, so an expected page starts as kHead + title +
// kAfterTitle. Lines end in CRLF, and one bare "\n" would fail the comparison.
constexpr const char* kAfterTitle =
    "</TITLE>\r\n"
    "  <META http-equiv=\"Content-Style-Type\" content=\"text/css\">\r\n"
    "  <LINK rel=\"stylesheet\" href=\"/hearth.spfile.style\" type=\"text/css\">\r\n"
    "</HEAD>\r\n"
    "<BODY>\r\n";

// WrapPage replaces the body in its string with the finished page. The bool allows user HTML and
// outranks InsertHtmlPos; a null URI means no location bars. The title appears twice, in TITLE and
// in H1.
TEST(WrapPageTest, StatusPageHasEveryFixedPieceAndNoBars) {
  THearthSettings s;
  s.InsertHtml = "<B>mine</B>";
  s.InsertHtmlPos = 3;  // user HTML off for status pages, so still nothing
  s.MakerSite = "https://maker.example/";
  // This body brings its own CRLF and the frame adds another, hence the two in a row in the
  // expected page.
  std::string page = "<P>body</P>\r\n";
  WrapPage(s, page, "404 Not Found", false, nullptr);
  EXPECT_EQ(page, std::string(kHead) + "404 Not Found" + kAfterTitle +
                      "\r\n"
                      "  <H1>404 Not Found</H1>\r\n"
                      "    <DIV class=\"clbody\">\r\n"
                      "<P>body</P>\r\n\r\n"
                      "    </DIV>\r\n"
                      "\r\n"
                      " <DIV class=\"clwren\"><STRONG><A href=\"https://maker.example/\">Powered by hearth</A>"
                      "</STRONG></DIV>\r\n"
                      "</BODY>\r\n"
                      "</HTML>\r\n");
}

TEST(WrapPageTest, ModernPagesAddTheViewportStylesheetAndScriptToTheHead) {
  THearthSettings s;
  std::string plain = "body";
  WrapPage(s, plain, "t", true, nullptr);
  // Both pages come from the same settings, so this switch is the one thing that can make them
  // differ.
  s.ModernPages = true;
  std::string modern = "body";
  WrapPage(s, modern, "t", true, nullptr);
  const std::string style =
      "  <LINK rel=\"stylesheet\" href=\"/hearth.spfile.style\" type=\"text/css\">\r\n";
  // The order matters: of two CSS rules with equal weight the later one wins, so modern.css has to
  // follow the base stylesheet to override it. The script is deferred and so runs once the
  // document is parsed.
  const std::string added =
      "  <META name=\"viewport\" content=\"width=device-width, initial-scale=1\">\r\n"
      "  <LINK rel=\"stylesheet\" href=\"/hearth.spfile.modern.css\" type=\"text/css\">\r\n"
      "  <SCRIPT type=\"text/javascript\" src=\"/hearth.spfile.modern.js\" defer></SCRIPT>\r\n";
  std::string expected = plain;
  expected.insert(expected.find(style) + style.size(), added);
  EXPECT_EQ(modern, expected);
}

TEST(WrapPageTest, LocationBarsAboveAndBelowTheBodyOnce) {
  THearthSettings s;
  TOakURI uri;
  uri.Parse("/dir/");
  std::string page = "BODY";
  WrapPage(s, page, "dir", true, &uri);
  const std::string bar = "  <BR><DIV class=\"cllocbar\"><A href=\"../\">TOP/</A>&nbsp;dir/<BR></DIV><BR>\r\n";
  // No InsertHtml is set, so the empty line before H1 is what remains at the place of the user
  // HTML. The whole page is compared, so a third bar would fail too.
  const std::string expected = std::string(kHead) + "dir" + kAfterTitle + "\r\n  <H1>dir</H1>\r\n" + bar +
                               "    <DIV class=\"clbody\">\r\nBODY\r\n    </DIV>\r\n" + bar +
                               "\r\n <DIV class=\"clwren\"><STRONG><A href=\"" + kDefaultMakerSite +
                               "\">Powered by hearth</A></STRONG></DIV>\r\n</BODY>\r\n</HTML>\r\n";
  EXPECT_EQ(page, expected);
}

TEST(WrapPageTest, InsertHtmlPositions) {
  const std::string fragment = "<DIV>user</DIV>";
  struct Case {
    uint32_t pos;
    bool above;
    bool below;
  };
  // The position is compared as a whole number, not as two bits: 0xFFFFFFFF has the bits of 1 and
  // 2 set, yet like 0 and 4 it shows nothing.
  for (const Case& c : {Case{0, false, false}, Case{1, true, false}, Case{2, false, true}, Case{3, true, true},
                        Case{4, false, false}, Case{0xFFFFFFFF, false, false}}) {
    THearthSettings s;
    s.InsertHtml = fragment;
    s.InsertHtmlPos = c.pos;
    std::string page = "B";
    WrapPage(s, page, "T", true, nullptr);
    SCOPED_TRACE(c.pos);
    // The neighbouring markup is part of the search text, so a fragment elsewhere in the page
    // doesn't match.
    const std::string above = "<BODY>\r\n" + fragment + "\r\n  <H1>";
    const std::string below = "    </DIV>\r\n" + fragment + "\r\n <DIV class=\"clwren\">";
    EXPECT_EQ(page.find(above) != std::string::npos, c.above);
    EXPECT_EQ(page.find(below) != std::string::npos, c.below);
    size_t count = 0;
    // Counting every occurrence catches a copy in a third place: position 1 must give exactly 1,
    // position 3 exactly 2.
    for (size_t at = page.find(fragment); at != std::string::npos; at = page.find(fragment, at + 1)) ++count;
    EXPECT_EQ(count, static_cast<size_t>(c.above) + static_cast<size_t>(c.below));
    // Without user HTML the fragment never appears.
    std::string plain = "B";
    WrapPage(s, plain, "T", false, nullptr);
    EXPECT_EQ(plain.find(fragment), std::string::npos);
  }
}

TEST(PageNamesTest, DiskNamesInPagesAndLinks) {
  struct Case {
    const char* disk;
    const char* html;
    const char* link;
  };
  // Disk names are UTF-8. Where Shift_JIS has the characters, page and link carry its bytes. "é"
  // and "☕" have no such form, so the page shows their numbers, 233 and 9749, and the link carries
  // the UTF-8 bytes. An invalid byte shows as U+FFFD (65533), but the link keeps it as "%FF",
  // because the replacement character would no longer name the file.
  for (const Case& c : {
           Case{"a b.txt", "a&nbsp;b.txt", "a%20b.txt"},
           Case{"<img src=x onerror=alert(1)>.txt", "&lt;img&nbsp;src=x&nbsp;onerror=alert(1)&gt;.txt",
                "%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E.txt"},
           Case{"\"&.txt", "&quot;&amp;.txt", "%22%26.txt"},
           Case{"予定表.txt", "\x97\\\x92\xe8\x95\\.txt", "%97%5C%92%E8%95%5C.txt"},
           Case{"ソフト", "\x83\\\x83t\x83g", "%83%5C%83t%83g"},
           Case{"café ☕.txt", "caf&#233;&nbsp;&#9749;.txt", "caf%C3%A9%20%E2%98%95.txt"},
           Case{"bad\xff\xfe.txt", "bad&#65533;&#65533;.txt", "bad%FF%FE.txt"},
       }) {
    EXPECT_EQ(DiskNameHtml(c.disk), c.html) << c.disk;
    EXPECT_EQ(DiskNameCaption(c.disk), c.html) << c.disk;
    EXPECT_EQ(DiskNameLink(c.disk), c.link) << c.disk;
  }
  // With UTF-8 names on the wire, links carry the disk's bytes.
  EXPECT_EQ(DiskNameLink("予定表.txt", NameWire::kUtf8), "%E4%BA%88%E5%AE%9A%E8%A1%A8.txt");
  // The invalid byte stays itself in this mode too.
  EXPECT_EQ(DiskNameLink("bad\xff.txt", NameWire::kUtf8), "bad%FF.txt");
}

// Control bytes and 0x7F become visible as "\x" and two uppercase hex digits, so a tab reads
// "\x09", while printable signs such as "~" or "#" stay.
TEST(PageNamesTest, CaptionsOfPlainAndControlBytes) {
  struct Case {
    // A std::string, because a C string would end at the NUL byte; that case passes its length of
    // 5.
    std::string disk;
    std::string caption;
  };
  for (const Case& c : {
           Case{"file00042.txt", "file00042.txt"},
           Case{"it's~#!{}.tar.gz", "it's~#!{}.tar.gz"},
           Case{"", ""},
           Case{"tab\there", "tab\\x09here"},
           Case{std::string("nul\0x", 5), "nul\\x00x"},
           Case{"del\x7f", "del\\x7F"},
           Case{"\x1b[31m\xe5\xad\x97", "\\x1B[31m\x8e\x9a"},
       }) {
    EXPECT_EQ(DiskNameCaption(c.disk), c.caption) << c.disk;
  }
}

// Blanks stay blanks here, unlike in page text, since "&nbsp;" would change the attribute's value.
// The apostrophe isn't escaped, so the value has to stand in double quotes. Text that is already
// escaped gets escaped again, so call this once per value.
TEST(PageNamesTest, AttributeEscapeLeavesBlanksAndShiftJis) {
  EXPECT_EQ(AttributeEscape("a&b<c>\"d' e"), "a&amp;b&lt;c&gt;&quot;d' e");
  EXPECT_EQ(AttributeEscape("\x83\\\x83t"), "\x83\\\x83t");
  EXPECT_EQ(AttributeEscape("&amp;"), "&amp;amp;");
}

// Browsers skip leading blanks and control bytes and drop tabs and line breaks inside a URL, so
// these must not hide a scheme: "java\tscr\nipt:x" without its tab and line feed is
// "javascript:x". A blank inside the word stays and breaks the scheme. Without a colon, or with
// "./" in front, the text is a relative path.
TEST(PageNamesTest, ScriptUrls) {
  struct Case {
    const char* url;
    bool script;
  };
  for (const Case& c : {
           Case{"javascript:alert(3)", true},
           Case{"JavaScript:alert(3)", true},
           Case{"  \t javascript:x", true},
           Case{"\x01javascript:x", true},
           Case{"java\tscr\nipt:x", true},
           Case{"java\rscript:x", true},
           Case{"data:text/html,<script>x</script>", true},
           Case{"DATA:x", true},
           Case{"vbscript:msgbox", true},
           Case{"http://example.org/javascript:x", false},
           Case{"https://example.org/", false},
           Case{"./javascript:x", false},
           Case{"java script:x", false},
           Case{"javascript", false},
           Case{"datum:x", false},
           Case{"", false},
       }) {
    EXPECT_EQ(IsScriptUrl(c.url), c.script) << c.url;
  }
}

}  // namespace
}  // namespace hearth

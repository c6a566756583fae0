/*
 * Checks how a request target is split into path segments and query pairs, and how URL escapes are
 * written and read. Parsing leaves segments and query values encoded; decoding is a separate step,
 * done for the path as a whole or on single strings. Paths may hold Shift-JIS characters, whose
 * second byte can equal an ASCII character. Form fields are added to an existing pair list with
 * rules that differ from those of the query.
 */
#include "http/oak_uri.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace hearth {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Segs = std::vector<std::string>;

// Lets a test compare order, duplicates and empty names at once.
Pairs PairsOf(const TOakHeaders& h) {
  Pairs out;
  for (int i = 0; i < h.Count(); ++i) out.emplace_back(h.NameAt(i), h.ValueAt(i));
  return out;
}

struct ParseCase {
  const char* name;
  std::string target;
  Segs segments;
  // True when the path ends in "/". The slash sets this flag and adds no empty segment.
  bool trailing;
  Pairs query;
};

class UriParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(UriParseTest, Parses) {
  const ParseCase& c = GetParam();
  TOakURI uri;
  uri.Parse("/stale/?old=1");  // a second Parse starts afresh
  uri.Parse(c.target);
  EXPECT_EQ(uri.Segments, c.segments);
  EXPECT_EQ(uri.SegmentCount(), static_cast<int>(c.segments.size()));
  EXPECT_EQ(uri.TrailingSlash, c.trailing);
  EXPECT_EQ(PairsOf(uri.Query), c.query);
}

// One leading slash is dropped and each further slash separates, so "//a" gives an empty segment
// and "a". "/" alone gives no segments with the trailing flag set, while an empty target has
// neither. A scheme and host get no special treatment: "scheme:" is simply the first segment. Dot
// segments are not resolved, so code that maps segments to files has to deal with ".." itself.
INSTANTIATE_TEST_SUITE_P(
    Paths, UriParseTest,
    ::testing::Values(
        ParseCase{"Root", "/", {}, true, {}},
        ParseCase{"Empty", "", {}, false, {}},
        ParseCase{"TwoSegments", "/a/b", {"a", "b"}, false, {}},
        ParseCase{"TrailingSlash", "/a/b/", {"a", "b"}, true, {}},
        ParseCase{"EmptySegment", "/a//b", {"a", "", "b"}, false, {}},
        ParseCase{"NoLeadingSlash", "a/b", {"a", "b"}, false, {}},
        ParseCase{"DoubleLeadingSlash", "//a", {"", "a"}, false, {}},
        ParseCase{"Absolute", "scheme://host/x", {"scheme:", "", "host", "x"}, false, {}},
        ParseCase{"DotDotKept", "/x/../y", {"x", "..", "y"}, false, {}},
        ParseCase{"StillEncoded", "/a%20b/c?x=1", {"a%20b", "c"}, false, {{"x", "1"}}},
        ParseCase{"EncodedSlashIsNoSeparator", "/a%2Fb", {"a%2Fb"}, false, {}},
        // 表 and ソ end in 0x5C; ア ends in "A": each stays one character.
        ParseCase{"ShiftJisTrailBytes", "/\x95\x5C/\x83\x5C/\x83\x41", {"\x95\x5C", "\x83\x5C", "\x83\x41"}, false, {}},
        ParseCase{"ShiftJisTrailingSlash", "/d\x95\x5C/", {"d\x95\x5C"}, true, {}},
        ParseCase{"ShiftJisLastByteNoSlash", "/\x95\x5C", {"\x95\x5C"}, false, {}},
        // A lead byte before "/" is a bad character of its own: "/" still splits.
        ParseCase{"StrayLeadByteBeforeSlash", "/\x95/x", {"\x95", "x"}, false, {}},
        ParseCase{"StrayLeadByteTrailing", "/a\x95/", {"a\x95"}, true, {}}),
    [](const auto& info) { return info.param.name; });

// The first "?" starts the query and later ones belong to it. An empty piece between two "&" gives
// an empty pair, but a final "&" adds none. Further "=" signs in a piece are dropped, so "a=b=c"
// gives the value "bc".
INSTANTIATE_TEST_SUITE_P(
    Queries, UriParseTest,
    ::testing::Values(
        ParseCase{"DirWithSort", "/dir/?sort=2", {"dir"}, true, {{"sort", "2"}}},
        ParseCase{"EmptyQuery", "/?", {}, true, {}},
        ParseCase{"OnlyAmpersand", "/?&", {}, true, {}},
        ParseCase{"QueryWithoutPath", "?a=b", {}, false, {{"a", "b"}}},
        ParseCase{"TwoPairs", "/?a=1&b=2", {}, true, {{"a", "1"}, {"b", "2"}}},
        ParseCase{"NameOnly", "/?a&b=2", {}, true, {{"a", ""}, {"b", "2"}}},
        ParseCase{"DoubleAmpersand", "/?a=1&&b=2", {}, true, {{"a", "1"}, {"", ""}, {"b", "2"}}},
        ParseCase{"EmptyName", "/?=x", {}, true, {{"", "x"}}},
        ParseCase{"SecondEqualsDropped", "/?a=b=c", {}, true, {{"a", "bc"}}},
        ParseCase{"TrailingAmpersand", "/?a=1&", {}, true, {{"a", "1"}}},
        ParseCase{"Undecoded", "/?k=a+b%20c", {}, true, {{"k", "a+b%20c"}}},
        ParseCase{"SecondQuestionMarkInQuery", "/?a=?b", {}, true, {{"a", "?b"}}},
        ParseCase{"RepeatedName", "/?a=1&a=2", {}, true, {{"a", "1"}, {"a", "2"}}}),
    [](const auto& info) { return info.param.name; });

// The raw path is the segments joined with slashes, still encoded and without the query.
struct PathCase {
  std::string target;
  std::string raw;
  std::string decoded;
};

class UriPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(UriPathTest, RawAndDecoded) {
  TOakURI uri;
  uri.Parse(GetParam().target);
  EXPECT_EQ(uri.GetRawPath(), GetParam().raw);
  EXPECT_EQ(uri.GetDecodedPath(), GetParam().decoded);
}

// Decoding turns "/a%2Fb" into "/a/b", so the decoded path no longer shows where segments end; use
// the segments where that matters. "+" stays as it is, since it stands for a blank only in form
// data.
INSTANTIATE_TEST_SUITE_P(Cases, UriPathTest,
                         ::testing::Values(PathCase{"/a%20b/c?x=1", "/a%20b/c", "/a b/c"},
                                           PathCase{"/dir/?sort=2", "/dir/", "/dir/"},
                                           PathCase{"/", "/", "/"},
                                           PathCase{"", "", ""},
                                           PathCase{"?a=b", "", ""},
                                           PathCase{"/a//b/", "/a//b/", "/a//b/"},
                                           PathCase{"/a+b", "/a+b", "/a+b"},
                                           PathCase{"/%95%5C%83%5C", "/%95%5C%83%5C", "/\x95\x5C\x83\x5C"},
                                           PathCase{"/a%2Fb", "/a%2Fb", "/a/b"}));

TEST(Uri, SegmentAccessAndAdd) {
  TOakURI uri;
  uri.Parse("/a/b");
  EXPECT_EQ(uri.GetSegment(1), "b");
  // An index out of range gives an empty string, which looks the same as an empty segment; compare
  // with the count to tell them apart.
  EXPECT_EQ(uri.GetSegment(-1), "");
  EXPECT_EQ(uri.GetSegment(2), "");
  // With true the text is encoded as it is added, so its "/" becomes %2F and cannot split the
  // segment. With false it must already be encoded and is stored as given.
  uri.AddSegment("c d/\x95\x5C", true);
  uri.AddSegment("e%20", false);
  EXPECT_EQ(uri.GetRawPath(), "/a/b/c%20d%2F%95%5C/e%20");
  uri.Clear();
  EXPECT_EQ(uri.SegmentCount(), 0);
  EXPECT_EQ(uri.Query.Count(), 0);
}

struct EncodeCase {
  std::string text;
  std::string encoded;
};

class UrlEncodeTest : public ::testing::TestWithParam<EncodeCase> {};

// The static member must agree with the free function, and decoding must restore the original
// bytes.
TEST_P(UrlEncodeTest, Encodes) {
  EXPECT_EQ(UrlEncode(GetParam().text), GetParam().encoded);
  EXPECT_EQ(TOakURI::Encode(GetParam().text), GetParam().encoded);
  EXPECT_EQ(UrlDecode(GetParam().encoded, false), GetParam().text);
}

// Letters, digits and ( ) * ! ' _ - . stay as they are; other bytes become "%" and two upper case
// hex digits. "+" is encoded as well, so it survives a decoder that reads plus as a blank.
INSTANTIATE_TEST_SUITE_P(Cases, UrlEncodeTest,
                         ::testing::Values(EncodeCase{"a b/c~", "a%20b%2Fc%7E"},
                                           EncodeCase{"(x)*!'_-.", "(x)*!'_-."},
                                           EncodeCase{"AZaz09", "AZaz09"},
                                           EncodeCase{"+&=?%#", "%2B%26%3D%3F%25%23"},
                                           // trail bytes follow the rule of any byte: "A" stays, "\" does not
                                           EncodeCase{"\x83\x41\x95\x5C", "%83A%95%5C"},
                                           EncodeCase{std::string("\0\x7F\xFF", 3), "%00%7F%FF"},
                                           EncodeCase{"", ""}));

struct DecodeCase {
  std::string text;
  bool plus_as_space;
  std::string decoded;
};

class UrlDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(UrlDecodeTest, Decodes) {
  EXPECT_EQ(UrlDecode(GetParam().text, GetParam().plus_as_space), GetParam().decoded);
  EXPECT_EQ(TOakURI::Decode(GetParam().text, GetParam().plus_as_space), GetParam().decoded);
}

// An escape takes the next two characters, and one that is not a hex digit counts as 0: "%G1"
// gives byte 1, and "%%41" gives byte 4 followed by "1". In "%+1" the plus belongs to the escape,
// so it does not become a blank. An escape cut short by the end of the text is dropped. The split
// literal keeps the "1" from being read as part of the hex escape before it.
INSTANTIATE_TEST_SUITE_P(Cases, UrlDecodeTest,
                         ::testing::Values(DecodeCase{"%41", false, "A"},
                                           DecodeCase{"a+b", true, "a b"},
                                           DecodeCase{"a+b", false, "a+b"},
                                           DecodeCase{"%e3%81", false, "\xE3\x81"},
                                           DecodeCase{"%E3%81", false, "\xE3\x81"},
                                           DecodeCase{"x%4", false, "x"},
                                           DecodeCase{"x%", false, "x"},
                                           DecodeCase{"%G1", false, "\x01"},
                                           DecodeCase{"%%41", false, "\x04" "1"},
                                           DecodeCase{"%+1", true, "\x01"},
                                           DecodeCase{"%00z", false, std::string("\0z", 2)},
                                           DecodeCase{"%95%5C", false, "\x95\x5C"},
                                           DecodeCase{"", true, ""}));

TEST(ParseFormFields, AddsPairsWithEquals) {
  TOakHeaders target;
  target.Add("a", "from-query");
  // Blanks and line ends around the text are trimmed. Pieces without "=" such as "flag" are
  // skipped, where the query parser would keep them, and only the first "=" splits, so "c=d=e"
  // keeps "d=e". Values stay encoded.
  ParseFormFields(target, " \r\na=1&flag&b=x%20y&c=d=e&=v&&\r\n");
  Pairs expected{{"a", "from-query"}, {"a", "1"}, {"b", "x%20y"}, {"c", "d=e"}, {"", "v"}};
  EXPECT_EQ(PairsOf(target), expected);
  // Fields are appended after the pairs already there, so a query value wins over a form field of
  // the same name.
  EXPECT_EQ(target.GetValue("a"), "from-query");
}

TEST(ParseFormFields, EmptyTextAddsNothing) {
  TOakHeaders target;
  ParseFormFields(target, "");
  // Trimming leaves nothing here, so not even an empty pair is added.
  ParseFormFields(target, " \r\n\t");
  EXPECT_EQ(target.Count(), 0);
}

}  // namespace
}  // namespace hearth

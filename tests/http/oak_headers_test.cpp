/*
 * Checks an ordered list of name and value pairs that serves both for header blocks and for the
 * ";" parameters inside one header's value. ParseHeaderBlock and ParseParameters replace the
 * contents, Add and AddFormat append, and BuildHeaderBlock writes the pairs out again. The
 * table-driven suites compare the whole list through PairsOf, so order, repeated names and empty
 * values all count. Lookups by name take the first match.
 */
#include "http/oak_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace hearth {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs PairsOf(const TOakHeaders& h) {
  Pairs out;
  for (int i = 0; i < h.Count(); ++i) out.emplace_back(h.NameAt(i), h.ValueAt(i));
  return out;
}

// The name becomes part of the test's name, so it must be unique in its suite and hold no blanks
// or punctuation. The block is a std::string because one case carries a NUL.
struct BlockCase {
  const char* name;
  std::string block;
  Pairs expected;
};

class HeaderBlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(HeaderBlockTest, Parses) {
  TOakHeaders h;
  h.Add("Stale", "gone");  // parsing replaces the contents
  h.ParseHeaderBlock(GetParam().block);
  EXPECT_EQ(PairsOf(h), GetParam().expected);
}

// Exactly one byte after the colon is dropped, whatever it is: "Host:example" gives "xample", and
// two blanks leave one. CR and LF each end a line, and the empty line this makes of CR CR LF has
// no colon, so it is skipped. The length 19 takes in the bytes behind the NUL, which proves that
// "C: 3" is ignored rather than absent.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderBlockTest,
    ::testing::Values(
        BlockCase{"Plain", "Host: example\r\nAccept: */*\r\n", {{"Host", "example"}, {"Accept", "*/*"}}},
        BlockCase{"NoBlankAfterColon", "Host:example\r\n", {{"Host", "xample"}}},
        BlockCase{"TabAfterColonDropped", "Host:\texample", {{"Host", "example"}}},
        BlockCase{"BlankBeforeColonStaysInName", "Host : example\r\n", {{"Host ", "example"}}},
        BlockCase{"TrailingBlankKept", "Accept-Language: ja \r\n", {{"Accept-Language", "ja "}}},
        BlockCase{"TwoBlanksKeepOne", "A:  x", {{"A", " x"}}},
        BlockCase{"EmptyValue", "X-Empty:\r\n", {{"X-Empty", ""}}},
        BlockCase{"ColonInValue", "Host: a:8080", {{"Host", "a:8080"}}},
        BlockCase{"RepeatedNamesKept", "Cookie: a=1\r\nCookie: b=2\r\n", {{"Cookie", "a=1"}, {"Cookie", "b=2"}}},
        BlockCase{"BareLf", "A: 1\nB: 2\n", {{"A", "1"}, {"B", "2"}}},
        BlockCase{"LoneCrEndsLine", "A: 1\rB: 2", {{"A", "1"}, {"B", "2"}}},
        BlockCase{"CrCrLf", "A: 1\r\r\nB: 2\r\n", {{"A", "1"}, {"B", "2"}}},
        BlockCase{"LinesWithoutColonSkipped", "GET / HTTP/1.1\r\n\r\nA: 1\r\n  folded\r\n", {{"A", "1"}}},
        BlockCase{"NulEndsText", std::string("A: 1\r\nB: 2\0\r\nC: 3\r\n", 19), {{"A", "1"}, {"B", "2"}}},
        BlockCase{"Empty", "", {}}),
    [](const auto& info) { return info.param.name; });

TEST(HeaderBlock, LongValueIsCut) {
  TOakHeaders h;
  // The ten extra bytes are dropped up to the line end, so they neither become a header nor
  // disturb "Y".
  h.ParseHeaderBlock("X: " + std::string(kMaxHeaderValueLength + 10, 'v') + "\r\nY: 1\r\n");
  ASSERT_EQ(h.Count(), 2);
  EXPECT_EQ(h.ValueAt(0), std::string(kMaxHeaderValueLength, 'v'));
  EXPECT_EQ(h.GetValue("Y"), "1");
}

TEST(HeaderLookup, FirstMatchIgnoringAsciiCase) {
  TOakHeaders h;
  h.ParseHeaderBlock("Cookie: a=1\r\nX-Empty:\r\nCOOKIE: b=2\r\nHost : h\r\n");
  EXPECT_EQ(h.GetValue("cookie"), "a=1");
  EXPECT_EQ(h.IndexOfName("cOOKIE"), 0);
  // This header was stored as "Host ", blank included, so "Host" doesn't find it. GetValue answers
  // "" for a missing name and for an empty value alike; GetValueDef and IndexOfName tell the two
  // apart.
  EXPECT_EQ(h.GetValue("Host"), "");
  EXPECT_EQ(h.IndexOfName("Host"), -1);
  EXPECT_EQ(h.GetValueDef("X-Empty", "def"), "");
  EXPECT_EQ(h.GetValueDef("X-Missing", "def"), "def");
  EXPECT_EQ(h.GetValue("X-Missing"), "");
  EXPECT_EQ(h.IndexOfName("X-Missing"), -1);
}

TEST(HeaderLookup, OnlyAsciiLettersFold) {
  TOakHeaders h;
  h.Add("\xC1-x", "latin");       // no locale folding of high bytes
  h.Add("\x82\x80", "sjis");      // differs from 0x82 0xA0 by 0x20 only
  h.Add("a[", "bracket");         // "[" is not the upper case of "{"
  EXPECT_EQ(h.IndexOfName("\xE1-X"), -1);
  EXPECT_EQ(h.IndexOfName("\xC1-X"), 0);
  EXPECT_EQ(h.IndexOfName("\x82\xA0"), -1);
  EXPECT_EQ(h.IndexOfName("\x82\x80"), 1);
  EXPECT_EQ(h.IndexOfName("A{"), -1);
  EXPECT_EQ(h.IndexOfName("A["), 2);
}

TEST(HeaderList, AddNeverReplacesAndAtOutOfRangeIsEmpty) {
  TOakHeaders h;
  h.Add("A", "1");
  h.Add("a", "2");
  EXPECT_EQ(h.Count(), 2);
  EXPECT_EQ(h.GetValue("A"), "1");
  EXPECT_EQ(h.NameAt(-1), "");
  EXPECT_EQ(h.ValueAt(2), "");
  h.Clear();
  EXPECT_EQ(h.Count(), 0);
}

TEST(HeaderList, AddFormat) {
  TOakHeaders h;
  // The numbers are beyond 32 bits (5,000,000,000 is more than 4,294,967,295), so a formatter that
  // narrowed them would show here.
  h.AddFormat("Content-Range", "bytes %lld-%lld/%lld", 5000000000LL, 5999999999LL, 6000000000LL);
  h.AddFormat("Content-Disposition", "inline; filename=\"%s\"", "\x95\x5C.txt");
  EXPECT_EQ(h.ValueAt(0), "bytes 5000000000-5999999999/6000000000");
  EXPECT_EQ(h.ValueAt(1), "inline; filename=\"\x95\x5C.txt\"");
}

TEST(HeaderList, ALineEndInsideAPairNeverSplitsIt) {
  TOakHeaders h;
  h.Add("WWW-Authenticate", "Basic realm=\"a\r\nSet-Cookie: x=1\n\"");
  h.Add("X\r\nY", "v");
  // Left in place, the CR LF would make "Set-Cookie: x=1" a header of its own. Two pairs must come
  // out as two lines.
  EXPECT_EQ(h.BuildHeaderBlock(),
            "WWW-Authenticate: Basic realm=\"aSet-Cookie: x=1\"\r\nXY: v\r\n");
}

TEST(HeaderList, BuildHeaderBlock) {
  TOakHeaders h;
  // An empty list still gives one line end, while a filled one ends with its last pair's and has
  // no blank line after it.
  EXPECT_EQ(h.BuildHeaderBlock(), "\r\n");
  h.Add("Content-Type", "text/html");
  h.Add("Connection", "close");
  EXPECT_EQ(h.BuildHeaderBlock(), "Content-Type: text/html\r\nConnection: close\r\n");
  TOakHeaders empty_value;
  empty_value.Add("X", "");
  EXPECT_EQ(empty_value.BuildHeaderBlock(), "X: \r\n");
}

struct ParamCase {
  const char* name;
  std::string text;
  Pairs expected;
};

class ParametersTest : public ::testing::TestWithParam<ParamCase> {};

TEST_P(ParametersTest, Parses) {
  TOakHeaders h;
  h.Add("Stale", "gone");
  h.ParseParameters(GetParam().text);
  EXPECT_EQ(PairsOf(h), GetParam().expected);
}

// The text is cut at every ";" first, quotes or not: filename="a;b.txt" becomes the pieces
// filename="a and b.txt", each keeping one quote. The value then loses its opening quote, but the
// second piece has no "=", so it is all name and keeps its own. Blanks go before the quotes do,
// which is why those inside quotes stay. An empty piece counts if a ";" follows it, so "a;;b"
// gives three pairs and "a;" one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParametersTest,
    ::testing::Values(
        ParamCase{"FormData",
                  "form-data; name=\"filedata\"; filename=\"a.txt\"",
                  {{"form-data", ""}, {"name", "filedata"}, {"filename", "a.txt"}}},
        ParamCase{"SemicolonInQuotesEndsPiece", "filename=\"a;b.txt\"", {{"filename", "a"}, {"b.txt\"", ""}}},
        ParamCase{"OpeningQuoteOnly", "name=\"x", {{"name", "x"}}},
        ParamCase{"ClosingQuoteOnly", "name=x\"", {{"name", "x"}}},
        ParamCase{"LoneQuote", "name=\"", {{"name", ""}}},
        ParamCase{"NoEscapes", "name=\"a\\\"b\"", {{"name", "a\\\"b"}}},
        ParamCase{"TrimsAroundNameAndValue", " \tname = \"v w\" \r\n", {{"name", "v w"}}},
        ParamCase{"BlanksInsideQuotesKept", "name=\" v \"", {{"name", " v "}}},
        ParamCase{"FirstEqualsSplits", "a=b=c", {{"a", "b=c"}}},
        ParamCase{"EmptyPieces", "a;;b", {{"a", ""}, {"", ""}, {"b", ""}}},
        ParamCase{"TrailingSemicolonAddsNothing", "a;", {{"a", ""}}},
        ParamCase{"OnlySemicolon", ";", {{"", ""}}},
        ParamCase{"ShiftJisFilename", "filename=\"\x95\x5C\x83\x5C.txt\"", {{"filename", "\x95\x5C\x83\x5C.txt"}}},
        ParamCase{"Empty", "", {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace hearth

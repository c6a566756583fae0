/*
 * Pins down byte-level rules of the text helpers with fixed inputs and exact results: number
 * parsing, caseless comparison, trimming, line splitting, status texts and HTML escaping. The
 * number and escape cases are tables of structs, and value-parameterized fixtures run one test
 * body for each row. The other tests call a helper directly. No state is shared between tests, so
 * a case can be added or moved on its own.
 */
#include "http/text_utils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "http/html_escape.h"
#include "http/status_reason.h"

namespace hearth {
namespace {

// The fallback handed to ParseInt64. No case spells out -99, so getting it back can only mean that
// the text was refused.
constexpr int64_t kDef = -99;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// For a text that must be refused, the expected value is kDef.
struct IntCase {
  std::string text;
  int64_t expected;
};

class ParseInt64Test : public ::testing::TestWithParam<IntCase> {};

TEST_P(ParseInt64Test, Parses) { EXPECT_EQ(ParseInt64(GetParam().text, kDef), GetParam().expected); }

// The limits are tested from both sides: 9223372036854775807 still parses, while one more returns
// the fallback and is neither wrapped nor clamped.
INSTANTIATE_TEST_SUITE_P(
    Decimal, ParseInt64Test,
    ::testing::Values(IntCase{"0", 0}, IntCase{"123", 123}, IntCase{"007", 7}, IntCase{"  42", 42},
                      IntCase{"+7", 7}, IntCase{"-7", -7}, IntCase{" -0", 0},
                      IntCase{"9223372036854775807", kMax}, IntCase{"-9223372036854775808", kMin},
                      IntCase{"9223372036854775808", kDef}, IntCase{"-9223372036854775809", kDef},
                      IntCase{"99999999999999999999999", kDef}));

// The sign stands before the prefix, so "-0x10" is -16 but "$-1" is refused. The sign also decides
// the range: the digits 8000000000000000 fit only as a negative number, where they give kMin. A
// prefix without digits is no number.
INSTANTIATE_TEST_SUITE_P(Hex, ParseInt64Test,
                         ::testing::Values(IntCase{"$1F", 31}, IntCase{"x1f", 31}, IntCase{"X1F", 31},
                                           IntCase{"0x10", 16}, IntCase{"0X10", 16}, IntCase{"-0x10", -16},
                                           IntCase{" $ff", 255}, IntCase{"0x7FFFFFFFFFFFFFFF", kMax},
                                           IntCase{"-$8000000000000000", kMin},
                                           IntCase{"0x8000000000000000", kDef}, IntCase{"0x", kDef},
                                           IntCase{"$", kDef}, IntCase{"0xg", kDef}, IntCase{"$-1", kDef}));

// Leading blanks are skipped, but a trailing blank or a leading tab makes the whole text invalid.
// Parsing never stops early with a partial number: "12 " gives the fallback, not 12.
INSTANTIATE_TEST_SUITE_P(Rejected, ParseInt64Test,
                         ::testing::Values(IntCase{"", kDef}, IntCase{" ", kDef}, IntCase{"-", kDef},
                                           IntCase{"12 ", kDef}, IntCase{"1 2", kDef}, IntCase{"1a", kDef},
                                           IntCase{"--1", kDef}, IntCase{"+-1", kDef}, IntCase{"\t1", kDef},
                                           IntCase{"1.5", kDef}, IntCase{"1e3", kDef}, IntCase{"\xEF\xBC\x91", kDef}));

TEST(EqualsIgnoreCase, FoldsAsciiLettersOnly) {
  EXPECT_TRUE(EqualsIgnoreCase("Content-Length", "content-LENGTH"));
  EXPECT_TRUE(EqualsIgnoreCase("", ""));
  EXPECT_FALSE(EqualsIgnoreCase("abc", "abcd"));
  EXPECT_FALSE(EqualsIgnoreCase("[", "{"));          // differ by 0x20, not letters
  EXPECT_FALSE(EqualsIgnoreCase("@", "`"));
  EXPECT_FALSE(EqualsIgnoreCase("\xC1", "\xE1"));    // no Latin-1 folding
  EXPECT_TRUE(EqualsIgnoreCase("\x95\x5C", "\x95\x5C"));
  // The second bytes differ by 0x20, as upper and lower case letters do, yet must not be folded.
  EXPECT_FALSE(EqualsIgnoreCase("\x82\x80", "\x82\xA0"));
  // The explicit length keeps the NUL inside the string. A comparison that stopped there would see
  // "a" twice and call them equal.
  EXPECT_FALSE(EqualsIgnoreCase(std::string("a\0b", 3), std::string("a\0c", 3)));
}

TEST(TrimControls, CutsBytesUpToBlankAtBothEndsOnly) {
  // The length of 10 takes in the leading NUL. The blank between the letters stays.
  EXPECT_EQ(TrimControls(std::string("\0\t\r\n a b \x1F", 10)), "a b");
  // 0x21 is the first byte above the blank, so it marks where trimming has to stop.
  EXPECT_EQ(TrimControls(" \x21 "), "\x21");
  EXPECT_EQ(TrimControls(" \t "), "");
  EXPECT_EQ(TrimControls(""), "");
}

TEST(ListFileLines, LfEndsALineCrIsDroppedEndOfFileMarkEndsTheText) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(ListFileLines(""), Lines{});
  EXPECT_EQ(ListFileLines("a"), Lines{"a"});
  EXPECT_EQ(ListFileLines("a\n"), Lines{"a"});
  // An LF closes a line and opens none, so two of them give two lines, not three. The parentheses
  // keep the comma in the braces from splitting the macro's arguments.
  EXPECT_EQ(ListFileLines("a\n\n"), (Lines{"a", ""}));
  // A lone CR vanishes without ending the line, which joins "c" and "d".
  EXPECT_EQ(ListFileLines("\na\tb\r\nc\rd"), (Lines{"", "a\tb", "cd"}));
  EXPECT_EQ(ListFileLines("a\r\n\x1A\nb\n"), Lines{"a"});
}

TEST(StatusReason, KnownAndUnknownCodes) {
  EXPECT_EQ(StatusReason(200), "OK");
  EXPECT_EQ(StatusReason(206), "Partial Content");
  EXPECT_EQ(StatusReason(302), "Moved Temporarily");
  EXPECT_EQ(StatusReason(408), "Request Time-out");
  EXPECT_EQ(StatusReason(414), "Request-URI Too Large");
  EXPECT_EQ(StatusReason(505), "HTTP Version not supported");
  // A code without a text gives an empty string, and so do zero and negative numbers.
  EXPECT_EQ(StatusReason(416), "");
  EXPECT_EQ(StatusReason(999), "");
  EXPECT_EQ(StatusReason(0), "");
  EXPECT_EQ(StatusReason(-200), "");
}

struct EscapeCase {
  std::string text;
  std::string escaped;
};

class HtmlEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

// Each row is checked in both directions, so it must hold a text that survives the round trip
// unchanged.
TEST_P(HtmlEscapeTest, EscapesAndBack) {
  EXPECT_EQ(HtmlEscape(GetParam().text), GetParam().escaped);
  EXPECT_EQ(HtmlUnescape(GetParam().escaped), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlEscapeTest,
    ::testing::Values(EscapeCase{"a<b & \"c\" d", "a&lt;b&nbsp;&amp;&nbsp;&quot;c&quot;&nbsp;d"},
                      EscapeCase{"&lt;", "&amp;lt;"}, EscapeCase{"&amp;", "&amp;amp;"},
                      EscapeCase{"'single'", "'single'"},
                      // Shift_JIS with trail bytes 0x5C and "A", and ASCII-range text around it
                      EscapeCase{"\x95\x5C\x83\x41<", "\x95\x5C\x83\x41&lt;"}, EscapeCase{"", ""}));

TEST(HtmlUnescape, KnowsOnlyTheFiveLowerCaseEntities) {
  // Text produced by a replacement is not scanned again, otherwise this would end as "<".
  EXPECT_EQ(HtmlUnescape("&amp;lt;"), "&lt;");
  EXPECT_EQ(HtmlUnescape("&AMP;&Lt;&#60;&#x3C;&apos;"), "&AMP;&Lt;&#60;&#x3C;&apos;");
  // An entity needs its semicolon: "&lt" stays as it is, "&gt;" after it is replaced, and the last
  // semicolon is left over.
  EXPECT_EQ(HtmlUnescape("&lt&gt;;"), "&lt>;");
  EXPECT_EQ(HtmlUnescape("&nbsp;&nbsp"), " &nbsp");
}

}  // namespace
}  // namespace hearth

#include "support/text_utils.h"

#include <gtest/gtest.h>

#include <string>

namespace hearth {
namespace {

struct CutCase {
  char delimiter;
  std::string text, token, rest;
};

TEST(CutToken, CutsAtFirstDelimiter) {
  const CutCase cases[] = {
      {';', "a;b;c", "a", "b;c"}, {';', "abc", "abc", ""},
      {';', ";x", "", "x"},       {';', "x;", "x", ""},
      {';', "", "", ""},          {'\t', "key\tvalue\twith\ttabs", "key", "value\twith\ttabs"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(CutToken(c.delimiter, text), c.token) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
}

TEST(CutToken, CutFieldReadsTabSeparatedLine) {
  std::string line = "RootDir\t/srv/share\t";
  EXPECT_EQ(CutField(line), "RootDir");
  EXPECT_EQ(CutField(line), "/srv/share");
  EXPECT_EQ(CutField(line), "");
  EXPECT_EQ(line, "");
}

TEST(ParseInt, ThirtyTwoBitRangeElseDefault) {
  const struct {
    std::string text;
    int32_t expected;
  } cases[] = {
      {"42", 42},
      {"  -17", -17},
      {"+5", 5},
      {"$ff", 255},
      {"0x10", 16},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", -99},
      {"-2147483649", -99},
      {"-9223372036854775808", -99},
      {"99999999999999999999", -99},
      {"", -99},
      {"12 ", -99},
      {"abc", -99},
      {"-99", -99},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInt(c.text, -99), c.expected) << c.text;
}

TEST(ContainsIgnoreCase, AsciiCaseAtCharacterBoundaries) {
  const struct {
    std::string needle, haystack;
    bool found;
  } cases[] = {
      {"ABC", "xabcx", true},
      {"abc", "XABCX", true},
      {"", "anything", false},
      {"", "", false},
      {"abcd", "abc", false},
      {"x", "", false},
      // "ソ" is 0x83 0x5C: its trail byte is no backslash of its own.
      {"\\", "\x83\x5C", false},
      {"\\", "\x83\x5C\\", true},
      // "ア" is 0x83 0x41: its trail byte "A" is no letter to find.
      {"a", "\x83\x41", false},
      {"A", "\x83\x41", false},
      {"\x83\x41", "x\x83\x41y", true},
      // A pair that starts at a trail byte: 0x83 0x83 0x41 is one
      // character 0x83 0x83 and then "A".
      {"\x83\x41", "\x83\x83\x41", false},
      {"a", "\x83\x83\x41", true},
      // Case is folded on single-byte letters only: "ア" (0x83 0x41) and
      // "ヂ" (0x83 0x61) differ in a second byte, which is no letter.
      {"\x83\x41", "\x83\x61", false},
      {"\x83\x61", "\x83\x41", false},
      {"\x83\x41" "b", "x\x83\x41" "By", true},
      // A match ends at a character boundary too: a lone lead byte is not
      // the first half of "ア".
      {"x\x83", "x\x83\x41", false},
      // Japanese needle in a Japanese name (日本語).
      {"\x96\x7b", "\x93\xfa\x96\x7b\x8c\xea.txt", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ContainsIgnoreCase(c.needle, c.haystack), c.found)
        << c.needle << " in " << c.haystack;
  }
}

TEST(ReplaceAll, LeftToRightWithoutOverlap) {
  const struct {
    std::string text, pattern, replacement, expected;
  } cases[] = {
      {"aaa", "aa", "b", "ba"},
      {"aaaa", "aa", "b", "bb"},
      {"a\r\nb\r\n", "\r\n", "<BR>", "a<BR>b<BR>"},
      {"abc", "x", "y", "abc"},
      {"", "x", "y", ""},
      {"aa", "a", "aa", "aaaa"},  // the replacement is not searched again
      {"A..B..", "..", "", "AB"},
      {"abc", "", "z", "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplaceAll(c.text, c.pattern, c.replacement), c.expected) << c.text;
  }
  EXPECT_EQ(ReplaceAll("aXa", "x", "-"), "aXa");
}

TEST(ReplaceAll, IgnoringAsciiCase) {
  EXPECT_EQ(ReplaceAllIgnoreCase("A..B..", "..", ""), "AB");
  EXPECT_EQ(ReplaceAllIgnoreCase("aXa", "x", "-"), "a-a");
  EXPECT_EQ(ReplaceAllIgnoreCase("&AMP;&amp;", "&amp;", "&"), "&&");
  EXPECT_EQ(ReplaceAllIgnoreCase("aaa", "AA", "b"), "ba");
  EXPECT_EQ(ReplaceAllIgnoreCase("abc", "", "z"), "abc");
}

}  // namespace
}  // namespace hearth

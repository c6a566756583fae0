#include "http/shift_jis.h"

#include <gtest/gtest.h>

#include <string>

namespace hearth {
namespace {

constexpr size_t npos = std::string_view::npos;

// Characters whose second byte is 0x5C ("\"): 表 ソ 能 十 予.
const std::string kTrail5C[] = {"\x95\x5C", "\x83\x5C", "\x94\x5C", "\x8F\x5C", "\x97\x5C"};

TEST(ShiftJis, TrailByte5CIsNeverASeparator) {
  for (const std::string& c : kTrail5C) {
    std::string name = "a" + c + "b" + c;
    EXPECT_EQ(FindSjisSeparator(name), npos) << name;
    EXPECT_EQ(FindSjisChar(name, '\\'), npos) << name;
    EXPECT_EQ(FindLastSjisChar(name, '\\'), npos) << name;
    EXPECT_FALSE(SjisEndsWithChar(name, '\\')) << name;
    // A real separator after such a character is still found.
    EXPECT_EQ(FindSjisSeparator(c + "\\x"), 2u);
    EXPECT_EQ(FindSjisSeparator(c + "/x"), 2u);
    EXPECT_TRUE(SjisEndsWithChar(c + "\\", '\\'));
  }
}

TEST(ShiftJis, FindsFromAPositionAndTheLast) {
  std::string s = "a/\x95\x5C/b\\";
  EXPECT_EQ(FindSjisChar(s, '/'), 1u);
  EXPECT_EQ(FindSjisChar(s, '/', 2), 4u);
  EXPECT_EQ(FindSjisSeparator(s, 5), 6u);
  EXPECT_EQ(FindLastSjisChar(s, '/'), 4u);
  EXPECT_EQ(FindSjisChar("", '/'), npos);
  EXPECT_FALSE(SjisEndsWithChar("", '/'));
}

TEST(ShiftJis, LeadByteCountsOnlyWithARealTrailByte) {
  EXPECT_EQ(SjisCharLength("\x95\x5C", 0), 2u);
  EXPECT_EQ(SjisCharLength("\x83\x41", 0), 2u);   // ア
  EXPECT_EQ(SjisCharLength("\x81\xFC", 0), 2u);
  EXPECT_EQ(SjisCharLength("a\x95", 1), 1u);       // at the very end
  EXPECT_EQ(SjisCharLength("\x95/", 0), 1u);
  EXPECT_EQ(SjisCharLength("\x95\x7F", 0), 1u);
  EXPECT_EQ(SjisCharLength("\x95\xFD", 0), 1u);
  EXPECT_EQ(SjisCharLength(std::string("\x95\0", 2), 0), 1u);
  EXPECT_EQ(SjisCharLength("\xA0\x5C", 0), 1u);   // 0xA0 is no lead byte
}

// A stray lead byte can't hide a separator that a conversion to the disk's
// names would bring back.
TEST(ShiftJis, StrayLeadByteHidesNoSeparator) {
  EXPECT_EQ(FindSjisSeparator("x\x95/../y"), 2u);
  EXPECT_EQ(FindSjisChar("x\x95/", '/'), 2u);
  EXPECT_TRUE(SjisEndsWithChar("x\x95/", '/'));
}

}  // namespace
}  // namespace hearth

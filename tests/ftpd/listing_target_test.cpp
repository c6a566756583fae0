#include "ftpd/listing_target.h"

#include <gtest/gtest.h>

namespace hearth {
namespace {

TEST(ListingPath, DropsLeadingOptionWords) {
  EXPECT_EQ(ListingPath(""), "");
  EXPECT_EQ(ListingPath("-la"), "");
  EXPECT_EQ(ListingPath("-a -l"), "");
  EXPECT_EQ(ListingPath("-la docs/sub"), "docs/sub");
  EXPECT_EQ(ListingPath("docs"), "docs");
  EXPECT_EQ(ListingPath("my file -x.txt"), "my file -x.txt");  // only options in front
}

TEST(FolderPart, EndsAtTheLastWholeSeparator) {
  EXPECT_EQ(FolderPart("b.txt"), "");
  EXPECT_EQ(FolderPart("docs/sub/*.txt"), "docs/sub/");
  EXPECT_EQ(FolderPart("/x"), "/");
  EXPECT_EQ(FolderPart("a\\b"), "a\\");
  // 表 ends in 0x5C, which is no separator there.
  EXPECT_EQ(FolderPart("\x95\x5c.txt"), "");
  EXPECT_EQ(FolderPrefix("docs/sub"), "docs/sub/");
  EXPECT_EQ(FolderPrefix("docs/"), "docs/");
  EXPECT_EQ(FolderPrefix("\x95\x5c"), "\x95\x5c/");
}

TEST(MatchesGlob, StarsQuestionMarksAndWholeCharacters) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.txt", "a.txt", true},       {"*.txt", "a.txt.gz", false}, {"*", "", true},
      {"?", "a", true},               {"?", "ab", false},           {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYcZ", false},     {"*.TXT", "a.txt", false},    // bytes, case counts
      {"?.txt", "\x93\xfa.txt", true},                              // 日 is one character
      {"\x93?", "\x93\xfa", false},   // a lead byte alone is no character
      {"*\x5c", "\x95\x5c", false},   // nor is the second byte of 表
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesGlob(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
  EXPECT_TRUE(HasWildcard("*.txt"));
  EXPECT_FALSE(HasWildcard("plain"));
  EXPECT_EQ(LastSegment("/docs/*.txt"), "*.txt");
}

}  // namespace
}  // namespace hearth

#include "ftpd/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hearth {
namespace {

TEST(TrimLine, StripsTheEndsButKeepsWholeShiftJisCharacters) {
  struct Case {
    std::string line;
    std::string trimmed;
  };
  const std::vector<Case> cases = {
      {"USER bob\r\n", "USER bob"},
      {"\xff\xf4\xff\xf2"
       "ABOR\r\n",
       "ABOR"},
      {"  NOOP \t\r\n", "  NOOP "},
      {"\r\n", ""},
      {"", ""},
      // に (82 C9) ほ (82 D9) ん (82 F1): ん ends in 0xF1, a trail byte that stays.
      {"RETR \x82\xc9\x82\xd9\x82\xf1\r\n", "RETR \x82\xc9\x82\xd9\x82\xf1"},
      // 腕 (98 72) then a lone 0xE0 and 0xFF: bytes of their own, stripped.
      {"RETR \x98\x72\xe0\xff\r\n", "RETR \x98\x72"},
      // A lead byte before CR is a character of its own: stripped when >= 224.
      {"RETR a\xe8\r\n", "RETR a"},
      {"RETR a\x88\r\n", "RETR a\x88"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(TrimLine(c.line), c.trimmed);
  }
}

TEST(SplitCommand, CutsAtTheFirstSpaceOnly) {
  TCommand command = SplitCommand("STOR a  b.txt ");
  EXPECT_EQ(command.Word, "STOR");
  EXPECT_EQ(command.Argument, "a  b.txt ");
  command = SplitCommand("SYST");
  EXPECT_EQ(command.Word, "SYST");
  EXPECT_EQ(command.Argument, "");
}

TEST(LoggedCommandLine, MasksThePasswordWhateverTheCase) {
  EXPECT_EQ(LoggedCommandLine("PASS secret"), "PASS");
  EXPECT_EQ(LoggedCommandLine("pAsS secret word"), "pAsS");
  EXPECT_EQ(LoggedCommandLine("PASS"), "PASS");
  EXPECT_EQ(LoggedCommandLine("PASSWORD x"), "PASSWORD x");
  EXPECT_EQ(LoggedCommandLine("USER bob"), "USER bob");
}

TEST(ParseRestartOffset, TakesSignedDecimal64BitNumbersOnly) {
  EXPECT_EQ(ParseRestartOffset("100"), 100);
  EXPECT_EQ(ParseRestartOffset("4500000000"), 4500000000LL);
  EXPECT_EQ(ParseRestartOffset("-5"), -5);
  EXPECT_EQ(ParseRestartOffset("+7"), 7);
  EXPECT_EQ(ParseRestartOffset("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(ParseRestartOffset("-9223372036854775808"), INT64_MIN);
  for (const char* bad : {"", "x", "-", "1 ", " 1", "0x10", "$10", "9223372036854775808", "1.5"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseRestartOffset(bad).has_value());
  }
}

TEST(QuotedPath, DoublesInnerQuotes) {
  EXPECT_EQ(QuotedPath("/a"), "\"/a\"");
  EXPECT_EQ(QuotedPath("/say \"hi\""), "\"/say \"\"hi\"\"\"");
}

}  // namespace
}  // namespace hearth

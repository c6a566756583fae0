/*
 * Checks the settings file, which holds one key, TAB and value per line. Values are escaped when
 * written and unescaped when read, so a value may itself hold a TAB, line end or backslash. The
 * typed reads and writes work on entries in memory, which Load() or SetText() fills and Save() or
 * Text() turns back into lines. Lines that nobody writes to keep their bytes and their place. A
 * failed save leaves the old file whole.
 */
#include "support/savefile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/base_dir.h"
#include "tests/support/scratch_folder.h"

namespace hearth {
namespace {

using support_test::ScratchFolder;

// Values that survive the escape scheme, with their stored form.
TEST(SettingEscape, EscapesAndRestoresEveryByte) {
  struct Case {
    std::string value;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"plain", "plain"},
      {"D:\\share\\", "D:\\\\share\\\\"},
      {"a\tb\r\nc", "a\\tb\\r\\lc"},
      {"\\", "\\\\"},
      {"\x95\x5c\x8e\xa6", "\x95\x5c\x5c\x8e\xa6"},          // 表示: the trail byte 0x5C is doubled
      {"\x83\x5c\x94\x5c", "\x83\x5c\x5c\x94\x5c\x5c"},      // ソ能
      {"\\t\\l", "\\\\t\\\\l"},
  };
  // TAB, CR and LF are stored as \t, \r and \l, because raw ones would end the key or the line. A
  // backslash is doubled to tell it from an escape. The work is done byte by byte, with no regard
  // for two-byte characters.
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeSettingValue(c.value), c.stored) << c.value;
    EXPECT_EQ(UnescapeSettingValue(c.stored), c.value) << c.stored;
  }
}

// Stored forms written by hand that the escape scheme would never produce.
TEST(SettingEscape, UnknownEscapesVanishWithTheirByte) {
  struct Case {
    std::string stored;
    std::string value;
  };
  // A backslash followed by an unknown byte is dropped together with that byte, so D:\share loses
  // "\s" and reads as D:hare. A lone backslash at the end is dropped too.
  const std::vector<Case> cases = {
      {"D:\\share", "D:hare"},
      {"end\\", "end"},
      {"\\x\\y", ""},
      {"a\\\\\\t", "a\\\t"},
      {"\x95\x5c\x8e\xa6", "\x95\xa6"},  // hand-written Shift_JIS 0x5C eats the next byte
  };
  for (const Case& c : cases) EXPECT_EQ(UnescapeSettingValue(c.stored), c.value) << c.stored;
}

class SavefileTest : public testing::Test {
 protected:
  std::string PathOf(const char* name) const { return dir_.Path(name); }
  TOakenSavefile FileWith(const char* name, const std::string& text) const {
    dir_.Write(name, text);
    TOakenSavefile f(PathOf(name));
    // A function that returns a value cannot use ASSERT_TRUE, so a failed load is recorded and the
    // test goes on with what the object holds.
    EXPECT_TRUE(f.Load());
    return f;
  }

  ScratchFolder dir_;
};

TEST_F(SavefileTest, ReadsBackslashPathsAsStoredAndAsHandWritten) {
  // In the file itself, RootDir has doubled backslashes and TempDir single ones, so only RootDir
  // reads back as a full path.
  TOakenSavefile f = FileWith("server.ini", "RootDir\tD:\\\\share\\\\\r\nTempDir\tD:\\share\r\n");
  EXPECT_EQ(f.ReadString("RootDir", ""), "D:\\share\\");
  EXPECT_EQ(f.ReadString("TempDir", ""), "D:hare");
  EXPECT_EQ(f.ReadString("Missing", "C:\\x\\t"), "C:\\x\\t");  // defaults are not unescaped
}

TEST_F(SavefileTest, ValuesSurviveSaveAndLoadByteForByte) {
  const std::string path = PathOf("server.ini");
  const std::string sjis = "\x95\x5c\x8e\xa6\x83\x5c";  // 表示ソ
  {
    TOakenSavefile f(path);
    f.WriteString("InsertHtml", "<b>\r\nline\ttwo\n");
    f.WriteString("AuthRealm", sjis);
    f.WriteString("RootDir", "D:\\share\\");
    ASSERT_TRUE(f.Save());
  }
  EXPECT_EQ(ScratchFolder::Read(path),
            "InsertHtml\t<b>\\r\\lline\\ttwo\\l\r\n"
            "AuthRealm\t\x95\x5c\x5c\x8e\xa6\x83\x5c\x5c\r\n"
            "RootDir\tD:\\\\share\\\\\r\n");
  // A second object starts without the entries written above, so what it reads can only come from
  // the file.
  TOakenSavefile again(path);
  ASSERT_TRUE(again.Load());
  EXPECT_EQ(again.ReadString("InsertHtml", ""), "<b>\r\nline\ttwo\n");
  EXPECT_EQ(again.ReadString("AuthRealm", ""), sjis);
  EXPECT_EQ(again.ReadString("RootDir", ""), "D:\\share\\");
}

TEST_F(SavefileTest, ReadsIntegersByTheSystemsNumberRules) {
  struct Case {
    std::string stored;
    int32_t expected;
  };
  // The default -1 shows which texts are refused. A leading blank is allowed but a trailing one is
  // not, and hexadecimal may start with 0x, x or $. 2147483648 is one above the largest 32-bit
  // value, so it gives the default instead of wrapping round.
  const std::vector<Case> cases = {
      {" 80", 80},         {"80 ", -1},         {"+7", 7},           {"-5", -5},
      {"0x1F", 31},        {"$ff", 255},        {"x10", 16},         {"2147483647", 2147483647},
      {"2147483648", -1},  {"-2147483648", INT32_MIN},               {"abc", -1},
      {"", -1},            {"1\\t", -1},        // unescaped first: "1" TAB
  };
  for (const Case& c : cases) {
    TOakenSavefile f = FileWith("n.ini", "N\t" + c.stored + "\r\n");
    EXPECT_EQ(f.ReadInteger("N", -1), c.expected) << "«" << c.stored << "»";
  }
}

TEST_F(SavefileTest, ReadsBooleansFromTheLowEightBits) {
  struct Case {
    std::string stored;
    bool when_default_false;
    bool when_default_true;
  };
  // 256 is 0x100, whose low eight bits are 0, so it reads as false; 257 leaves 1 and -1 leaves
  // 0xFF, both true. Text that is no number gives the default, which is why each case is read with
  // both defaults.
  const std::vector<Case> cases = {
      {"1", true, true},     {"0", false, false},  {"2", true, true},   {"256", false, false},
      {"257", true, true},   {"-1", true, true},   {"abc", false, true}, {"", false, true},
  };
  for (const Case& c : cases) {
    TOakenSavefile f = FileWith("b.ini", "UseChat\t" + c.stored + "\r\n");
    EXPECT_EQ(f.ReadBool("UseChat", false), c.when_default_false) << "«" << c.stored << "»";
    EXPECT_EQ(f.ReadBool("UseChat", true), c.when_default_true) << "«" << c.stored << "»";
  }
}

TEST_F(SavefileTest, KeysAreExactAndTheFirstOneCounts) {
  TOakenSavefile f = FileWith("k.ini", "port\t8080\r\nPort\t81\r\nPort\t82\r\n");
  // Keys differ by case, so "port" is passed over and the first "Port" gives 81. Positions count
  // from 0, which makes that line number 1.
  EXPECT_EQ(f.ReadInteger("Port", 80), 81);
  EXPECT_EQ(f.ReadInteger("PORT", 80), 80);
  EXPECT_EQ(f.IndexOfKey("Port"), 1);
  EXPECT_EQ(f.IndexOfKey("Nope"), -1);
}

TEST_F(SavefileTest, TypedWritesAndKeyPositions) {
  TOakenSavefile f = FileWith("w.ini", "Other\tkept\r\nPort\t80\r\n");
  f.WriteInteger("Port", -8080);
  f.WriteBool("UseChat", true);
  f.WriteBool("UseBBS", false);
  f.WriteString("Other", "changed");
  // A key already present keeps its line and gets the new value; new keys follow at the end in the
  // order they were written. Booleans are stored as 1 and 0.
  EXPECT_EQ(f.Text(), "Other\tchanged\r\nPort\t-8080\r\nUseChat\t1\r\nUseBBS\t0\r\n");
}

TEST_F(SavefileTest, LoadingAndSettingKeysInPlaceKeepsKeysOthersOwn) {
  const std::string path = PathOf("server.ini");
  dir_.Write("server.ini", "FtpKey\tftp\r\nPort\t80\r\n\r\nno tab here\r\n");
  TOakenSavefile f(path);
  ASSERT_TRUE(f.Load());
  f.WriteInteger("Port", 8080);
  f.WriteString("RootDir", "/srv/share/");
  ASSERT_TRUE(f.Save());
  // The blank line and the line without a TAB come back as they were (they
  // used to come back with a TAB in front).
  EXPECT_EQ(ScratchFolder::Read(path),
            "FtpKey\tftp\r\nPort\t8080\r\n\r\nno tab here\r\nRootDir\t/srv/share/\r\n");
}

TEST(SavefileText, LinesNobodyWroteComeBackByteForByte) {
  const struct {
    std::string text;
    std::string after_writing_port;  // Port written, then the text again
  } cases[] = {
      {"# my note\r\n\r\nPort\t80\r\n", "# my note\r\n\r\nPort\t8080\r\n"},
      {"# LF lines\n\nOther\t x \nPort\t80\n", "# LF lines\n\nOther\t x \nPort\t8080\r\n"},
      {"a\rb\t\\q\r\n \t\r\n", "a\rb\t\\q\r\n \t\r\nPort\t8080\r\n"},
      // A last line without its line end gets one when a line follows it.
      {"Port\t80\r\n# last", "Port\t8080\r\n# last"},
      {"# last", "# last\r\nPort\t8080\r\n"},
      {"", "Port\t8080\r\n"},
  };
  for (const auto& c : cases) {
    TOakenSavefile f("/nowhere/x.ini");
    f.SetText(c.text);
    // SetText() and Text() take the place of loading and saving. The text is compared first
    // untouched and then after one write, which shows that the write changes the Port line alone.
    // That line ends in CR LF even among LF lines, which keep their own ends.
    EXPECT_EQ(f.Text(), c.text) << testing::PrintToString(c.text);
    f.WriteInteger("Port", 8080);
    EXPECT_EQ(f.Text(), c.after_writing_port) << testing::PrintToString(c.text);
  }
}

TEST(SavefileText, EveryLineEndCountsAndNulEndsTheFile) {
  struct Case {
    std::string text;
    std::vector<std::string> keys;
    std::vector<std::string> values;
  };
  // CR, LF and CR LF each end one line, so "\r\n" is one empty line while "\n\r" is two. Only the
  // first TAB divides a line; without a TAB the key is empty and the whole line is the value.
  const std::vector<Case> cases = {
      {"", {}, {}},
      {"a\t1\rb\t2\nc\t3\r\nd\t4", {"a", "b", "c", "d"}, {"1", "2", "3", "4"}},
      {"a\t1\r\n", {"a"}, {"1"}},
      {"\r\n", {""}, {""}},
      {"\n\r", {"", ""}, {"", ""}},  // LF, then a lone CR
      {"a\t1\r\n\0b\t2\r\n", {"a"}, {"1"}},
      {"k\tv\twith tab\r\n", {"k"}, {"v\twith tab"}},
      {"no tab", {""}, {"no tab"}},
  };
  for (const Case& c : cases) {
    TOakenSavefile f("/nowhere/x.ini");
    f.SetText(c.text);
    EXPECT_EQ(f.Keys(), c.keys) << testing::PrintToString(c.text);
    EXPECT_EQ(f.Values(), c.values) << testing::PrintToString(c.text);
  }
}

TEST(SavefileText, AValueKeepsAtMostTheLongestLength) {
  TOakenSavefile f("/nowhere/x.ini");
  // The value is five bytes too long. The surplus must be dropped along with the rest of its line,
  // so that "Next" is still read as the second entry.
  f.SetText("Big\t" + std::string(kMaxSettingValueBytes + 5, 'x') + "\r\nNext\t1\r\n");
  ASSERT_EQ(f.Values().size(), 2u);
  EXPECT_EQ(f.Values()[0].size(), kMaxSettingValueBytes);
  EXPECT_EQ(f.ReadInteger("Next", 0), 1);
}

TEST(SavefileCreate, NamesWithoutFolderGoToTheBaseFolder) {
  // The base folder is shared by the whole process, so it is put back at the end for the tests
  // that follow.
  const std::string saved = BaseDir();
  SetBaseDir("/opt/hearth");
  EXPECT_EQ(TOakenSavefile("x.ini").FileName(), "/opt/hearth/x.ini");
  EXPECT_EQ(TOakenSavefile("").FileName(), "/opt/hearth/Save.ini");
  EXPECT_EQ(TOakenSavefile("/etc/hearth/server.ini").FileName(), "/etc/hearth/server.ini");
  // A relative name that contains a folder is kept as given; only a bare or empty name is placed
  // in the base folder.
  EXPECT_EQ(TOakenSavefile("conf/server.ini").FileName(), "conf/server.ini");
  EXPECT_EQ(TOakenSavefile("x.ini").BaseDir(), "/opt/hearth/");
  SetBaseDir(saved);
}

TEST_F(SavefileTest, MissingAndUnreadableFiles) {
  TOakenSavefile missing(PathOf("none.ini"));
  missing.WriteString("Kept", "1");
  // LoadFile() tells a missing file apart, and the entries then stay. A path that exists but
  // cannot be read empties them instead, as the next object shows.
  EXPECT_EQ(missing.LoadFile(), SavefileLoad::kMissing);
  EXPECT_EQ(missing.ReadString("Kept", ""), "1");  // entries unchanged

  dir_.MakeFolder("folder.ini");
  TOakenSavefile unreadable(PathOf("folder.ini"));
  unreadable.WriteString("Gone", "1");
  EXPECT_FALSE(unreadable.Load());
  EXPECT_TRUE(unreadable.Keys().empty());

  // A first start saves the empty object it loaded: an empty file appears.
  TOakenSavefile fresh(PathOf("fresh.ini"));
  // Load() returns false for a missing file too, and the object can still be saved afterwards.
  EXPECT_FALSE(fresh.Load());
  ASSERT_TRUE(fresh.Save());
  EXPECT_EQ(ScratchFolder::Read(PathOf("fresh.ini")), "");
}

TEST_F(SavefileTest, AFailedSaveKeepsTheOldContents) {
  const std::string old_text = "Port\t80\r\nRootDir\t/srv/\r\n";
  TOakenSavefile f = FileWith("server.ini", old_text);
  // A folder where the new file must go stops the save even for root.
  dir_.MakeFolder("server.ini.new");
  // Makes sure the folder stands at the very path the save writes first; otherwise the save would
  // succeed and the test would prove nothing.
  ASSERT_EQ(ReplacementPath(PathOf("server.ini")), PathOf("server.ini.new"));
  f.WriteInteger("Port", 8080);
  EXPECT_FALSE(f.Save());
  // The new port exists only in memory: the old file is replaced only once the new one is written.
  EXPECT_EQ(ScratchFolder::Read(PathOf("server.ini")), old_text);
}

}  // namespace
}  // namespace hearth

#include "platform/text_codec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace hearth {
namespace {

namespace fs = std::filesystem;

// Names and texts that CP932 holds, with their exact bytes both ways.
struct Pair {
  const char* utf8;
  const char* sjis;
};

class LosslessPair : public testing::TestWithParam<Pair> {};

TEST_P(LosslessPair, ConvertsBothWaysWithoutLoss) {
  const Pair& p = GetParam();
  TextConversion to_sjis = Utf8ToSjis(p.utf8);
  EXPECT_EQ(to_sjis.text, p.sjis);
  EXPECT_TRUE(to_sjis.lossless);
  TextConversion to_utf8 = SjisToUtf8(p.sjis);
  EXPECT_EQ(to_utf8.text, p.utf8);
  EXPECT_TRUE(to_utf8.lossless);
}

INSTANTIATE_TEST_SUITE_P(
    Cp932, LosslessPair,
    testing::Values(
        Pair{"plain-ASCII_name (1).txt", "plain-ASCII_name (1).txt"},
        Pair{"a\\b~c", "a\\b~c"},                    // 0x5C and 0x7E stay ASCII
        Pair{"\x1a\x1c\x7f", "\x1a\x1c\x7f"},        // control bytes map to themselves
        Pair{"表示.txt", "\x95\x5c\x8e\xa6.txt"},      // second byte 0x5C
        Pair{"ソース", "\x83\x5c\x81\x5b\x83\x58"},
        Pair{"能力十字予定申", "\x94\x5c\x97\xcd\x8f\x5c\x8e\x9a\x97\x5c\x92\xe8\x90\x5c"},
        Pair{"ﾃｽﾄ", "\xc3\xbd\xc4"},                  // half-width katakana
        Pair{"①②", "\x87\x40\x87\x41"},               // NEC special characters
        Pair{"波～線", "\x94\x67\x81\x60\x90\xfc"},    // 0x8160 is U+FF5E
        Pair{"－∥￢￠￡", "\x81\x7c\x81\x61\x81\xca\x81\x91\x81\x92"},
        Pair{"―", "\x81\x5c"},                         // U+2015
        Pair{"纊", "\xfa\x5c"},                        // IBM extension
        Pair{"\xee\x80\x80", "\xf0\x40"}));            // user-defined area, U+E000

TEST(SjisToUtf8, ReadsDuplicateCodesOfCp932) {
  // NEC-selected IBM extensions and NEC row 13 duplicate other codes; they read
  // as the same characters, which then encode to the preferred code.
  EXPECT_EQ(SjisToUtf8("\xed\x40").text, "纊");
  EXPECT_TRUE(SjisToUtf8("\xed\x40").lossless);
  EXPECT_EQ(SjisToUtf8("\x87\x90").text, "≒");
  EXPECT_EQ(Utf8ToSjis("≒").text, "\x81\xe0");
}

TEST(SjisToUtf8, MarksBytesThatAreNoCp932Character) {
  struct Case {
    std::string sjis;
    std::string utf8;
  };
  const std::vector<Case> cases = {
      {"\x80", "\xef\xbf\xbd"},
      {"a\xa0", "a\xef\xbf\xbd"},
      {"\xfd\xfe\xff", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"x\x81", "x\xef\xbf\xbd"},         // lead byte at the end
      {"\x81 a", "\xef\xbf\xbd a"},       // lead byte before a byte that is no trail byte
      {"\x85\x40", "\xef\xbf\xbd"},       // unassigned double-byte code
  };
  for (const Case& c : cases) {
    TextConversion r = SjisToUtf8(c.sjis);
    EXPECT_EQ(r.text, c.utf8) << testing::PrintToString(c.sjis);
    EXPECT_FALSE(r.lossless) << testing::PrintToString(c.sjis);
  }
}

TEST(Utf8ToSjis, RefusesWhatCp932LacksInsteadOfMappingALookAlike) {
  // U+301C WAVE DASH, MINUS SIGN, DOUBLE VERTICAL LINE, YEN SIGN (never "\"),
  // OVERLINE (never "~"), EM DASH, CENT SIGN, é, ☕.
  for (const char* text : {"〜", "−", "‖", "¥", "‾", "—", "¢", "é", "☕"}) {
    TextConversion r = Utf8ToSjis(text);
    EXPECT_EQ(r.text, kSjisStandIn) << text;
    EXPECT_FALSE(r.lossless) << text;
  }
  TextConversion r = Utf8ToSjis("a\xffz");
  EXPECT_EQ(r.text, "a?z");
  EXPECT_FALSE(r.lossless);
}

TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
  struct Case {
    std::string text;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"abc", true},
      {"日本語 café ☕", true},
      {"\xf0\x9f\x98\x80", true},         // U+1F600
      {"\xf4\x8f\xbf\xbf", true},         // U+10FFFF
      {"\xc0\x80", false},                // overlong NUL
      {"\xe0\x80\xaf", false},            // overlong "/"
      {"\xed\xa0\x80", false},            // surrogate
      {"\xf4\x90\x80\x80", false},        // above U+10FFFF
      {"\xe3\x81", false},                // cut short
      {"\x80", false},                    // lone continuation byte
      {"\x95\x5c\x8e\xa6", false},        // Shift_JIS
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
}

NamePiece Text(std::string sjis) {
  NamePiece p;
  p.sjis = std::move(sjis);
  return p;
}
NamePiece Missing(char32_t cp) {
  NamePiece p;
  p.kind = NamePiece::Kind::kUnmappable;
  p.code_point = cp;
  return p;
}
NamePiece Bad(unsigned char b) {
  NamePiece p;
  p.kind = NamePiece::Kind::kInvalidByte;
  p.byte = b;
  return p;
}

TEST(SplitDiskName, SeparatesWhatShiftJisCannotHold) {
  EXPECT_EQ(SplitDiskName("café ☕.txt"),
            (std::vector<NamePiece>{Text("caf"), Missing(0xE9), Text(" "), Missing(0x2615), Text(".txt")}));
  EXPECT_EQ(SplitDiskName("波〜線.txt"),
            (std::vector<NamePiece>{Text("\x94\x67"), Missing(0x301C), Text("\x90\xfc.txt")}));
  EXPECT_EQ(SplitDiskName("\x93\xfa\x96\x7b.txt"),
            (std::vector<NamePiece>{Bad(0x93), Bad(0xfa), Bad(0x96), Text("{.txt")}));
  EXPECT_EQ(SplitDiskName("表示"), (std::vector<NamePiece>{Text("\x95\x5c\x8e\xa6")}));
  EXPECT_TRUE(SplitDiskName("").empty());
}

// Stands in for the page's HTML escaping.
std::string EscapeForTest(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else {
      out += c;
    }
  }
  return out;
}

TEST(DiskNameToPage, EscapesTextThenWritesReferencesForMissingCharacters) {
  struct Case {
    std::string name;
    std::string page;
  };
  const std::vector<Case> cases = {
      {"a&b<c.txt", "a&amp;b&lt;c.txt"},
      {"café ☕.txt", "caf&#233; &#9749;.txt"},    // the references are not escaped again
      {"波〜線&.txt", "\x94\x67&#12316;\x90\xfc&amp;.txt"},
      {"表示.txt", "\x95\x5c\x8e\xa6.txt"},
      {"x\xffy\xc3", "x&#65533;y&#65533;"},
      {"😀", "&#128512;"},
  };
  for (const Case& c : cases) EXPECT_EQ(DiskNameToPage(c.name, EscapeForTest), c.page) << c.name;
}

TEST(DiskNameToWire, ShiftJisWhenLosslessElseTheDiskBytes) {
  EXPECT_EQ(DiskNameToWire("表示.txt"), "\x95\x5c\x8e\xa6.txt");
  EXPECT_EQ(DiskNameToWire("readme"), "readme");
  EXPECT_EQ(DiskNameToWire("café ☕.txt"), "café ☕.txt");
  EXPECT_EQ(DiskNameToWire("日本〜"), "日本〜");  // one missing character keeps the whole name as it is
  EXPECT_EQ(DiskNameToWire("\x93\xfa\x96\x7b"), "\x93\xfa\x96\x7b");
  // With UTF-8 names on the wire, every name goes as the disk holds it.
  EXPECT_EQ(DiskNameToWire("表示.txt", NameWire::kUtf8), "表示.txt");
  EXPECT_EQ(DiskNameToWire("\x93\xfa\x96\x7b", NameWire::kUtf8), "\x93\xfa\x96\x7b");
}

TEST(DiskNameReadings, ShiftJisReadingFirstThenTheBytes) {
  EXPECT_EQ(DiskNameReadings("abc"), (std::vector<std::string>{"abc"}));
  EXPECT_EQ(DiskNameReadings("\x95\x5c\x8e\xa6"), (std::vector<std::string>{"表示", "\x95\x5c\x8e\xa6"}));
  // UTF-8 bytes of "☕" are no Shift_JIS text: only the bytes remain.
  EXPECT_EQ(DiskNameReadings("☕"), (std::vector<std::string>{"☕"}));
  // "é" in UTF-8 also reads as two half-width katakana: both are candidates.
  EXPECT_EQ(DiskNameReadings("\xc3\xa9"), (std::vector<std::string>{"ﾃｩ", "\xc3\xa9"}));
  // With UTF-8 names on the wire, a valid UTF-8 name is its bytes first.
  EXPECT_EQ(DiskNameReadings("\xc3\xa9", NameWire::kUtf8),
            (std::vector<std::string>{"\xc3\xa9", "ﾃｩ"}));
  EXPECT_EQ(DiskNameReadings("\x95\x5c\x8e\xa6", NameWire::kUtf8),
            (std::vector<std::string>{"表示", "\x95\x5c\x8e\xa6"}));
  EXPECT_EQ(DiskNameReadings("abc", NameWire::kUtf8), (std::vector<std::string>{"abc"}));
  // 表示 in UTF-8: its bytes first, its Shift_JIS bytes last.
  const std::vector<std::string> utf8 = DiskNameReadings("表示", NameWire::kUtf8);
  EXPECT_EQ(utf8.front(), "表示");
  EXPECT_EQ(utf8.back(), "\x95\x5c\x8e\xa6");
}

TEST(NewDiskName, Utf8FirstThenShiftJis) {
  // 中身 in UTF-8 also reads as the Shift_JIS 荳ｭ霄ｫ; a new name is the UTF-8.
  EXPECT_EQ(NewDiskName("中身.txt"), "中身.txt");
  EXPECT_EQ(NewDiskName("\x95\x5c\x8e\xa6"), "表示");
  EXPECT_EQ(NewDiskName("abc"), "abc");
  EXPECT_EQ(NewDiskName("\xff\xfe"), "\xff\xfe");
}

// A fresh folder under the system's temporary folder, removed at the end.
class TempFolder {
 public:
  TempFolder() {
    std::random_device rd;
    for (;;) {
      path_ = fs::temp_directory_path() / ("hearth-codec-" + std::to_string(rd()));
      if (fs::create_directory(path_)) break;
    }
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// What a request or an FTP name gets back to: the first reading that names
// something in the folder.
std::string Resolve(const fs::path& folder, const std::string& wire,
                    NameWire names = NameWire::kShiftJis) {
  for (const std::string& reading : DiskNameReadings(wire, names)) {
    if (fs::exists(folder / reading)) return reading;
  }
  return "";
}

TEST(DiskNames, EveryNameComesBackToItselfThroughTheWire) {
  TempFolder dir;
  const std::vector<std::string> names = {
      "表示.txt",           "ソース一覧", "ﾃｽﾄ①.txt",         "café ☕.txt",
      "波〜線.txt",         "波～線.txt", // U+301C and U+FF5E side by side
      "\x93\xfa\x96\x7b.txt",  // Shift_JIS bytes on disk, not UTF-8
      "raw\xff\xfe.bin",     "é",
  };
  for (const std::string& name : names) std::ofstream(dir.path() / name) << name;
  for (const std::string& name : names) {
    EXPECT_EQ(Resolve(dir.path(), DiskNameToWire(name)), name) << testing::PrintToString(name);
    EXPECT_EQ(Resolve(dir.path(), DiskNameToWire(name, NameWire::kUtf8), NameWire::kUtf8), name)
        << testing::PrintToString(name);
  }
}

TEST(SettingToPath, Utf8StaysShiftJisIsReadAsShiftJis) {
  EXPECT_EQ(SettingToPath("/srv/共有/"), "/srv/共有/");
  EXPECT_EQ(SettingToPath("/srv/\x8b\xa4\x97\x4c/"), "/srv/共有/");
  EXPECT_EQ(SettingToPath("/srv/\xff/"), "/srv/\xff/");  // neither: the bytes as they are
  EXPECT_EQ(SettingToPath(""), "");
}

}  // namespace
}  // namespace hearth

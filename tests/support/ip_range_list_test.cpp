/*
 * Checks a list of address ranges that is read from lines of first address, TAB, last address, TAB
 * and note, and that refuses addresses falling inside a range. Text enters through AddText(),
 * SetText() or LoadFromFile(), is parsed leniently into ranges, and leaves through Text() or
 * SaveToFile() in one standard form. Contains() and the filter's Refuses() answer from those
 * ranges, with IPv4 and IPv6 kept apart. The file tests also fix what a missing, unreadable or
 * unwritable file does to the list and to the disk.
 */
#include "support/ip_range_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "tests/support/scratch_folder.h"

namespace hearth {
namespace {

using support_test::ScratchFolder;

// The first number takes the top byte, so comparing values compares addresses: Ip(10, 1, 2, 3) is
// 0x0A010203.
constexpr uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a << 24 | b << 16 | c << 8 | d; }

TEST(IPARangeList, ReadsAddressFieldsLeniently) {
  struct Case {
    std::string text;
    uint32_t address;
  };
  // Blanks and leading zeros do not count, missing or non-numeric fields are 0, and a fifth field
  // is ignored. A number above 255 keeps its low eight bits: 300 - 256 = 44.
  const std::vector<Case> cases = {
      {"192.168.1.10", Ip(192, 168, 1, 10)},  {"192.168.001.010", Ip(192, 168, 1, 10)},
      {" 192. 168.1.1 ", Ip(192, 168, 1, 1)}, {"192.168", Ip(192, 168, 0, 0)},
      {"300.1.1.1", Ip(44, 1, 1, 1)},         {"a.b.c.d", 0},
      {"1.2.3.4.5", Ip(1, 2, 3, 4)},          {"10", Ip(10, 0, 0, 0)},
      {"", 0},                                {"255.255.255.255", 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    TOakIPARangeList list;
    // The same text goes in as first and last address, so each case checks both fields.
    list.AddText(c.text, c.text, "");
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetItem(0)->First, c.address) << "«" << c.text << "»";
    EXPECT_EQ(list.GetItem(0)->Last, c.address) << "«" << c.text << "»";
  }
}

TEST(IPARangeList, SplitsLinesIntoAddressesAndNote) {
  struct Case {
    std::string text;
    std::vector<TIPARange> ranges;
  };
  const std::vector<Case> cases = {
      {"192.168.1.0\t192.168.1.255\thome network\r\n",
       {{Ip(192, 168, 1, 0), Ip(192, 168, 1, 255), "home network"}}},
      {"10.0.0.0\t10.255.255.255\t", {{Ip(10, 0, 0, 0), Ip(10, 255, 255, 255), ""}}},
      // One TAB: the second field is empty and the rest is the note.
      {"192.168.0.1\t192.168.0.9", {{Ip(192, 168, 0, 1), 0, "192.168.0.9"}}},
      {"just a note", {{0, 0, "just a note"}}},
      {"1.1.1.1\t2.2.2.2\tnote\twith tab", {{Ip(1, 1, 1, 1), Ip(2, 2, 2, 2), "note\twith tab"}}},
      // LF and CR LF end lines; any other CR is dropped; no blank-line skipping.
      {"1.0.0.0\t1.0.0.9\tn\n\n2.0.0.0\t2.0.0.9\ta\rb\r\n",
       {{Ip(1, 0, 0, 0), Ip(1, 0, 0, 9), "n"}, {0, 0, ""}, {Ip(2, 0, 0, 0), Ip(2, 0, 0, 9), "ab"}}},
      // 0x1A ends the file.
      {"1.0.0.0\t1.0.0.9\tx\r\n\x1a" "3.0.0.0\t3.0.0.9\ty\r\n", {{Ip(1, 0, 0, 0), Ip(1, 0, 0, 9), "x"}}},
      // A Shift_JIS note stays byte for byte (表示, second byte 0x5C).
      {"1.2.3.4\t1.2.3.4\t\x95\x5c\x8e\xa6", {{Ip(1, 2, 3, 4), Ip(1, 2, 3, 4), "\x95\x5c\x8e\xa6"}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    TOakIPARangeList list;
    // This range must be gone afterwards: a SetText() that appended would leave one range too many
    // in every case.
    list.Add(9, 9, "replaced");
    list.SetText(c.text);
    std::vector<TIPARange> got;
    for (int i = 0; i < list.Count(); ++i) got.push_back(*list.GetItem(i));
    EXPECT_EQ(got.size(), c.ranges.size()) << testing::PrintToString(c.text);
    // A wrong count is reported above without ending the test, so the loop stops at the shorter of
    // the two lists.
    for (size_t i = 0; i < got.size() && i < c.ranges.size(); ++i) {
      EXPECT_EQ(got[i].First, c.ranges[i].First) << testing::PrintToString(c.text) << " #" << i;
      EXPECT_EQ(got[i].Last, c.ranges[i].Last) << testing::PrintToString(c.text) << " #" << i;
      EXPECT_EQ(got[i].Note, c.ranges[i].Note) << testing::PrintToString(c.text) << " #" << i;
    }
  }
}

TEST(IPARangeList, ContainsComparesUnsigned) {
  TOakIPARangeList list;
  // The calls go through the base class, so this also checks that the list answers Refuses() from
  // its own ranges.
  const TOakAddressFilter& filter = list;
  EXPECT_FALSE(filter.Refuses(0));  // an empty list refuses nobody
  EXPECT_FALSE(filter.Refuses(0xFFFFFFFFu));

  list.SetText("10.0.0.0\t10.255.255.255\t\r\n");
  EXPECT_TRUE(filter.Refuses(Ip(10, 1, 2, 3)));
  EXPECT_TRUE(filter.Refuses(Ip(10, 0, 0, 0)));
  EXPECT_TRUE(filter.Refuses(Ip(10, 255, 255, 255)));
  EXPECT_FALSE(filter.Refuses(Ip(11, 0, 0, 0)));
  EXPECT_FALSE(filter.Refuses(Ip(9, 255, 255, 255)));

  TOakIPARangeList upside_down;
  upside_down.Add(Ip(10, 0, 0, 9), Ip(10, 0, 0, 1), "");
  EXPECT_FALSE(upside_down.Contains(Ip(10, 0, 0, 5)));
  EXPECT_FALSE(upside_down.Contains(Ip(10, 0, 0, 1)));

  TOakIPARangeList one_tab;
  one_tab.SetText("192.168.0.1\t192.168.0.9");
  // With one TAB the last address is 0, below the first, so this range is upside down too and
  // refuses nobody.
  EXPECT_FALSE(one_tab.Contains(Ip(192, 168, 0, 5)));

  TOakIPARangeList everything;
  everything.Add(0, Ip(255, 255, 255, 255), "");
  EXPECT_TRUE(everything.Contains(Ip(255, 255, 255, 255)));
  EXPECT_TRUE(everything.Contains(Ip(128, 0, 0, 1)));
}

TIpAddress V6(const char* text) {
  TIpAddress a;
  // ASSERT_TRUE would not compile here, as it needs a function returning void. A text that does
  // not parse fails the test, but the test goes on.
  EXPECT_TRUE(ParseIpAddress(text, a)) << text;
  return a;
}

TEST(IPARangeList, IPv6LinesRefuseTheirOwnFamily) {
  TOakIPARangeList list;
  list.SetText(
      "2001:DB8::/32\t\tdocumentation\r\n"      // a prefix
      "fd00::1\tfd00::0009\ta few\r\n"          // first and last
      "fe80::1\t\tone address\r\n"
      "2001:db8::/abc\t\tbroken\r\n"          // refuses nobody, is kept
      "10.0.0.0\t10.255.255.255\tv4\r\n");
  struct Case {
    TIpAddress address;
    bool refused;
  };
  const Case cases[] = {
      {V6("2001:db8::1"), true},        {V6("2001:db8:ffff::"), true}, {V6("2001:db9::"), false},
      {V6("fd00::5"), true},            {V6("fd00::a"), false},        {V6("fe80::1"), true},
      {V6("fe80::2"), false},           {V6("::a00:1"), false},        {0x0A000001, true},
      {V6("::ffff:10.0.0.1"), true},  // a mapped address is its IPv4 address
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list.Contains(c.address), c.refused) << AddressToText(c.address);
  }
  // Saved in standard form, the broken line as it was.
  EXPECT_EQ(list.Text(),
            "2001:db8::/32\t\tdocumentation\r\n"
            "fd00::1\tfd00::9\ta few\r\n"
            "fe80::1\t\tone address\r\n"
            "2001:db8::/abc\t\tbroken\r\n"
            "10.0.0.0\t10.255.255.255\tv4\r\n");
}

TEST(IPARangeList, GetItemOutsideTheListIsNothing) {
  TOakIPARangeList list;
  list.Add(1, 2, "a");
  EXPECT_EQ(list.GetItem(-1), nullptr);
  EXPECT_EQ(list.GetItem(1), nullptr);
  // Stops the test here on null, because the next line dereferences the result.
  ASSERT_NE(list.GetItem(0), nullptr);
  EXPECT_EQ(list.GetItem(0)->Note, "a");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(IPARangeListFile, SavingWritesCanonicalDottedLines) {
  ScratchFolder dir;
  const std::string path = dir.Path("igipa.ini");
  dir.Write("igipa.ini", "192.168.001.010\t 192.168.1.20 \thome\nbad line\r\n10\t11\t\x95\x5c\r\n");
  TOakIPARangeList list;
  ASSERT_TRUE(list.LoadFromFile(path));
  ASSERT_TRUE(list.SaveToFile(path));
  EXPECT_EQ(ScratchFolder::Read(path),
            "192.168.1.10\t192.168.1.20\thome\r\n"
            "0.0.0.0\t0.0.0.0\tbad line\r\n"
            "10.0.0.0\t11.0.0.0\t\x95\x5c\r\n");
  TOakIPARangeList again;
  ASSERT_TRUE(again.LoadFromFile(path));
  // Loading the standard form and writing it again changes nothing, so repeated saves do not alter
  // the file further.
  EXPECT_EQ(again.Text(), list.Text());
}

TEST(IPARangeListFile, MissingFileMeansNoRefusedAddresses) {
  ScratchFolder dir;
  TOakIPARangeList list;
  // If a missing file left the list as it was, this range would go on refusing every IPv4 address.
  list.Add(0, 0xFFFFFFFFu, "stale");
  EXPECT_TRUE(list.LoadFromFile(dir.Path("igipa.ini")));
  EXPECT_EQ(list.Count(), 0);

  dir.MakeFolder("folder.ini");
  list.Add(0, 1, "stale");
  // A folder exists but cannot be read as a file, so loading reports failure, unlike a missing
  // file. The list is emptied in both cases.
  EXPECT_FALSE(list.LoadFromFile(dir.Path("folder.ini")));
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(list.SaveToFile(dir.Path("no-such-folder/igipa.ini")));
}

TEST(IPARangeListFile, AFailedSaveKeepsTheOldContents) {
  ScratchFolder dir;
  const std::string path = dir.Path("igipa.ini");
  const std::string old_text = "10.0.0.0\t10.255.255.255\tlan\r\n";
  dir.Write("igipa.ini", old_text);
  TOakIPARangeList list;
  list.Add(1, 2, "new");
  dir.MakeFolder("igipa.ini.new");  // stands where the new file must go
  // Checks the setup: if the save wrote to another name, the folder would block nothing.
  ASSERT_EQ(ReplacementPath(path), dir.Path("igipa.ini.new"));
  EXPECT_FALSE(list.SaveToFile(path));
  EXPECT_EQ(ScratchFolder::Read(path), old_text);
}

}  // namespace
}  // namespace hearth

/*
 * Pins the exact text an FTP client gets for a folder, from a single line up to listings built
 * over a scratch folder on disk. The fixed-column form opens with a total line, the machine form
 * gives facts before each name, and both are checked for what they leave out.
 */
#include "ftpd/forge_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/scratch_folder.h"

namespace hearth {
namespace {

using support_test::ScratchFolder;

TEST(ListingLine, HasTheFixedFormat) {
  EXPECT_EQ(ListingLine(false, true, 1234, "photo.jpg"),
            "-rw-rw-rw-  1 ftp      ftp  1234  Apr 1 04:44 photo.jpg\r\n");
  EXPECT_EQ(ListingLine(true, false, 0, "d"), "dr--r--r--  1 ftp      ftp  0  Apr 1 04:44 d\r\n");
}

TEST(BuildListing, ListsEveryEntryButTheAccessFile) {
  ScratchFolder root;
  EXPECT_EQ(BuildListing(root.Dir(), true), "Total 123\r\n");
  root.Write("HearthAuth.TXT", "*\t*\r\n");
  root.Write("real.txt", "12345");
  // The link's own name gives nothing away, so its absence below shows that the target counts too.
  std::filesystem::create_symlink(root.Path("HearthAuth.TXT"), root.Path("alias"));
  root.Write(".hidden", "");
  root.Write("\xe6\x97\xa5.txt", "");  // 日
  root.Write("bad\r\nname", "");
  root.MakeFolder("sub");
  const std::string listing = BuildListing(root.Dir(), false);
  EXPECT_EQ(listing.rfind("Total 123\r\n", 0), 0u);
  EXPECT_NE(listing.find("-r--r--r--  1 ftp      ftp  5  Apr 1 04:44 real.txt\r\n"),
            std::string::npos);
  EXPECT_NE(listing.find("dr--r--r--  1 ftp      ftp  0  Apr 1 04:44 sub\r\n"), std::string::npos);
  EXPECT_NE(listing.find(" .hidden\r\n"), std::string::npos);
  EXPECT_NE(listing.find(" \x93\xfa.txt\r\n"), std::string::npos);  // Shift_JIS on the wire
  EXPECT_EQ(listing.find("uth"), std::string::npos);
  EXPECT_EQ(listing.find("alias"), std::string::npos);
  EXPECT_EQ(listing.find("bad"), std::string::npos);
  // A folder that does not exist gives the same text as an empty one.
  EXPECT_EQ(BuildListing(root.Path("missing"), true), "Total 123\r\n");
}

}  // namespace
}  // namespace hearth

namespace hearth {
namespace {

TEST(MachineListing, FactsOfFilesAndFolders) {
  EXPECT_EQ(FactTime(0), "19700101000000");
  EXPECT_EQ(FactTime(1614834367), "20210304050607");
  FileInfo file{EntryKind::kFile, 5, 1614834367, 0x803, 0x2a};
  // The last two numbers are joined by U in lower-case hex: 0x803 and 0x2a give 803U2a.
  EXPECT_EQ(EntryFacts(file, arRead | arDelete),
            "type=file;size=5;modify=20210304050607;perm=rd;unique=803U2a;");
  FileInfo folder{EntryKind::kFolder, 0, 0, 1, 2};
  // A folder has no size fact, and its read right shows as el instead of r.
  EXPECT_EQ(EntryFacts(folder, arRead), "type=dir;modify=19700101000000;perm=el;unique=1U2;");
  EXPECT_EQ(EntryFacts(folder, arRead | arWrite | arMakeFolder | arDelete),
            "type=dir;modify=19700101000000;perm=elcmd;unique=1U2;");
}

TEST(MachineListing, LeavesOutWhatListingsLeaveOut) {
  support_test::ScratchFolder root;
  root.Write("HearthAuth.TXT", "*\t*\r\n");
  root.Write("a.txt", "abc");
  const std::string text = BuildMachineListing(root.Dir(), arRead);
  // Opening with a size of 3 rules out a total line and the 5-byte access file in front.
  EXPECT_EQ(text.rfind("type=file;size=3;", 0), 0u) << text;
  EXPECT_NE(text.find("; a.txt\r\n"), std::string::npos);
  EXPECT_EQ(text.find("uth"), std::string::npos);
}

TEST(ListingWireName, Utf8ClientsGetTheShiftJisReadingOfANameThatIsNoUtf8) {
  TListingScope scope;
  scope.Wire = NameWire::kUtf8;
  EXPECT_EQ(ListingWireName("\x93\xfa.txt", scope), "\x93\xfa.txt");  // own bytes
  // With this set, 93 FA, which is not valid UTF-8, is read as Shift_JIS and sent as UTF-8.
  scope.ClientUtf8 = true;
  EXPECT_EQ(ListingWireName("\x93\xfa.txt", scope), "日.txt");
  EXPECT_EQ(ListingWireName("日.txt", scope), "日.txt");
}

}  // namespace
}  // namespace hearth

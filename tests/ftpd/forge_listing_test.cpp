/*
 * Checks the text of a directory listing, first one line alone, then a whole scratch folder
 * holding names that must be shown, converted or left out.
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
  // A link to the access file under another name must stay out too, so hiding it by name alone
  // isn't enough.
  std::filesystem::create_symlink(root.Path("HearthAuth.TXT"), root.Path("alias"));
  root.Write(".hidden", "");
  root.Write("\xe6\x97\xa5.txt", "");  // 日
  // CR LF inside a name would split its entry into two lines, so such a name is left out.
  root.Write("bad\r\nname", "");
  root.MakeFolder("sub");
  const std::string listing = BuildListing(root.Dir(), false);
  EXPECT_EQ(listing.rfind("Total 123\r\n", 0), 0u);
  EXPECT_NE(listing.find("-r--r--r--  1 ftp      ftp  5  Apr 1 04:44 real.txt\r\n"),
            std::string::npos);
  EXPECT_NE(listing.find("dr--r--r--  1 ftp      ftp  0  Apr 1 04:44 sub\r\n"), std::string::npos);
  EXPECT_NE(listing.find(" .hidden\r\n"), std::string::npos);
  EXPECT_NE(listing.find(" \x93\xfa.txt\r\n"), std::string::npos);  // Shift_JIS on the wire
  // "uth" occurs in the access file's name and in no other name here.
  EXPECT_EQ(listing.find("uth"), std::string::npos);
  EXPECT_EQ(listing.find("alias"), std::string::npos);
  EXPECT_EQ(listing.find("bad"), std::string::npos);
  EXPECT_EQ(BuildListing(root.Path("missing"), true), "Total 123\r\n");
}

}  // namespace
}  // namespace hearth

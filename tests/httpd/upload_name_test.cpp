/*
 * Checks how the name sent with an upload becomes a file name: the path is cut off, unusable names
 * are refused, and certain names are altered, with an optional number. Names are Shift_JIS bytes,
 * so a byte's meaning can depend on the one before it.
 */
#include "httpd/upload_name.h"

#include <gtest/gtest.h>

#include <string>

namespace hearth {
namespace {

// "/", "\" and ":" all cut, and the part after the last one stays; it may be empty, as for "dir/".
TEST(UploadName, NamePartIsCutAtWholeSeparators) {
  struct Case {
    std::string sent;
    std::string part;
  };
  const Case cases[] = {
      {"report.doc", "report.doc"},
      {"D:\\Users\\x\\report.doc", "report.doc"},
      {"../../x.txt", "x.txt"},
      {"C:report.doc", "report.doc"},
      {"dir/", ""},
      // 予定表.xls: 表 ends in 0x5C, which is no separator there.
      {"\x97\x5c\x92\xe8\x95\x5c.xls", "\x97\x5c\x92\xe8\x95\x5c.xls"},
      {"C:\\\x95\x5c\\\x95\x5c.xls", "\x95\x5c.xls"},
      // A lead byte before "/" is a bad character of its own; the "/" cuts.
      {"\x95/x.txt", "x.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(UploadNamePart(c.sent), c.part) << c.sent;
}

TEST(UploadName, NamesThatCanNotNameAFile) {
  for (std::string name : {"", ".", "..", "a\x01z", "tab\t", "del\x7f", "a/b", "/"}) {
    EXPECT_FALSE(IsUsableUploadName(name)) << name;
  }
  // The explicit length keeps the bytes after the NUL; as a plain literal the name would end at
  // "nul".
  EXPECT_FALSE(IsUsableUploadName(std::string("nul\0.txt", 8)));
  for (std::string name : {"...", ".hidden", "a b.txt", "\x97\x5c\x92\xe8.xls"}) {
    EXPECT_TRUE(IsUsableUploadName(name)) << name;
  }
}

TEST(UploadName, RenamingTable) {
  struct Case {
    std::string name;
    std::string stored;    // with no number
    std::string numbered;  // with the number 0
  };
  // The number goes before the last dot. An index page already gets a 0 without one, so number 0
  // gives "index00.html". Matching ignores case, but the stored name keeps it.
  const Case cases[] = {
      {"a.txt", "a.txt", "a0.txt"},
      {"index.html", "index0.html", "index00.html"},
      {"INDEX.HTM", "INDEX0.HTM", "INDEX00.HTM"},
      {"index.html.txt", "index.html.txt", "index.html0.txt"},
      {"tool.LNK", "tool.LNK_", "tool0.LNK_"},
      {"room.hearthchat", "room.hearthchat_", "room0.hearthchat_"},
      {"b.HearthBBS", "b.HearthBBS_", "b0.HearthBBS_"},
      {"x.hearthtmp", "x.hearthtmp_", "x0.hearthtmp_"},
      {"HearthAuth.TXT", "HearthAuth.TXT_", "HearthAuth0.TXT_"},
      {"hearthauth.txt.txt", "hearthauth.txt.txt", "hearthauth.txt0.txt"},
      {"link.url", "link.url", "link0.url"},
      {"noext", "noext", "noext0"},
      {".hearthchat", ".hearthchat_", "0.hearthchat_"},
  };
  for (const Case& c : cases) {
    const TUploadName name = RenameUpload(c.name);
    EXPECT_EQ(name.WithNumber(-1), c.stored) << c.name;
    EXPECT_EQ(name.WithNumber(0), c.numbered) << c.name;
  }
}

}  // namespace
}  // namespace hearth

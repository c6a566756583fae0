/*
 * Checks the table that answers a file extension with a MIME type and an icon. Text goes in
 * through LoadFromText or LoadFromFile, one entry per line with TABs between the fields, and is
 * read back through GetMimeType, GetIcon and Count. The cases keep apart an extension that isn't
 * listed, which gets a default, and one listed with an empty field, which gets the empty text.
 */
#include "http/mime_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace hearth {
namespace {

namespace fs = std::filesystem;

TEST(MimeList, LookupIgnoresDotAndCase) {
  TOakMIMEList m;
  m.LoadFromText("html\ttext/html\t/i/h.gif\r\n.txt\ttext/plain\r\n");
  EXPECT_EQ(m.GetMimeType(".html"), "text/html");
  EXPECT_EQ(m.GetMimeType(".HTML"), "text/html");
  EXPECT_EQ(m.GetMimeType("html"), "text/html");
  EXPECT_EQ(m.GetMimeType("..html"), kDefaultMimeType);  // only one dot is removed
  EXPECT_EQ(m.GetIcon(".html", "def"), "/i/h.gif");
  EXPECT_EQ(m.GetMimeType(".TXT"), "text/plain");
  EXPECT_EQ(m.GetIcon(".txt", "def"), "");  // listed without an icon: empty, not the default
}

TEST(MimeList, UnknownExtensionGivesDefaults) {
  TOakMIMEList m;
  EXPECT_EQ(m.GetMimeType(".html"), "application/octet-stream");
  m.LoadFromText("html\ttext/html\n");
  EXPECT_EQ(m.GetMimeType(".gif"), "application/octet-stream");
  EXPECT_EQ(m.GetIcon(".gif", "/generic.gif"), "/generic.gif");
  EXPECT_EQ(m.GetMimeType(""), "application/octet-stream");
}

TEST(MimeList, FieldsAndLines) {
  TOakMIMEList m;
  m.LoadFromText(
      "xyz\n"                          // no type: empty type
      "jpg\timage/jpeg\t/i/1.gif\n"
      "jpg\timage/other\t/i/2.gif\n"   // duplicate: the first wins
      "zip\tapplication/zip\t/i/z.gif\textra\tmore\n"
      "sp \ttext/x-blank\n"            // blanks belong to the field
      "a\rb\ttext/ab\n"                // a lone CR is dropped
      "last\ttext/last");              // no line end at the end
  // Seven lines make seven entries: the second jpg is counted too, though the lookups below stop
  // at the first.
  EXPECT_EQ(m.Count(), 7);
  EXPECT_EQ(m.GetMimeType(".xyz"), "");
  EXPECT_EQ(m.GetMimeType(".jpg"), "image/jpeg");
  EXPECT_EQ(m.GetIcon(".jpg", ""), "/i/1.gif");
  EXPECT_EQ(m.GetIcon(".zip", ""), "/i/z.gif");
  EXPECT_EQ(m.GetMimeType(".sp"), kDefaultMimeType);
  EXPECT_EQ(m.GetMimeType(".sp "), "text/x-blank");
  EXPECT_EQ(m.GetMimeType(".ab"), "text/ab");
  EXPECT_EQ(m.GetMimeType(".last"), "text/last");
}

TEST(MimeList, BlankLineAnswersForNoExtension) {
  TOakMIMEList m;
  // The blank line is an entry with an empty extension and an empty type, hence the count of
  // three. "." is empty once its dot is gone, so it finds that entry as "" does, and neither gets
  // the default.
  m.LoadFromText("html\ttext/html\n\ntxt\ttext/plain\n");
  EXPECT_EQ(m.Count(), 3);
  EXPECT_EQ(m.GetMimeType(""), "");
  EXPECT_EQ(m.GetMimeType("."), "");
  EXPECT_EQ(m.GetMimeType(".txt"), "text/plain");
}

TEST(MimeList, EndOfFileMarkEndsTheTable) {
  TOakMIMEList m;
  m.LoadFromText("html\ttext/html\r\n\x1Atxt\ttext/plain\r\n");
  EXPECT_EQ(m.Count(), 1);
  EXPECT_EQ(m.GetMimeType(".txt"), kDefaultMimeType);
}

TEST(MimeList, ShiftJisExtension) {
  TOakMIMEList m;
  m.LoadFromText("\x95\x5C\ttext/x-hyo\n");
  EXPECT_EQ(m.GetMimeType(".\x95\x5C"), "text/x-hyo");
  // 0x7C is 0x5C with bit 0x20 set, the same step that turns an ASCII capital into its small
  // letter. Folding has to leave other bytes alone, or these two characters would be one
  // extension.
  EXPECT_EQ(m.GetMimeType(".\x95\x7C"), kDefaultMimeType);
}

class MimeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("hearth_mime_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what a run that never reached TearDown left behind; the test's name in the path keeps
    // the tests' folders apart.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(MimeFileTest, LoadsFromFile) {
  std::ofstream(dir_ / "mime.txt", std::ios::binary) << "html\ttext/html\t/i/h.gif\r\ngif\timage/gif\r\n";
  TOakMIMEList m;
  EXPECT_EQ(m.LoadFromFile((dir_ / "mime.txt").string()), MimeLoadResult::kLoaded);
  EXPECT_EQ(m.Count(), 2);
  EXPECT_EQ(m.GetMimeType(".gif"), "image/gif");

  // Loading again replaces the table.
  std::ofstream(dir_ / "other.txt", std::ios::binary) << "png\timage/png\n";
  EXPECT_EQ(m.LoadFromFile((dir_ / "other.txt").string()), MimeLoadResult::kLoaded);
  EXPECT_EQ(m.Count(), 1);
  EXPECT_EQ(m.GetMimeType(".gif"), kDefaultMimeType);
}

TEST_F(MimeFileTest, MissingOrUnreadableLeavesTableAlone) {
  TOakMIMEList m;
  m.LoadFromText("html\ttext/html\n");
  EXPECT_EQ(m.LoadFromFile((dir_ / "missing.txt").string()), MimeLoadResult::kNoFile);
  EXPECT_EQ(m.GetMimeType(".html"), "text/html");
  // A folder is there but can't be read as a file, which sets kReadError apart from kNoFile.
  fs::create_directory(dir_ / "folder.txt");
  EXPECT_EQ(m.LoadFromFile((dir_ / "folder.txt").string()), MimeLoadResult::kReadError);
  EXPECT_EQ(m.GetMimeType(".html"), "text/html");
}

// An empty file is a successful load of no entries, so it clears the table where a failed load
// keeps it.
TEST_F(MimeFileTest, EmptyFileEmptiesTheTable) {
  { std::ofstream empty(dir_ / "mime.txt", std::ios::binary); }
  TOakMIMEList m;
  m.LoadFromText("html\ttext/html\n");
  EXPECT_EQ(m.LoadFromFile((dir_ / "mime.txt").string()), MimeLoadResult::kLoaded);
  EXPECT_EQ(m.Count(), 0);
}

}  // namespace
}  // namespace hearth

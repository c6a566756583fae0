/*
 * Checks that last-write times come back as UTC whole seconds, whether read from a path or from a
 * folder listing, and that they format as a 14-digit stamp. The fixture gives each test its own
 * folder and sets known times on files in it, so results do not depend on when the tests run.
 */
#include "http/file_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace hearth {
namespace {

namespace fs = std::filesystem;

class FileTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("hearth_file_time_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an interrupted run may have left; the listing test counts the entries, so a
    // stray file would fail it.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Creates a file and sets its last-write time to a Unix instant (plus
  // `extra_ms`, to see that parts of a second are cut).
  std::string MakeFile(const std::string& name, int64_t unix_seconds, int extra_ms = 0) {
    fs::path p = dir_ / name;
    // The temporary stream closes at the end of this statement, so the write is over before the
    // time is set below and cannot change it afterwards.
    std::ofstream(p) << "x";
    auto sys = std::chrono::sys_seconds(std::chrono::seconds(unix_seconds)) + std::chrono::milliseconds(extra_ms);
    fs::last_write_time(p, std::chrono::file_clock::from_sys(sys));
    return p.string();
  }

  fs::path dir_;
};

// 2007-09-12 13:45:09 UTC
constexpr int64_t kStampTime = 1189604709;

// With 900 ms added, rounding would give second 10; the expected 09 shows that the fraction is
// cut. A time of 0 makes the stamp use the file's own time.
TEST_F(FileTimeTest, WriteTimeIsUtcInWholeSeconds) {
  std::string path = MakeFile("a.txt", kStampTime, 900);
  EXPECT_EQ(DateTimeToUnix(GetFileWriteTime(path)), kStampTime);
  EXPECT_EQ(FormatFileStamp(path, 0), "20070912134509");
}

TEST_F(FileTimeTest, FolderAndMissingPath) {
  fs::last_write_time(dir_, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(kStampTime))));
  EXPECT_EQ(DateTimeToUnix(GetFileWriteTime(dir_.string())), kStampTime);
  EXPECT_EQ(GetFileWriteTime((dir_ / "missing").string()), 0.0);
}

TEST_F(FileTimeTest, FindDataWriteTimeMatchesThePath) {
  std::string path = MakeFile("\xE8\xA1\xA8.txt", kStampTime + 60);  // 表.txt on disk
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(ListFolder(dir_.string(), entries));
  // Exactly one entry also means that "." and ".." are not listed. The assertion guards the
  // indexing below.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(FindDataWriteTime(entries[0]), GetFileWriteTime(path));
  EXPECT_EQ(DateTimeToUnix(FindDataWriteTime(entries[0])), kStampTime + 60);
}

TEST(FileStamp, GivenTimeIgnoresThePath) {
  DateTime t = FromCivil(CivilTime{2007, 9, 12, 13, 45, 9});
  EXPECT_EQ(FormatFileStamp("/no/such/file", t), "20070912134509");
  // A year below 1000 is padded to four digits, which keeps the stamp at 14 characters.
  EXPECT_EQ(FormatFileStamp("", FromCivil(CivilTime{999, 1, 2, 3, 4, 5})), "09990102030405");
}

}  // namespace
}  // namespace hearth

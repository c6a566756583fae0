/*
 * Checks a watch that tells whether a path may have stopped leading to the file it was set on. Set
 * takes the path with the device and inode found there; Quiet then holds until a change on the way
 * to the file leaves a notice. It is false without a watch too, so a caller that gets false has to
 * look at the path again and may then set the watch anew.
 */
#include "platform/path_watch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/scratch_folder.h"

namespace hearth {
namespace {

namespace fs = std::filesystem;
using support_test::ScratchFolder;

// A log-like file at <scratch>/a/b/log.txt, watched.
class PathWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set refuses a path with a symlink in it, so a scratch folder reached through one would
    // otherwise make every test here skip.
    root_ = fs::canonical(scratch_.Dir()).string();
    fs::create_directories(root_ + "/a/b");
    path_ = root_ + "/a/b/log.txt";
    std::ofstream(path_) << "line\r\n";
    if (!Watch(path_)) GTEST_SKIP() << "no change notices for " << root_;
  }
  // Sets the watch with the identity the path has at this moment; false if nothing is there or the
  // watch is refused.
  bool Watch(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    return watch_.Set(path, st.st_dev, st.st_ino);
  }

  ScratchFolder scratch_;
  std::string root_;
  std::string path_;
  PathWatch watch_;
};

TEST_F(PathWatchTest, StaysQuietWhileThePathLeadsToTheFile) {
  EXPECT_TRUE(watch_.IsSet());
  // Lines appended, the file read, other names made and removed beside it
  // and above it: the path still leads to the file.
  std::ofstream(path_, std::ios::app) << "more\r\n";
  ScratchFolder::Read(path_);
  // These changes happen inside the watched file's own folders, so the watch has to tell names
  // apart instead of taking each event for a change.
  std::ofstream(root_ + "/a/b/other.txt") << "x";
  fs::rename(root_ + "/a/b/other.txt", root_ + "/a/b/moved.txt");
  fs::remove(root_ + "/a/b/moved.txt");
  fs::create_directory(root_ + "/a/c");
  fs::remove(root_ + "/a/c");
  EXPECT_TRUE(watch_.Quiet());
}

TEST_F(PathWatchTest, EveryChangeOfWhereThePathLeadsLeavesANotice) {
  const std::string b = root_ + "/a/b";
  // The lambdas hold references and run later, in the loop, on the tree built for their case.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"file moved away", [&] { fs::rename(path_, b + "/old.txt"); }},
      {"file removed", [&] { fs::remove(path_); }},
      {"file replaced by another moved onto its name",
       [&] {
         std::ofstream(b + "/new.txt") << "new";
         // The name never disappears here, yet it now leads to another inode.
         fs::rename(b + "/new.txt", path_);
       }},
      {"folder above moved away", [&] { fs::rename(b, root_ + "/a/gone"); }},
      {"folder two above moved away", [&] { fs::rename(root_ + "/a", root_ + "/gone"); }},
      {"folder above removed with the file", [&] { fs::remove_all(b); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    // Clears what an earlier case moved or left, so each one starts from the same tree with a new
    // log file.
    fs::remove_all(root_ + "/a");
    fs::remove_all(root_ + "/gone");
    fs::create_directories(b);
    std::ofstream(path_) << "line\r\n";
    ASSERT_TRUE(Watch(path_));
    ASSERT_TRUE(watch_.Quiet());
    change();
    EXPECT_FALSE(watch_.Quiet());
    // Set again on the path as it is now, the watch is quiet once more.
    if (fs::exists(path_)) {
      // Only the replaced file gets here; Watch reads the new inode, and the old notices must not
      // spoil the new watch.
      EXPECT_TRUE(Watch(path_));
      EXPECT_TRUE(watch_.Quiet());
    }
  }
}

TEST_F(PathWatchTest, IsNotSetWhereItCouldMissAChange) {
  fs::create_directory_symlink(root_ + "/a", root_ + "/link");
  fs::create_symlink(path_, root_ + "/a/b/file-link");
  struct stat st;
  // Several paths below, such as the one through "link", lead to this very file, so device and
  // inode match and the refusal must come from the path's form.
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  const struct {
    std::string path;
    const char* why;
  } cases[] = {
      {root_ + "/link/b/log.txt", "a folder of the path is a symlink"},
      {root_ + "/a/b/file-link", "the file's own name is a symlink"},
      {root_ + "/a/./b/log.txt", "a \".\" name"},
      {root_ + "/a/c/../b/log.txt", "a \"..\" name"},
      {root_ + "/a//b/log.txt", "an empty name"},
      {"a/b/log.txt", "a relative path"},
      {root_ + "/a/b", "a folder, not a file"},
      {root_ + "/a/b/missing.txt", "nothing there"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // SetUp left a working watch, so the first refusal also shows that a failed Set drops the
    // earlier one.
    EXPECT_FALSE(watch_.Set(c.path, st.st_dev, st.st_ino));
    EXPECT_FALSE(watch_.IsSet());
    EXPECT_FALSE(watch_.Quiet());
  }
  // A path that leads to another file than the one named by device and inode.
  std::ofstream(root_ + "/a/b/other.txt") << "x";
  // The path is well formed and the file exists, but its inode is not the one in st.
  EXPECT_FALSE(watch_.Set(root_ + "/a/b/other.txt", st.st_dev, st.st_ino));
  EXPECT_TRUE(watch_.Set(path_, st.st_dev, st.st_ino));
  watch_.Clear();
  EXPECT_FALSE(watch_.Quiet());
}

}  // namespace
}  // namespace hearth

/*
 * Saves and reads back real files in a scratch folder to pin what ReplaceWholeFile and
 * ReadWholeFile promise. A save either puts the new bytes in place or returns false with the old
 * contents intact. ReplacementPath names the place the new bytes go first, so the tests look there
 * for leftovers and also block it to force a failure. Reads must tell a missing file from one that
 * is there but can't be read.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scratch_folder.h"

namespace hearth {
namespace {

namespace fs = std::filesystem;
using support_test::ScratchFolder;

class AtomicFileTest : public testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return scratch_.Path(name); }
  static std::string Contents(const std::string& path) { return ScratchFolder::Read(path); }
  // Uses a plain stream rather than ReplaceWholeFile, so the starting state does not depend on the
  // code being tested.
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  ScratchFolder scratch_;
};

TEST_F(AtomicFileTest, CreatesAndReplacesTheWholeFile) {
  const std::string path = PathOf("server.ini");
  ASSERT_TRUE(ReplaceWholeFile(path, "Port\t80\r\n"));
  EXPECT_EQ(Contents(path), "Port\t80\r\n");
  // The explicit length keeps the NUL and the "b" after it; a save that treated the text as a C
  // string would leave one byte.
  ASSERT_TRUE(ReplaceWholeFile(path, std::string("a\0b", 3)));
  EXPECT_EQ(Contents(path), std::string("a\0b", 3));
  ASSERT_TRUE(ReplaceWholeFile(path, ""));
  EXPECT_EQ(fs::file_size(path), 0u);
  EXPECT_FALSE(fs::exists(ReplacementPath(path)));
}

TEST_F(AtomicFileTest, KeepsThePermissionBitsOfTheReplacedFile) {
  const std::string path = PathOf("server.ini");
  Write(path, "old");
  // Narrower than the usual mode of a new file, so a save that forgot to carry the bits over would
  // show.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(ReplaceWholeFile(path, "new"));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(AtomicFileTest, AFolderWhereTheNewFileMustGoKeepsTheOldContents) {
  const std::string path = PathOf("igipa.ini");
  Write(path, "old contents\r\n");
  // A directory can be neither opened for writing nor unlinked, even by root, so the save has to
  // fail before it reaches the old file.
  fs::create_directory(ReplacementPath(path));
  EXPECT_FALSE(ReplaceWholeFile(path, "new contents\r\n"));
  EXPECT_EQ(Contents(path), "old contents\r\n");
}

TEST_F(AtomicFileTest, AWriteCutShortByTheFileSizeLimitKeepsTheOldContents) {
  const std::string path = PathOf("server.ini");
  Write(path, "old contents\r\n");
  const std::string big(size_t{64} * 1024, 'x');
  // The limit holds for the whole process, so it is set in a child. The child leaves by _exit,
  // which skips the destructors and so keeps the scratch folder for the parent's checks.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A file-size limit stops root as well; without SIGXFSZ ignored the
    // write would kill the process instead of failing.
    (void)signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = 1024;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    // 65536 bytes against a limit of 1024: the write can't finish. Exit code 0 means the save
    // reported that, 1 that it claimed success.
    _exit(ReplaceWholeFile(path, big) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save must report the failure";
  EXPECT_EQ(Contents(path), "old contents\r\n");
  EXPECT_FALSE(fs::exists(ReplacementPath(path)));
}

TEST_F(AtomicFileTest, AMissingFolderFails) {
  EXPECT_FALSE(ReplaceWholeFile(PathOf("no-such-folder/server.ini"), "x"));
  EXPECT_FALSE(ReplaceWholeFile("", "x"));
}

TEST_F(AtomicFileTest, ReadsWholeFilesAndTellsMissingFromUnreadable) {
  const std::string path = PathOf("data.bin");
  const std::string bytes("\r\n\0\x1a\xff end", 9);
  Write(path, bytes);
  std::string out = "stale";
  EXPECT_EQ(ReadWholeFile(path, out), WholeFileRead::kRead);
  EXPECT_EQ(out, bytes);

  EXPECT_EQ(ReadWholeFile(PathOf("missing.ini"), out), WholeFileRead::kMissing);
  EXPECT_TRUE(out.empty());
  // Here a regular file stands where a folder should be; the system's error differs from that for
  // an absent name, but the answer is the same.
  EXPECT_EQ(ReadWholeFile(PathOf("data.bin/below"), out), WholeFileRead::kMissing);
  EXPECT_EQ(ReadWholeFile(scratch_.Dir(), out), WholeFileRead::kFailed);
}

TEST_F(AtomicFileTest, FifosDevicesAndDanglingLinksAreThereButUnreadable) {
  const std::string fifo = PathOf("fifo.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(PathOf("gone.ini"), PathOf("dangling.ini"));
  // A plain open of the FIFO would wait for a writer, and /dev/zero has no end. Opening the
  // dangling link gives the same error as an absent file, yet it must not count as missing.
  for (const std::string& path : {fifo, std::string("/dev/zero"), PathOf("dangling.ini")}) {
    std::string out = "stale";
    EXPECT_EQ(ReadWholeFile(path, out), WholeFileRead::kFailed) << path;  // and returns at once
    EXPECT_TRUE(out.empty()) << path;
  }
}

}  // namespace
}  // namespace hearth

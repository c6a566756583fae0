/*
 * Runs FileStream and MoveNoReplace on real files to pin who may open a file when, where reads and
 * writes land, and that a move never overwrites. Several streams in one process stand for separate
 * users of a file, and LastOpenError tells why an open was refused. The move tests check both
 * names afterwards, since a refused move must leave source and target as they were.
 */
#include "platform/file_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/scratch_folder.h"

namespace hearth {
namespace {

using support_test::ScratchFolder;

class FileStreamTest : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::string& bytes) { scratch_.Write(name, bytes); }
  std::string Read(const std::string& name) { return ScratchFolder::Read(scratch_.Path(name)); }
  ScratchFolder scratch_;
  // Must stay below scratch_, since members are initialized in the order they are declared. Tests
  // append bare names to it, so it has to end in a slash.
  const std::string dir_ = scratch_.Dir();
};

TEST_F(FileStreamTest, ReadersShareAndAWriterShutsThemOut) {
  Write("a.txt", "hello");
  FileStream r1, r2, w;
  ASSERT_TRUE(r1.OpenRead(dir_ + "a.txt"));
  EXPECT_TRUE(r2.OpenRead(dir_ + "a.txt"));
  // All these streams belong to one process, so classic POSIX record locks would not do: they
  // never conflict within their own process.
  EXPECT_FALSE(w.OpenExclusive(dir_ + "a.txt", false));
  EXPECT_EQ(w.LastOpenError(), FileStream::OpenError::kLocked);
  r1.Close();
  r2.Close();
  // Works only after both readers have closed; one shared holder is enough to refuse a writer.
  ASSERT_TRUE(w.OpenExclusive(dir_ + "a.txt", false));
  EXPECT_TRUE(IsLockedByWriter(dir_ + "a.txt"));
  FileStream r3;
  EXPECT_FALSE(r3.OpenRead(dir_ + "a.txt"));
  EXPECT_EQ(r3.LastOpenError(), FileStream::OpenError::kLocked);
  w.Close();
  EXPECT_FALSE(IsLockedByWriter(dir_ + "a.txt"));
}

TEST_F(FileStreamTest, CreateNewNeverReplaces) {
  Write("b.txt", "old");
  FileStream f;
  EXPECT_FALSE(f.CreateNew(dir_ + "b.txt"));
  EXPECT_EQ(f.LastOpenError(), FileStream::OpenError::kExists);
  EXPECT_EQ(Read("b.txt"), "old");
  ASSERT_TRUE(f.CreateNew(dir_ + "c.txt"));
  ASSERT_TRUE(f.WriteAll("xyz", 3));
  EXPECT_EQ(f.Size(), 3);
}

TEST_F(FileStreamTest, RoomSetAsideIsGivenBackPastTheEnd) {
  constexpr int64_t kRoom = int64_t{4} << 20;
  FileStream f;
  ASSERT_TRUE(f.CreateNew(dir_ + "room.bin"));
  ASSERT_TRUE(f.WriteAll("ab", 2));
  if (!f.SetRoomAside(kRoom)) GTEST_SKIP() << "this file system sets no room aside";
  struct stat info {};
  ASSERT_EQ(fstat(f.Handle(), &info), 0);
  // st_blocks counts units of 512 bytes whatever the block size of the file system, so this
  // compares allocated space with 4 MiB.
  EXPECT_GE(info.st_blocks * 512, kRoom);
  EXPECT_EQ(f.Size(), 2);  // the size stays that of the bytes written
  // Must go on at offset 2, right behind "ab", and not behind the room set aside; the final "abcd"
  // proves it.
  ASSERT_TRUE(f.WriteAll("cd", 2));
  ASSERT_TRUE(f.FreeRoomPastEnd());
  ASSERT_EQ(fstat(f.Handle(), &info), 0);
  // Four bytes still occupy whole blocks, so the check allows up to 64 KiB instead of asking for
  // an exact figure.
  EXPECT_LT(info.st_blocks * 512, int64_t{64} << 10);
  f.Close();
  EXPECT_EQ(Read("room.bin"), "abcd");
}

TEST_F(FileStreamTest, OnlyRegularFilesOpen) {
  // Opening a FIFO for reading normally waits for a writer; with none here, a careless open would
  // hang the test.
  ASSERT_EQ(mkfifo((dir_ + "fifo").c_str(), 0644), 0);
  FileStream f;
  EXPECT_FALSE(f.OpenRead(dir_ + "fifo"));
  EXPECT_FALSE(f.OpenRead(dir_));
  EXPECT_FALSE(f.OpenRead(dir_ + "missing"));
  EXPECT_EQ(f.LastOpenError(), FileStream::OpenError::kMissing);
}

TEST_F(FileStreamTest, ReadsFromA64BitPosition) {
  Write("big", "");
  ASSERT_EQ(truncate((dir_ + "big").c_str(), 5LL << 30), 0);  // sparse 5 GiB
  {
    // Opening with both in and out keeps the 5 GiB size; out alone would cut the file to nothing.
    std::fstream io(dir_ + "big", std::ios::in | std::ios::out | std::ios::binary);
    io.seekp((4LL << 30) + 7);
    io << "tail";
  }
  FileStream f;
  ASSERT_TRUE(f.OpenRead(dir_ + "big"));
  EXPECT_EQ(f.Size(), 5LL << 30);
  EXPECT_EQ(f.OpenedInfo().kind, EntryKind::kFile);
  EXPECT_EQ(f.OpenedInfo().size, 5LL << 30);
  // An offset cut to 32 bits would turn 4294967303 into 7, where the file holds only zero bytes.
  ASSERT_TRUE(f.Seek((4LL << 30) + 7));
  // From an offset of its own, the position staying where it was.
  char at[3];
  // "tail" starts at 4 GiB + 7, so one byte further on gives "ail".
  EXPECT_EQ(f.ReadFullAt(at, 3, (4LL << 30) + 8), 3);
  EXPECT_EQ(std::string(at, 3), "ail");
  EXPECT_EQ(f.ReadFullAt(at, 3, (5LL << 30) - 1), 1);  // cut at the end
  char buf[4];
  // Reads from the "t" that Seek chose; had ReadFullAt moved the position, "tail" would not come
  // back.
  EXPECT_EQ(f.ReadFull(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "tail");
}

TEST_F(FileStreamTest, AFileOpenedForReadingBlocksAgainAndForgetsItsInfoOnClose) {
  Write("a.txt", "hello");
  FileStream f;
  ASSERT_TRUE(f.OpenRead(dir_ + "a.txt"));
  EXPECT_EQ(fcntl(f.Handle(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(f.OpenedInfo().size, 5);
  f.Close();
  EXPECT_EQ(f.OpenedInfo().kind, EntryKind::kNone);
}

TEST_F(FileStreamTest, MoveNeverReplaces) {
  Write("from", "new");
  Write("to", "old");
  EXPECT_EQ(MoveNoReplace(dir_ + "from", dir_ + "to"), MoveResult::kTargetTaken);
  EXPECT_EQ(Read("to"), "old");
  EXPECT_EQ(Read("from"), "new");
  EXPECT_EQ(MoveNoReplace(dir_ + "from", dir_ + "fresh"), MoveResult::kMoved);
  EXPECT_EQ(Read("fresh"), "new");
  EXPECT_NE(access((dir_ + "from").c_str(), F_OK), 0);
}

TEST_F(FileStreamTest, MoveTellsATakenNameFromAnotherFailure) {
  // Whatever holds the name, the move says it was taken: also a symlink that
  // leads nowhere, which a look that follows links would find empty.
  Write("file", "old");
  ASSERT_EQ(symlink((dir_ + "nowhere").c_str(), (dir_ + "dangling").c_str()), 0);
  ASSERT_EQ(mkdir((dir_ + "folder").c_str(), 0755), 0);
  for (const char* taken : {"file", "dangling", "folder"}) {
    SCOPED_TRACE(taken);
    // Written anew each round, so a round does not depend on what the one before did to the
    // source.
    Write("from", "new");
    EXPECT_EQ(MoveNoReplace(dir_ + "from", dir_ + taken), MoveResult::kTargetTaken);
    EXPECT_EQ(Read("from"), "new");
  }
  EXPECT_EQ(Read("file"), "old");
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and fail, as its target does not exist.
  EXPECT_EQ(lstat((dir_ + "dangling").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // Other failures: no source, no folder for the target.
  EXPECT_EQ(MoveNoReplace(dir_ + "missing", dir_ + "fresh"), MoveResult::kFailed);
  // The source is still there from the last round above, so only the absent target folder can
  // cause this failure.
  EXPECT_EQ(MoveNoReplace(dir_ + "from", dir_ + "no-folder/fresh"), MoveResult::kFailed);
  EXPECT_EQ(Read("from"), "new");
}

TEST_F(FileStreamTest, MoveAcrossFileSystemsNeverReplacesNorLeavesACopy) {
  // /dev/shm is a tmpfs of its own beside the scratch folder.
  struct stat shm {}, here {};
  // On the same device the move could be a plain rename, and the copy between file systems would
  // go untested.
  if (stat("/dev/shm", &shm) != 0 || stat(dir_.c_str(), &here) != 0 || shm.st_dev == here.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  // /dev/shm is shared by the whole machine; the process id keeps test runs at the same time
  // apart.
  const std::string name = "hearth-move-" + std::to_string(getpid());
  const std::string from = "/dev/shm/" + name;
  // The first round moves "new" to a free name. The second finds that name taken, so "moved" must
  // still read "new" and the source must remain.
  for (const char* content : {"new", "again"}) {
    FILE* f = fopen(from.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_GE(fputs(content, f), 0);
    ASSERT_EQ(fclose(f), 0);
    const bool first = std::string(content) == "new";
    EXPECT_EQ(MoveNoReplace(from, dir_ + "moved"),
              first ? MoveResult::kMoved : MoveResult::kTargetTaken);
    EXPECT_EQ(Read("moved"), "new");
    EXPECT_EQ(access(from.c_str(), F_OK) == 0, !first);
    // The hidden copy is gone either way.
    EXPECT_NE(access((dir_ + "." + name).c_str(), F_OK), 0);
  }
  // The refused second move leaves its source behind, outside the scratch folder, so it is removed
  // by hand.
  unlink(from.c_str());
}

}  // namespace
}  // namespace hearth

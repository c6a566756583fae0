#include "tree/access_name_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/change_stamp.h"
#include "tests/support/scratch_folder.h"

namespace hearth {
namespace {

using support_test::ScratchFolder;
using State = TAccessNameVariant::State;

// Far enough past every change the test makes for no entry to count as racy.
constexpr int64_t kLongAfter = 60LL * 1000 * 1000 * 1000;

int64_t LongAfterNow() {
  return WallClockNanos() + kLongAfter;
}

TEST(AccessNameCache, ReadsAFolderAgainOnlyWhenItChanged) {
  ScratchFolder dir;
  dir.Write("a.txt", "x");
  TAccessNameCache cache(TAccessNameCache::kDefaultCapacity, LongAfterNow);
  EXPECT_EQ(cache.Lookup(dir.Dir()).Found, State::kNone);
  EXPECT_EQ(cache.Lookup(dir.Dir()).Found, State::kNone);
  EXPECT_EQ(cache.FolderReads(), 1u);

  // A variant that appears in a cached folder is found at once.
  dir.Write("HearthAuth.TXT", "*\t*\n");
  TAccessNameVariant found = cache.Lookup(dir.Dir());
  EXPECT_EQ(found.Found, State::kFound);
  EXPECT_EQ(found.Name, "HearthAuth.TXT");
  EXPECT_EQ(cache.FolderReads(), 2u);
  EXPECT_EQ(cache.Lookup(dir.Dir()).Name, "HearthAuth.TXT");
  EXPECT_EQ(cache.FolderReads(), 2u);

  // The first in byte order; the exact lower-case name is the caller's.
  dir.Write("HEARTHAUTH.txt", "*\t*\n");
  dir.Write("hearthauth.txt", "*\t*\n");
  EXPECT_EQ(cache.Lookup(dir.Dir()).Name, "HEARTHAUTH.txt");
  // Anything of that name counts: a folder, a dangling symlink.
  std::filesystem::remove(dir.Path("HEARTHAUTH.txt"));
  std::filesystem::remove(dir.Path("HearthAuth.TXT"));
  std::filesystem::create_symlink(dir.Path("nowhere"), dir.Path("hearthAuth.txt"));
  EXPECT_EQ(cache.Lookup(dir.Dir()).Name, "hearthAuth.txt");
  std::filesystem::remove(dir.Path("hearthAuth.txt"));
  dir.MakeFolder("hearthauth.TXT");
  EXPECT_EQ(cache.Lookup(dir.Dir()).Name, "hearthauth.TXT");
  std::filesystem::remove(dir.Path("hearthauth.TXT"));
  EXPECT_EQ(cache.Lookup(dir.Dir()).Found, State::kNone);
}

// A folder read within the racy window of its last change may have had an
// entry added in the same tick of the file system's clock, which changes
// none of its times: such an entry is never trusted.
TEST(AccessNameCache, FolderChangedJustBeforeItWasReadIsReadAgain) {
  ScratchFolder dir;
  const ChangeStamp stamp = *StampOf(dir.Dir());
  const int64_t changed = std::max(stamp.modified_ns, stamp.changed_ns);
  std::atomic<int64_t> now{changed + TAccessNameCache::kRacyWindowNanos / 2};
  TAccessNameCache cache(TAccessNameCache::kDefaultCapacity, [&now] { return now.load(); });
  EXPECT_EQ(cache.Lookup(dir.Dir()).Found, State::kNone);
  EXPECT_EQ(cache.Lookup(dir.Dir()).Found, State::kNone);
  EXPECT_EQ(cache.FolderReads(), 2u);
  // Read once past the window, the entry holds.
  now = changed + TAccessNameCache::kRacyWindowNanos;
  cache.Lookup(dir.Dir());
  cache.Lookup(dir.Dir());
  EXPECT_EQ(cache.FolderReads(), 3u);
}

TEST(AccessNameCache, BoundedAndUnknownForFoldersThatCantBeRead) {
  ScratchFolder dir;
  for (const char* name : {"a", "b", "c"}) {
    dir.MakeFolder(name);
    dir.Write(std::string(name) + "/HearthAuth.txt", "x");
  }
  TAccessNameCache cache(2, LongAfterNow);
  for (int round = 0; round < 2; ++round) {
    for (const char* name : {"a", "b", "c"}) {
      EXPECT_EQ(cache.Lookup(dir.Path(name) + "/").Name, "HearthAuth.txt");
      EXPECT_LE(cache.Size(), 2u);
    }
  }
  EXPECT_EQ(cache.Lookup(dir.Path("missing/")).Found, State::kUnknown);
  EXPECT_EQ(cache.Lookup(dir.Path("a/HearthAuth.txt")).Found, State::kUnknown);
}

TEST(AccessNameCache, SharedByManyThreads) {
  ScratchFolder dir;
  dir.MakeFolder("open");
  dir.MakeFolder("locked");
  dir.Write("locked/HearthAuth.TXT", "x");
  TAccessNameCache cache(1, LongAfterNow);  // every other lookup starts over
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache, &dir, &wrong] {
      for (int i = 0; i < 200; ++i) {
        if (cache.Lookup(dir.Path("open/")).Found != State::kNone) ++wrong;
        if (cache.Lookup(dir.Path("locked/")).Name != "HearthAuth.TXT") ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace hearth

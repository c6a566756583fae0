/*
 * Tests a cache of shared folder listings, kept under a key that joins the folder's change stamp
 * with its path, the public root and the page options. Keep also takes the time of reading and a
 * size in bytes; Find gives a shared pointer, or null if part of the key differs. Times are plain
 * nanosecond counts passed in, so no test waits or reads a clock.
 */
#include "httpd/folder_page_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace hearth {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kChanged = 1'700'000'000 * kSecond;  // the folder's change times
// Must lie beyond the racy window after kChanged, or Keep would refuse the listings that most
// tests rely on.
constexpr int64_t kLongAfter = kChanged + 60 * kSecond;

using Cache = TFolderPageCache<std::string>;

// Another inode gives another folder path as well; another order gives a second page of the same
// folder.
FolderPageKey KeyOf(uint64_t inode, int order = 0) {
  FolderPageKey key;
  key.stamp =
      ChangeStamp{.device = 1, .inode = inode, .modified_ns = kChanged, .changed_ns = kChanged};
  key.folder = "/pub/f" + std::to_string(inode) + "/";
  key.root = "/pub/";
  key.order = order;
  key.max_entries = 1000;
  return key;
}

std::shared_ptr<const std::string> Listing(const std::string& text) {
  return std::make_shared<const std::string>(text);
}

TEST(FolderPageCache, FindsAListingOnlyUnderAllItWasKeptWith) {
  Cache cache(8, 1 << 20);
  cache.Keep(KeyOf(1), kLongAfter, Listing("one"), 100);
  ASSERT_NE(cache.Find(KeyOf(1)), nullptr);
  EXPECT_EQ(*cache.Find(KeyOf(1)), "one");

  struct Case {
    const char* what;
    void (*change)(FolderPageKey&);
  };
  const Case cases[] = {
      {"other inode", [](FolderPageKey& k) { k.stamp.inode = 2; }},
      {"other device", [](FolderPageKey& k) { k.stamp.device = 2; }},
      {"modified since", [](FolderPageKey& k) { k.stamp.modified_ns += 1; }},
      {"status changed since", [](FolderPageKey& k) { k.stamp.changed_ns += 1; }},
      {"other path", [](FolderPageKey& k) { k.folder = "/pub/other/"; }},
      {"other public folder", [](FolderPageKey& k) { k.root = "/other/"; }},
      {"other locale", [](FolderPageKey& k) { k.locale = "ja_JP"; }},
      {"other order", [](FolderPageKey& k) { k.order = 2; }},
      {"other limit", [](FolderPageKey& k) { k.max_entries = 10; }},
      {"chat boards on", [](FolderPageKey& k) { k.use_chat = true; }},
      {"UTF-8 links", [](FolderPageKey& k) { k.utf8_names = true; }},
  };
  for (const Case& c : cases) {
    // Starts from a fresh matching key for each row, so a miss is due to the one field changed.
    FolderPageKey key = KeyOf(1);
    c.change(key);
    EXPECT_EQ(cache.Find(key), nullptr) << c.what;
  }
}

TEST(FolderPageCache, KeepsNoFolderThatChangedShortlyBeforeItWasRead) {
  Cache cache(8, 1 << 20);
  // One nanosecond short of the window. A folder that changes twice within one tick of the file
  // system's clock can keep the same stamp, so a listing read so soon could be outdated unnoticed.
  cache.Keep(KeyOf(1), kChanged + Cache::kRacyWindowNanos - 1, Listing("racy"), 100);
  EXPECT_EQ(cache.Find(KeyOf(1)), nullptr);
  // A change time after the clock was read (a clock set back) is racy too.
  cache.Keep(KeyOf(2), kChanged - kSecond, Listing("future"), 100);
  EXPECT_EQ(cache.Find(KeyOf(2)), nullptr);
  // Here only the modification time is recent, which shows that both times of the stamp are
  // checked.
  FolderPageKey modified_later = KeyOf(3);
  modified_later.stamp.modified_ns = kLongAfter;
  cache.Keep(modified_later, kLongAfter, Listing("modified"), 100);
  EXPECT_EQ(cache.Find(modified_later), nullptr);

  // Exactly the window's length after the change is enough.
  cache.Keep(KeyOf(4), kChanged + Cache::kRacyWindowNanos, Listing("settled"), 100);
  EXPECT_NE(cache.Find(KeyOf(4)), nullptr);
  EXPECT_EQ(cache.Size(), 1u);
}

TEST(FolderPageCache, ANewerListingOfTheSameFolderAndPageTakesTheOldOnesPlace) {
  Cache cache(8, 1 << 20);
  cache.Keep(KeyOf(1, 0), kLongAfter, Listing("by name"), 100);
  cache.Keep(KeyOf(1, 3), kLongAfter, Listing("by date"), 100);
  FolderPageKey changed = KeyOf(1, 0);
  changed.stamp.changed_ns += kSecond;
  changed.stamp.modified_ns += kSecond;
  cache.Keep(changed, kLongAfter, Listing("by name, later"), 100);
  // Three listings were kept, but the last replaced the one with the same folder and order; the
  // page by date is untouched.
  EXPECT_EQ(cache.Size(), 2u);
  EXPECT_EQ(cache.Find(KeyOf(1, 0)), nullptr);
  EXPECT_EQ(*cache.Find(changed), "by name, later");
  EXPECT_EQ(*cache.Find(KeyOf(1, 3)), "by date");
}

TEST(FolderPageCache, BoundedInListingsAndBytesLeastRecentlyUsedGoFirst) {
  Cache cache(3, 1000);
  cache.Keep(KeyOf(1), kLongAfter, Listing("1"), 100);
  cache.Keep(KeyOf(2), kLongAfter, Listing("2"), 100);
  cache.Keep(KeyOf(3), kLongAfter, Listing("3"), 100);
  EXPECT_NE(cache.Find(KeyOf(1)), nullptr);  // now 2 is the least recently used
  cache.Keep(KeyOf(4), kLongAfter, Listing("4"), 100);
  EXPECT_EQ(cache.Size(), 3u);
  EXPECT_EQ(cache.Find(KeyOf(2)), nullptr);
  EXPECT_NE(cache.Find(KeyOf(1)), nullptr);

  // Bytes: a listing of 850 makes room by dropping the older ones.
  cache.Keep(KeyOf(5), kLongAfter, Listing("5"), 850);
  EXPECT_NE(cache.Find(KeyOf(5)), nullptr);
  EXPECT_EQ(cache.Size(), 2u);  // 5 and the most recent one that still fits
  // The three listings of 100 and the new 850 make 1150 bytes. Dropping 3 leaves 1050, still over
  // 1000, so 4 goes too; 1 was found last and stays, for 950 in all.
  EXPECT_NE(cache.Find(KeyOf(1)), nullptr);

  // One larger than the whole cache is not kept and drops nothing.
  cache.Keep(KeyOf(6), kLongAfter, Listing("6"), 1001);
  EXPECT_EQ(cache.Find(KeyOf(6)), nullptr);
  EXPECT_EQ(cache.Size(), 2u);
}

TEST(FolderPageCache, AListingFoundStaysWholeWhileTheCacheDropsIt) {
  Cache cache(1, 1000);
  cache.Keep(KeyOf(1), kLongAfter, Listing("held"), 100);
  // The test now shares ownership, so the text outlives its removal by the next Keep, which fills
  // the only place.
  std::shared_ptr<const std::string> held = cache.Find(KeyOf(1));
  cache.Keep(KeyOf(2), kLongAfter, Listing("other"), 100);
  EXPECT_EQ(cache.Find(KeyOf(1)), nullptr);
  EXPECT_EQ(*held, "held");
}

TEST(FolderPageCache, PagesOnManyThreadsFindAndKeepAtOnce) {
  // Six folders compete for four places, so listings are dropped while other threads look for
  // them.
  Cache cache(4, 1000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 500; ++i) {
        const auto inode = static_cast<uint64_t>((t + i) % 6);
        // Finding and keeping are separate steps, so two threads may both miss and both keep the
        // same folder. That is harmless here because the text depends on the inode alone.
        if (std::shared_ptr<const std::string> found = cache.Find(KeyOf(inode))) {
          EXPECT_EQ(*found, std::to_string(inode));
        } else {
          cache.Keep(KeyOf(inode), kLongAfter, Listing(std::to_string(inode)), 100);
        }
      }
    });
  }
  // All threads must end before the size is read and before the cache they refer to is destroyed.
  for (std::thread& thread : threads) thread.join();
  EXPECT_LE(cache.Size(), 4u);
}

}  // namespace
}  // namespace hearth

/*
 * Checks a cache of reverse lookups against fake resolvers, both through calls that wait for the
 * answer and through calls that give up after a bound. One fake answers from a table whose names
 * change during a test, which shows whether a name came from the cache or from a new lookup. The
 * other two hold lookups back until Release, so that a test can look at the cache while a lookup
 * is still running. Tests that borrow the process-wide cache put the system resolver back before
 * they end.
 */
#include "net/lookup_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace hearth {
namespace {

// Answers from a table that the test may change; addresses not in it have
// no name.
class TableResolver final : public ReverseResolver {
 public:
  void Set(uint32_t address, const std::string& name) {
    // Lookups may run on a thread of the cache while the test changes the table, so both sides
    // take the lock.
    std::lock_guard<std::mutex> hold(lock_);
    names_[address] = name;
  }
  bool NameOf(const TIpAddress& peer, std::string& name) override {
    const uint32_t address = peer.V4();
    std::lock_guard<std::mutex> hold(lock_);
    auto it = names_.find(address);
    // False leaves the name untouched; the tests expect the cache to show this as an empty name.
    if (it == names_.end()) return false;
    name = it->second;
    return true;
  }

 private:
  std::mutex lock_;
  std::map<uint32_t, std::string> names_;
};

TEST(LookupCache, KnownAddressesAreNotAskedAgain) {
  TableResolver resolver;
  resolver.Set(1, "one.example");
  TOakDNS cache(resolver);
  EXPECT_EQ(cache.HostName(1), "one.example");
  resolver.Set(1, "renamed.example");
  EXPECT_EQ(cache.HostName(1), "one.example");
  EXPECT_EQ(cache.Count(), 1);
}

TEST(LookupCache, AFailedLookupIsCachedAsAnEmptyName) {
  TableResolver resolver;
  TOakDNS cache(resolver);
  EXPECT_EQ(cache.HostName(7), "");
  resolver.Set(7, "late.example");
  EXPECT_EQ(cache.HostName(7), "");  // not asked again while cached
  EXPECT_EQ(cache.Count(), 1);
}

TEST(LookupCache, The1001stAddressPushesTheOldestOut) {
  TableResolver resolver;
  // The old and new prefixes tell the source of an answer: old means it was cached before the
  // table changed, new means the resolver was asked afterwards.
  for (uint32_t a = 1; a <= 1001; ++a) resolver.Set(a, "old" + std::to_string(a));
  TOakDNS cache(resolver);
  for (uint32_t a = 1; a <= 1000; ++a) cache.HostName(a);
  EXPECT_EQ(cache.Count(), TOakDNS::kMaxEntries);
  for (uint32_t a = 1; a <= 1001; ++a) resolver.Set(a, "new" + std::to_string(a));
  EXPECT_EQ(cache.HostName(1001), "new1001");
  EXPECT_EQ(cache.Count(), TOakDNS::kMaxEntries);
  // Address 2 has to be checked before address 1. Asking for 1 again adds an entry to a full
  // cache, and that may push 2 out.
  EXPECT_EQ(cache.HostName(2), "old2");  // still cached
  EXPECT_EQ(cache.HostName(1), "new1");  // left the cache: asked again
}

// Holds every lookup of one address until released.
class GateResolver final : public ReverseResolver {
 public:
  bool NameOf(const TIpAddress& peer, std::string& name) override {
    const uint32_t address = peer.V4();
    if (address == kSlow) {
      // Tells the test that the lookup has begun. A promise can be fulfilled only once, so a
      // second lookup of kSlow on the same resolver would throw.
      entered.set_value();
      std::unique_lock<std::mutex> hold(lock_);
      // The predicate covers a Release that came before the wait as well as spurious wakeups. The
      // ten seconds keep a failing test from hanging.
      open_.wait_for(hold, std::chrono::seconds(10), [this] { return released_; });
    }
    name = "host" + std::to_string(address);
    return true;
  }
  void Release() {
    {
      // Setting the flag under the lock keeps a waiter from testing it, missing the notification
      // and then sleeping on. The gate stays open afterwards.
      std::lock_guard<std::mutex> hold(lock_);
      released_ = true;
    }
    open_.notify_all();
  }
  static constexpr uint32_t kSlow = 99;
  std::promise<void> entered;

 private:
  std::mutex lock_;
  std::condition_variable open_;
  bool released_ = false;
};

TEST(LookupCache, ASlowLookupDoesNotHoldTheCache) {
  GateResolver resolver;
  TOakDNS cache(resolver);
  EXPECT_EQ(cache.HostName(5), "host5");
  // The launch policy matters: a deferred call would not start until get(), and the wait for
  // entered below would time out.
  auto slow = std::async(std::launch::async, [&] { return cache.HostName(GateResolver::kSlow); });
  ASSERT_EQ(resolver.entered.get_future().wait_for(std::chrono::seconds(10)),
            std::future_status::ready);
  // While that lookup waits on the name service, other threads get answers.
  auto quick =
      std::async(std::launch::async, [&] { return cache.HostName(5) + cache.HostName(6); });
  // This wait comes before Release and is shorter than the ten seconds of the gate. A cache that
  // held its lock during the slow lookup would therefore fail here instead of being rescued by the
  // gate's timeout.
  EXPECT_EQ(quick.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  resolver.Release();
  EXPECT_EQ(quick.get(), "host5host6");
  EXPECT_EQ(slow.get(), "host99");
}

TEST(LookupCache, TheProcessWideCacheUsesTheResolverItIsGiven) {
  TableResolver resolver;
  resolver.Set(0x0A0B0C0D, "fake.example");
  LookupCache().SetResolver(resolver);
  EXPECT_EQ(LookupCache().HostName(0x0A0B0C0D), "fake.example");
  // The resolver is a local and the shared cache outlives it, so the cache must stop referring to
  // it before the test returns.
  LookupCache().SetResolver(SystemReverseResolver());
}

// Holds every lookup until released and counts the lookups per address.
class HeldResolver final : public ReverseResolver {
 public:
  bool NameOf(const TIpAddress& peer, std::string& name) override {
    const uint32_t address = peer.V4();
    std::unique_lock<std::mutex> hold(lock_);
    ++asked_[address];
    // One condition variable serves two kinds of waiters, the held lookups and WaitForLookups, so
    // each change has to wake them all.
    changed_.notify_all();
    changed_.wait_for(hold, std::chrono::seconds(10), [this] { return released_; });
    name = "host" + std::to_string(address);
    return true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      released_ = true;
    }
    changed_.notify_all();
  }
  // Waits until `count` lookups in all have begun.
  bool WaitForLookups(int count) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return Total() >= count; });
  }
  int Asked(uint32_t address) {
    std::lock_guard<std::mutex> hold(lock_);
    // Indexing adds a zero entry for an address that was not asked, which leaves the sum in Total
    // unchanged.
    return asked_[address];
  }

 private:
  // Takes no lock itself: the caller must hold lock_, as the predicate in WaitForLookups does.
  int Total() const {
    int n = 0;
    for (const auto& entry : asked_) n += entry.second;
    return n;
  }
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<uint32_t, int> asked_;
  bool released_ = false;
};

constexpr std::chrono::milliseconds kNoWait{0};
constexpr std::chrono::milliseconds kLongWait{10000};

TEST(BoundedLookup, AnAnswerWithinTheBoundIsTheNameAndIsCached) {
  TableResolver resolver;
  resolver.Set(1, "one.example");
  TOakDNS cache(resolver);
  EXPECT_EQ(cache.HostNameWithin(1, kLongWait), "one.example");
  EXPECT_EQ(cache.HostNameWithin(2, kLongWait), "");  // no name is a name too
  resolver.Set(1, "renamed.example");
  // With no time to wait, the name can only come from the cache, so the renamed entry does not
  // show.
  EXPECT_EQ(cache.HostNameWithin(1, kNoWait), "one.example");
  EXPECT_EQ(cache.HostName(2), "");
  EXPECT_EQ(cache.Count(), 2);
}

TEST(BoundedLookup, ASlowLookupGoesOnAndTheCacheLearnsTheName) {
  // Declared before the cache and so destroyed after it, because lookups still running at the end
  // use the resolver.
  HeldResolver resolver;
  TOakDNS cache(resolver);
  // nullopt means the name is not known yet, unlike the empty string, which is the cached answer
  // for an address without a name.
  EXPECT_EQ(cache.HostNameWithin(7, std::chrono::milliseconds(20)), std::nullopt);
  ASSERT_TRUE(resolver.WaitForLookups(1));
  // A second connection from the address waits for the same lookup.
  EXPECT_EQ(cache.HostNameWithin(7, kNoWait), std::nullopt);
  resolver.Release();
  EXPECT_EQ(cache.HostNameWithin(7, kLongWait), "host7");
  EXPECT_EQ(cache.HostName(7), "host7");
  EXPECT_EQ(resolver.Asked(7), 1);
  EXPECT_EQ(cache.Count(), 1);
}

TEST(BoundedLookup, BeyondTheRunningLimitNobodyIsAsked) {
  HeldResolver resolver;
  TOakDNS cache(resolver);
  for (uint32_t a = 1; a <= static_cast<uint32_t>(kMaxRunningLookups); ++a)
    EXPECT_EQ(cache.HostNameWithin(a, kNoWait), std::nullopt);
  ASSERT_TRUE(resolver.WaitForLookups(kMaxRunningLookups));
  const uint32_t extra = kMaxRunningLookups + 1;
  EXPECT_EQ(cache.HostNameWithin(extra, kLongWait), std::nullopt);  // at once, not after the wait
  EXPECT_EQ(resolver.Asked(extra), 0);
  resolver.Release();
  // Collecting every held answer first ensures those lookups have ended. The extra address then
  // gets its real name, so the earlier refusal was not cached as an empty one.
  for (uint32_t a = 1; a <= static_cast<uint32_t>(kMaxRunningLookups); ++a)
    EXPECT_EQ(cache.HostNameWithin(a, kLongWait), "host" + std::to_string(a));
  // Once those ended, the address is looked up as any other.
  EXPECT_EQ(cache.HostNameWithin(extra, kLongWait), "host" + std::to_string(extra));
}

TEST(BoundedLookup, TheCacheWaitsForItsLookupsWhenItEnds) {
  HeldResolver resolver;
  auto cache = std::make_unique<TOakDNS>(resolver);
  EXPECT_EQ(cache->HostNameWithin(3, kNoWait), std::nullopt);
  ASSERT_TRUE(resolver.WaitForLookups(1));
  // The destructor waits for the held lookup, which only Release lets go early. It runs on another
  // thread so that this one can call Release, whichever of the two comes first.
  auto ended = std::async(std::launch::async, [&] { cache.reset(); });
  resolver.Release();
  EXPECT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(PeerHostName, OffGivesTheDottedAddressWithoutAsking) {
  static HeldResolver resolver;  // the process-wide cache may use it until the end
  // Opened in advance, so the lookup below is counted but not held.
  resolver.Release();
  LookupCache().SetResolver(resolver);
  EXPECT_EQ(PeerHostName(0xC0A80114, false), "192.168.1.20");
  EXPECT_EQ(resolver.Asked(0xC0A80114), 0);
  EXPECT_EQ(PeerHostName(0xC0A80115, true), "host3232235797");
  LookupCache().SetResolver(SystemReverseResolver());
}

}  // namespace
}  // namespace hearth

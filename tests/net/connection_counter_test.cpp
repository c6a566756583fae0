/*
 * Checks that a counter keeps its total and its per-address counts in step through Add, Release
 * and Clear, and that its two limit questions compare those counts with a given limit. Every test
 * builds its own counter, so no counts carry over from one to the next. Addresses go in as 32-bit
 * IPv4 numbers or as parsed values, and an IPv6 address is counted together with its neighbours.
 */
#include "net/connection_counter.h"

#include <gtest/gtest.h>

#include "net/address_text.h"

namespace hearth {
namespace {

constexpr uint32_t kA = 0x0A000001;
constexpr uint32_t kB = 0x0A000002;

TEST(ConnectionCounter, LimitZeroAllowsEverything) {
  TOakConnectionCounter c;
  for (int i = 0; i < 100; ++i) c.Add(kA);
  EXPECT_TRUE(c.AllowsTotal(0));
  EXPECT_TRUE(c.AllowsAddress(kA, 0));
}

TEST(ConnectionCounter, MinusOneFromTheSettingsNeverRefuses) {
  TOakConnectionCounter c;
  for (int i = 0; i < 1000; ++i) c.Add(kA);
  // The conversion wraps modulo 2^32, so -1 becomes 4294967295, and 1000 counted connections stay
  // far below that.
  const uint32_t limit = static_cast<uint32_t>(int32_t{-1});
  EXPECT_EQ(limit, 4294967295u);
  EXPECT_TRUE(c.AllowsTotal(limit));
  EXPECT_TRUE(c.AllowsAddress(kA, limit));
}

TEST(ConnectionCounter, LimitsCompareCountsBelowTheLimit) {
  TOakConnectionCounter c;
  c.Add(kA);
  c.Add(kA);
  // With two counted, a limit of 2 refuses because 2 is not below 2, while 3 leaves room for one
  // more.
  EXPECT_FALSE(c.AllowsAddress(kA, 2));
  EXPECT_TRUE(c.AllowsAddress(kA, 3));
  EXPECT_TRUE(c.AllowsAddress(kB, 2));
  EXPECT_FALSE(c.AllowsTotal(2));
  EXPECT_TRUE(c.AllowsTotal(3));
}

TEST(ConnectionCounter, ReleaseRemovesTheEntryAtZero) {
  TOakConnectionCounter c;
  c.Add(kA);
  c.Add(kA);
  c.Add(kB);
  c.Release(kA);
  EXPECT_EQ(c.CountOf(kA), 1u);
  EXPECT_EQ(c.Total(), 2u);
  c.Release(kA);
  EXPECT_EQ(c.CountOf(kA), 0u);
  EXPECT_EQ(c.Total(), 1u);
  c.Clear();
  EXPECT_EQ(c.Total(), 0u);
  EXPECT_EQ(c.CountOf(kB), 0u);
}

TEST(ConnectionCounter, ReleaseOfAnUnknownAddressChangesNothing) {
  TOakConnectionCounter c;
  c.Release(kA);  // nothing counted at all: Total must not wrap
  EXPECT_EQ(c.Total(), 0u);
  EXPECT_TRUE(c.AllowsTotal(1));
  c.Add(kB);
  c.Release(kA);
  EXPECT_EQ(c.Total(), 1u);
  EXPECT_EQ(c.CountOf(kB), 1u);
}

TEST(ConnectionCounter, AnIPv6PeerCountsByItsSlash64) {
  TIpAddress a;
  TIpAddress b;
  TIpAddress other;
  ASSERT_TRUE(ParseIpAddress("2001:db8:1:2::1", a));
  ASSERT_TRUE(ParseIpAddress("2001:db8:1:2:ffff::9", b));
  ASSERT_TRUE(ParseIpAddress("2001:db8:1:3::1", other));
  TOakConnectionCounter counter;
  counter.Add(a);
  EXPECT_EQ(counter.CountOf(b), 1u);
  EXPECT_FALSE(counter.AllowsAddress(b, 1));
  EXPECT_TRUE(counter.AllowsAddress(other, 1));
  // Only a was added; releasing b takes that count back, since both lie in 2001:db8:1:2::/64.
  counter.Release(b);
  EXPECT_EQ(counter.Total(), 0u);
  EXPECT_EQ(counter.CountOf(a), 0u);
}

}  // namespace
}  // namespace hearth

#include "platform/random.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace hearth {
namespace {

TEST(RandomBelow, EmptyRangeGivesNothing) { EXPECT_FALSE(RandomBelow(0).has_value()); }

TEST(RandomBelow, StaysInRangeAndReachesEveryValue) {
  std::set<uint32_t> seen;
  for (int i = 0; i < 2600; ++i) {
    const auto v = RandomBelow(26);
    ASSERT_TRUE(v.has_value());
    ASSERT_LT(*v, 26u);
    seen.insert(*v);
  }
  EXPECT_EQ(seen.size(), 26u);  // missing one by chance: about 1e-42
  for (uint32_t bound : {1u, 0x80000001u, 0xFFFFFFFFu}) {
    for (int i = 0; i < 200; ++i) {
      const auto v = RandomBelow(bound);
      ASSERT_TRUE(v.has_value());
      ASSERT_LT(*v, bound);
    }
  }
}

TEST(RandomBytes, FillsWithFreshBytes) {
  std::array<unsigned char, 32> a{}, b{};
  ASSERT_TRUE(RandomBytes(a));
  ASSERT_TRUE(RandomBytes(b));
  EXPECT_NE(a, b);
  EXPECT_TRUE(RandomBytes(std::span<unsigned char>()));
}

}  // namespace
}  // namespace hearth

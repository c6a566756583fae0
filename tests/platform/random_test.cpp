/*
 * Checks the bounded random draws and the raw byte source. The range tests run the same checks on
 * both bounded draws through a table of function pointers, and the name in each entry tells a
 * failure which draw broke. The thread and byte tests instead take two independent results and
 * expect them to differ.
 */
#include "platform/random.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace hearth {
namespace {

// Both draws keep the same promises: the kernel's, and the per-thread one
// for names.
struct Draw {
  const char* name;
  std::optional<uint32_t> (*below)(uint32_t);
};
constexpr std::array<Draw, 2> kDraws = {
    {{"RandomBelow", RandomBelow}, {"NameRandomBelow", NameRandomBelow}}};

TEST(RandomBelow, EmptyRangeGivesNothing) {
  for (const Draw& draw : kDraws) EXPECT_FALSE(draw.below(0).has_value()) << draw.name;
}

TEST(RandomBelow, StaysInRangeAndReachesEveryValue) {
  for (const Draw& draw : kDraws) {
    SCOPED_TRACE(draw.name);
    std::set<uint32_t> seen;
    for (int i = 0; i < 2600; ++i) {
      const auto v = draw.below(26);
      ASSERT_TRUE(v.has_value());
      ASSERT_LT(*v, 26u);
      seen.insert(*v);
    }
    EXPECT_EQ(seen.size(), 26u);  // missing one by chance: about 1e-42
    // Bound 1 leaves 0 as the one legal value. 0x80000001 fits into 2^32 only once and leaves
    // 0x7FFFFFFF raw values over, the hard case for an even draw.
    for (uint32_t bound : {1u, 0x80000001u, 0xFFFFFFFFu}) {
      for (int i = 0; i < 200; ++i) {
        const auto v = draw.below(bound);
        ASSERT_TRUE(v.has_value());
        ASSERT_LT(*v, bound);
      }
    }
  }
}

TEST(NameRandomBelow, ThreadsDrawTheirOwnSequences) {
  auto draw_some = [] {
    std::vector<uint32_t> values;
    // A failed draw counts as 0, so two threads whose draws all fail give equal vectors and fail
    // the test.
    for (int i = 0; i < 8; ++i) values.push_back(NameRandomBelow(0xFFFFFFFFu).value_or(0));
    return values;
  };
  std::vector<uint32_t> a, b;
  std::thread first([&] { a = draw_some(); });
  std::thread second([&] { b = draw_some(); });
  first.join();
  second.join();
  EXPECT_NE(a, b);  // the same seed twice: about 2^-64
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

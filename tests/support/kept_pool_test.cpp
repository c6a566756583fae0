/*
 * Checks that a bounded pool hands returned objects out again with their buffers intact, and holds
 * on to no more than its bound, also under several threads.
 */
#include "support/kept_pool.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace hearth {
namespace {

TEST(KeptPool, HandsBackWhatWasGivenAndKeepsNoMoreThanItsBound) {
  TKeptPool<std::vector<int>> pool(2);
  auto a = pool.Take();
  // Gives the vector a buffer whose address identifies it later.
  a->reserve(1000);
  const int* room = a->data();
  pool.Give(std::move(a));
  auto again = pool.Take();
  EXPECT_EQ(again->data(), room);  // the kept one, its room kept
  EXPECT_EQ(pool.Waiting(), 0u);

  std::vector<std::unique_ptr<std::vector<int>>> taken;
  // All five are out together, so giving them back exceeds the bound of 2.
  for (int i = 0; i < 5; ++i) taken.push_back(pool.Take());
  for (auto& t : taken) pool.Give(std::move(t));
  EXPECT_EQ(pool.Waiting(), 2u);
  pool.Give(nullptr);
  EXPECT_EQ(pool.Waiting(), 2u);
}

TEST(KeptPool, ThreadsTakingAndGivingAtOnceStayWithinTheBound) {
  TKeptPool<std::vector<int>> pool(3);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&pool] {
      for (int i = 0; i < 500; ++i) {
        auto v = pool.Take();
        v->push_back(i);
        pool.Give(std::move(v));
      }
    });
  }
  // The count is final only once every thread has joined.
  for (auto& t : threads) t.join();
  EXPECT_LE(pool.Waiting(), 3u);
}

}  // namespace
}  // namespace hearth

/*
 * Checks that TBlockLender hands out no more than its fixed count of equal-sized blocks and uses
 * returned ones again. Borrow() gives a TLoan that tests false once every block is out. A loan
 * gives its block back through Return(), when another loan is assigned over it, or when it ends.
 */
#include "support/block_lender.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

namespace hearth {
namespace {

TEST(BlockLender, LendsAtMostItsCountAndLendsAReturnedBlockAgain) {
  TBlockLender lender(2, 4096);
  TBlockLender::TLoan a = lender.Borrow();
  TBlockLender::TLoan b = lender.Borrow();
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_NE(a.Data(), b.Data());
  EXPECT_FALSE(lender.Borrow());  // all out: none, and no third is made
  EXPECT_EQ(lender.Made(), 2u);

  char* const first = a.Data();
  a.Return();
  EXPECT_FALSE(a);
  TBlockLender::TLoan again = lender.Borrow();
  EXPECT_EQ(again.Data(), first);  // the kept one
  // A loan that moves or ends gives its block back once.
  TBlockLender::TLoan moved = std::move(again);
  EXPECT_FALSE(again);
  moved = TBlockLender::TLoan();
  b = TBlockLender::TLoan();
  EXPECT_TRUE(lender.Borrow());
  EXPECT_EQ(lender.Made(), 2u);
}

TEST(BlockLender, ThreadsBorrowingAtOnceNeverShareABlockOrPassTheCount) {
  TBlockLender lender(3, 64);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&lender, t] {
      for (int i = 0; i < 2000; ++i) {
        TBlockLender::TLoan loan = lender.Borrow();
        if (!loan) continue;
        for (int k = 0; k < 64; ++k) loan.Data()[k] = static_cast<char>(t);
        // Another thread holding the same block could write its own t between the two loops, so a
        // changed byte reveals a shared block.
        for (int k = 0; k < 64; ++k) ASSERT_EQ(loan.Data()[k], static_cast<char>(t));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_LE(lender.Made(), 3u);
}

}  // namespace
}  // namespace hearth

#pragma once
// TBlockLender: a fixed number of large byte blocks shared by all threads
// and lent for one stretch of work at a time. A block is made when it is
// first lent and kept for the next borrower; when every block is out, a
// borrower gets none and does with a buffer of its own. So the memory of the
// blocks is bounded by their count, however many threads ask.
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace hearth {

class TBlockLender {
 public:
  // One lent block, given back when this ends.
  class TLoan {
   public:
    TLoan() = default;
    TLoan(TLoan&& other) noexcept;
    TLoan& operator=(TLoan&& other) noexcept;
    TLoan(const TLoan&) = delete;
    TLoan& operator=(const TLoan&) = delete;
    ~TLoan() { Return(); }

    explicit operator bool() const { return block_ != nullptr; }
    char* Data() const { return block_.get(); }
    // Gives the block back now; the loan is then empty.
    void Return();

   private:
    friend class TBlockLender;
    TLoan(TBlockLender* lender, std::unique_ptr<char[]> block)
        : lender_(lender), block_(std::move(block)) {}

    TBlockLender* lender_ = nullptr;
    std::unique_ptr<char[]> block_;
  };

  TBlockLender(size_t count, size_t block_bytes) : count_(count), block_bytes_(block_bytes) {}
  TBlockLender(const TBlockLender&) = delete;
  TBlockLender& operator=(const TBlockLender&) = delete;

  size_t BlockBytes() const { return block_bytes_; }
  // A block, or an empty loan when all `count` are out (never waits).
  TLoan Borrow();
  // Blocks made so far (lent or waiting).
  size_t Made() const;

 private:
  void Give(std::unique_ptr<char[]> block);

  const size_t count_;
  const size_t block_bytes_;
  mutable std::mutex lock_;
  size_t made_ = 0;
  std::vector<std::unique_ptr<char[]>> waiting_;
};

}  // namespace hearth

/*
 * Hands out blocks and takes them back: Borrow passes on a waiting block or makes a new one, and a
 * loan's Return sends it through Give to the waiting list. One lock guards that list and the count
 * made. Loans point back at their lender, so it must outlive them.
 */
#include "support/block_lender.h"

#include <utility>

namespace hearth {

TBlockLender::TLoan::TLoan(TLoan&& other) noexcept
    : lender_(other.lender_), block_(std::move(other.block_)) {
  other.lender_ = nullptr;
}

TBlockLender::TLoan& TBlockLender::TLoan::operator=(TLoan&& other) noexcept {
  if (this != &other) {
    // Without this the old block would be freed while still counted in made_, and could never be
    // lent again.
    Return();
    lender_ = other.lender_;
    block_ = std::move(other.block_);
    other.lender_ = nullptr;
  }
  return *this;
}

void TBlockLender::TLoan::Return() {
  if (block_ != nullptr && lender_ != nullptr) lender_->Give(std::move(block_));
  block_.reset();
  lender_ = nullptr;
}

TBlockLender::TLoan TBlockLender::Borrow() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!waiting_.empty()) {
      std::unique_ptr<char[]> block = std::move(waiting_.back());
      waiting_.pop_back();
      return TLoan(this, std::move(block));
    }
    if (made_ >= count_) return TLoan();
    ++made_;
  }
  // Made outside the lock; its bytes are not cleared (each use writes what
  // it reads).
  return TLoan(this, std::make_unique_for_overwrite<char[]>(block_bytes_));
}

size_t TBlockLender::Made() const {
  std::lock_guard<std::mutex> hold(lock_);
  return made_;
}

void TBlockLender::Give(std::unique_ptr<char[]> block) {
  std::lock_guard<std::mutex> hold(lock_);
  waiting_.push_back(std::move(block));
}

}  // namespace hearth

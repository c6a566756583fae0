#pragma once
// TKeptPool: a few objects kept between the uses that need them, shared by
// all threads. Take() hands one out (a kept one when there is one, else a
// new one); Give() takes it back and keeps it while fewer than `kept` wait,
// so the memory held between uses is bounded by `kept` objects, however many
// threads took one at the same time.
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace hearth {

template <typename T>
class TKeptPool {
 public:
  explicit TKeptPool(size_t kept) : kept_(kept) {}
  TKeptPool(const TKeptPool&) = delete;
  TKeptPool& operator=(const TKeptPool&) = delete;

  std::unique_ptr<T> Take() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!waiting_.empty()) {
        std::unique_ptr<T> object = std::move(waiting_.back());
        waiting_.pop_back();
        return object;
      }
    }
    return std::make_unique<T>();
  }

  // `object` is kept, or destroyed (outside the lock) when enough wait.
  void Give(std::unique_ptr<T> object) {
    if (object == nullptr) return;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (waiting_.size() < kept_) {
        waiting_.push_back(std::move(object));
        return;
      }
    }
  }

  size_t Waiting() const {
    std::lock_guard<std::mutex> hold(lock_);
    return waiting_.size();
  }

 private:
  const size_t kept_;
  mutable std::mutex lock_;
  std::vector<std::unique_ptr<T>> waiting_;
};

}  // namespace hearth

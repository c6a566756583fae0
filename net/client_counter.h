#pragma once
// The per-address counts of clients that a trusted proxy speaks for. Their
// connections come from the proxy, so the accept can't count them by their
// own address; the connection threads do, once the request says who the
// client is. Safe from any thread.
#include <cstdint>
#include <mutex>

#include "net/connection_counter.h"

namespace hearth {

class TSharedAddressCounter {
 public:
  // Counts one connection of `address` unless it holds `limit` already (0:
  // no limit; a negative setting reads as a huge unsigned one). False: over
  // the limit, nothing counted.
  bool TryAdd(const TIpAddress& address, uint32_t limit);
  void Release(const TIpAddress& address);
  uint32_t CountOf(const TIpAddress& address) const;

 private:
  mutable std::mutex lock_;
  TOakConnectionCounter counter_;
};

// One counted connection of a client, released when it ends.
class TCountedClient {
 public:
  TCountedClient() = default;
  TCountedClient(TSharedAddressCounter& counter, const TIpAddress& address) : counter_(&counter), address_(address) {}
  ~TCountedClient() {
    if (counter_ != nullptr) counter_->Release(address_);
  }
  TCountedClient(TCountedClient&& other) noexcept : counter_(other.counter_), address_(other.address_) {
    other.counter_ = nullptr;
  }
  TCountedClient& operator=(TCountedClient&& other) noexcept {
    if (this != &other) {
      if (counter_ != nullptr) counter_->Release(address_);
      counter_ = other.counter_;
      address_ = other.address_;
      other.counter_ = nullptr;
    }
    return *this;
  }

 private:
  TSharedAddressCounter* counter_ = nullptr;
  TIpAddress address_;
};

}  // namespace hearth

#include "net/short_look.h"

namespace hearth {

ShortLook::ShortLook(std::chrono::microseconds span)
    : last_(std::chrono::steady_clock::now()), end_(last_ + span) {}

bool ShortLook::Next() {
  if (!open_) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_ >= kPreemptedGap || now >= end_) open_ = false;
  last_ = now;
  return open_;
}

}  // namespace hearth

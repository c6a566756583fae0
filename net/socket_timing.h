#pragma once
// Process-wide timing of every socket loop of both servers.
#include <atomic>
#include <cstdint>

namespace hearth {

// The length of one polling pass, in ms: a loop with a pass limit may wait
// this long per pass it has left, in one readiness wait that ends as soon as
// bytes can move, and counts the passes by the time it waited. Loaded from
// the settings; 1 at start.
inline constexpr int32_t kDefaultSocketRetryWait = 1;
inline std::atomic<int32_t> SocketRetryWait{kDefaultSocketRetryWait};

// A pass wait of 0 ms counts as this long, so that a loop without a pause
// never spins and its pass limit still lasts a while.
inline constexpr int32_t kZeroWaitPassMillis = 1;

// A loop without a pass limit (ReadFully, WriteFully, ReadUntil without a
// limit, Connect) fails the socket when no byte has moved for this long, so a
// peer that stays connected but silent can't hold its thread forever.
inline constexpr int32_t kSocketStallMillis = 60000;
// The bound in effect; tests shorten it.
inline std::atomic<int32_t> SocketStallMillis{kSocketStallMillis};

}  // namespace hearth

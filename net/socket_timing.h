#pragma once
// Process-wide timing of every socket loop of both servers.
#include <atomic>
#include <cstdint>

namespace hearth {

// The pause between polling passes, in ms: each pass waits at most this long
// for the socket to become ready. Loaded from the settings; 1 at start.
inline constexpr int32_t kDefaultSocketRetryWait = 1;
inline std::atomic<int32_t> SocketRetryWait{kDefaultSocketRetryWait};

// A pass asked to wait 0 ms still waits for readiness this long, so that a
// loop without a pause never spins.
inline constexpr int32_t kZeroWaitPassMillis = 1;

// A loop without a pass limit (ReadFully, WriteFully, ReadUntil without a
// limit, Connect) fails the socket when no byte has moved for this long, so a
// peer that stays connected but silent can't hold its thread forever.
inline constexpr int32_t kSocketStallMillis = 60000;
// The bound in effect; tests shorten it.
inline std::atomic<int32_t> SocketStallMillis{kSocketStallMillis};

}  // namespace hearth

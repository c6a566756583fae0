#pragma once
// Starting a thread with a stack of a chosen size, which std::thread can't.
#include <cstddef>
#include <functional>

namespace hearth {

// Starts a detached thread that runs `body` on a stack of `stack_bytes`
// (raised to the system's least when smaller). False when no thread could be
// started; `body` has then not run.
bool StartDetachedThread(std::function<void()> body, size_t stack_bytes);

}  // namespace hearth

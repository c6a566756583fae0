#pragma once
// The login delay as both servers apply it to one login attempt: the attempt
// is recorded in the process-wide table, the first slowed attempt of an
// episode is logged (a debug line with the address and the count, never a
// password), and the answer then waits its delay in a kernel wait that the
// server's stop ends.
#include <cstdint>
#include <string_view>

#include "net/login_delay.h"
#include "net/oak_server.h"
#include "support/access_log.h"

namespace hearth {

// Records the attempt of `address` and waits what its answer must wait.
// Returns the milliseconds waited for.
int32_t PaceLogin(const TOakServer& server, const THearthLog& log, std::string_view address, bool success,
                  TLoginDelay::TLimits limits);

// The debug text of a newly slowed address (Shift_JIS).
std::string SlowedLoginText(std::string_view address, int32_t failures);

// Waits `millis` ms, or less when the server stops first, without using the CPU.
void WaitUnlessStopping(const TOakServer& server, int32_t millis);

}  // namespace hearth

#pragma once
// Reason phrases of the HTTP status codes the system knows.
#include <string>

namespace hearth {

// The phrase for a status code ("Partial Content" for 206); empty for a code
// that has none (416 among them).
std::string StatusReason(int code);

}  // namespace hearth

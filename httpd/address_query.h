#pragma once
// The exchange of the server address check with its endpoint: connect, send
// the request, read the answer's header block and the start of its body, and
// find the answer line. Everything happens within one total deadline, and the
// exchange ends as soon as its caller withdraws.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "httpd/address_answer.h"

namespace hearth {

// The longest the whole exchange may take, lookup of a dotted address,
// connect, request and answer together.
inline constexpr int32_t kAddressCheckDeadlineMillis = 10000;

// Asks `host`:`port` for the server's address. Nothing when the host does
// not resolve, the connection fails, the deadline passes, `withdrawn` turns
// true, or no answer line came within the first kCheckBodyBytes of the body.
// A name lookup is the system resolver's and is not cut by the deadline.
std::optional<TCheckAnswer> QueryServerAddress(const std::string& host, int32_t port,
                                               const std::atomic<bool>& withdrawn,
                                               int32_t deadline_ms = kAddressCheckDeadlineMillis);

}  // namespace hearth

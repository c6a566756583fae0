#pragma once
// Whether a request was sent by a page of another site. Browsers resend
// cached Basic credentials with any request, also one that a page of another
// site (or a sandboxed page, whose origin is "null") makes, so a request
// that changes settings must come from the server's own pages.
#include <optional>

#include "http/oak_headers.h"

namespace hearth {

// True when "Origin" or "Referer" is present and names another origin than
// "http://" or "https://" (a TLS proxy in front) + the request's "Host" (an
// "Origin" of "null" included, and any of them when "Host" is missing), or
// "Sec-Fetch-Site" is present and is neither "same-origin" nor "none". A
// request with none of these fields (a script, curl) is not cross-site.
// `tls`, when known (a request over the TLS listener, or a trusted proxy
// said whether its client's side is TLS), picks the one scheme of the
// server's own pages: "https://" or "http://".
bool IsCrossSiteRequest(const TOakHeaders& request_headers, std::optional<bool> tls = std::nullopt);

}  // namespace hearth

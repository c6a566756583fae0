#pragma once
// The plain port's answer while TlsRedirect is on: every request is sent to
// the same path on the HTTPS port, so no password is ever sent in the clear.
#include <cstdint>
#include <string>
#include <string_view>

#include "httpd/request_context.h"

namespace hearth {

// "https://" + host + ":" + port + the request target. The host is the
// "Host" field's without its port when it is a plain name or address (else
// `local_address` as dotted text); a target that does not start with "/"
// becomes "/", and its bytes outside the printable ASCII range are
// percent-encoded, so the field can hold nothing but a URL.
std::string TlsRedirectLocation(std::string_view host_field, bool has_host,
                                uint32_t local_address, uint16_t port,
                                std::string_view request_line);

// Answers 301 with that "Location". The request's credentials are never
// read.
void AnswerTlsRedirect(RequestContext& rc, uint16_t port);

}  // namespace hearth

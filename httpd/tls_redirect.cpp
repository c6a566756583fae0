#include "httpd/tls_redirect.h"

#include <cstdio>

#include "httpd/response.h"
#include "net/address_text.h"

namespace hearth {

namespace {

constexpr int kMovedPermanently = 301;

bool IsNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-';
}

// The host of a "Host" value without its port; empty when it is not a
// plain name, an IPv4 address or a bracketed IPv6 address.
std::string HostOf(std::string_view field) {
  if (!field.empty() && field.front() == '[') {
    const size_t close = field.find(']');
    if (close == std::string_view::npos) return {};
    for (char c : field.substr(1, close - 1)) {
      if (!(IsNameByte(c) || c == ':') || c == '-') return {};
    }
    return std::string(field.substr(0, close + 1));
  }
  field = field.substr(0, field.find(':'));
  for (char c : field) {
    if (!IsNameByte(c)) return {};
  }
  return std::string(field);
}

// The target of a request line: the bytes between its first two blanks.
std::string_view TargetOf(std::string_view line) {
  const size_t first = line.find(' ');
  if (first == std::string_view::npos) return {};
  const size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return {};
  return line.substr(first + 1, second - first - 1);
}

}  // namespace

std::string TlsRedirectLocation(std::string_view host_field, bool has_host,
                                uint32_t local_address, uint16_t port,
                                std::string_view request_line) {
  std::string host = has_host ? HostOf(host_field) : std::string();
  if (host.empty()) host = AddressToText(local_address);
  std::string location = "https://" + host + ":" + std::to_string(port);
  const std::string_view target = TargetOf(request_line);
  if (target.empty() || target.front() != '/') return location + "/";
  for (char c : target) {
    const auto b = static_cast<unsigned char>(c);
    if (b > 0x20 && b < 0x7F) {
      location += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", b);
      location += escaped;
    }
  }
  return location;
}

void AnswerTlsRedirect(RequestContext& rc, uint16_t port) {
  const bool has_host = rc.RequestHeaders.IndexOfName("Host") >= 0;
  rc.ResponseHeaders.Add("Location",
                         TlsRedirectLocation(rc.RequestHeaders.GetValue("Host"), has_host,
                                             rc.Socket.LocalAddress(), port, rc.RequestLine));
  SendErrorPage(rc, kMovedPermanently);
}

}  // namespace hearth

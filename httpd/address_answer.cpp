#include "httpd/address_answer.h"

#include <cstdint>

#include "http/oak_uri.h"
#include "net/address_text.h"
#include "support/text_utils.h"

namespace hearth {
namespace {

// Limits of a host name (RFC 1035): the whole name and one label.
constexpr size_t kMaxHostBytes = 253;
constexpr size_t kMaxLabelBytes = 63;
constexpr int32_t kMaxPort = 65535;
constexpr size_t kMaxPortDigits = 5;

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Labels of letters, digits and "-" (not at a label's ends), cut at ".".
bool IsHostName(std::string_view host) {
  if (host.empty() || host.size() > kMaxHostBytes) return false;
  size_t start = 0;
  for (;;) {
    size_t dot = host.find('.', start);
    // For the last label `dot` is npos, and substr then takes everything to the end. A final dot,
    // as in "a.", leaves an empty label and is refused.
    std::string_view label = host.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty() || label.size() > kMaxLabelBytes) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!IsAsciiAlnum(c) && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool IsPort(std::string_view digits) {
  // The limit on digits also keeps the sum at 99999 or less, well within int32_t. Leading zeros
  // use up digits: "00080" passes as 80, "000080" doesn't.
  if (digits.empty() || digits.size() > kMaxPortDigits) return false;
  int32_t port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + (c - '0');
  }
  return port >= 1 && port <= kMaxPort;
}

// Bytes 0 to 32 taken off both ends.
std::string_view TrimControls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string BuildAddressCheckRequest(std::string_view host) {
  std::string request = "GET /~wren/cgi4app/hearth/hearth.cgi?";
  // The version text contains blanks, and a raw blank would end the request target early.
  request += UrlEncode(kCheckVersionText);
  request += " HTTP/1.1\r\n";
  request += "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0) Opera 7.23  [ja]\r\n";
  request += "Host: ";
  request += host;
  request += "\r\n";
  request +=
      "Accept: text/html, application/xml;q=0.9, application/xhtml+xml;q=0.9, image/png, "
      "image/jpeg, image/gif, image/x-xbitmap, */*;q=0.1\r\n";
  request += "Accept-Language: ja, en\r\n";
  request += "Accept-Charset: shift_jis, utf-8, utf-16, iso-8859-1;q=0.6, *;q=0.1\r\n";
  request += "Accept-Encoding: deflate, gzip, x-gzip, identity, *;q=0\r\n";
  request += "Cache-Control: no-cache\r\n";
  request += "Connection: Keep-Alive, TE\r\n";
  request += "TE: deflate, gzip, chunked, identity, trailers\r\n";
  request += "\r\n";
  return request;
}

std::optional<TCheckAnswer> FindAnswerLine(std::string_view body) {
  std::string rest(body);
  while (!rest.empty()) {
    // After CR LF the LF stays at the head of the next piece, where trimming removes it:
    // "a\r\nh\tb" skips "a" and yields "h" and "b".
    std::string piece(TrimControls(CutToken('\r', rest)));
    std::string first = CutField(piece);
    std::string second = CutField(piece);
    if (!second.empty()) return TCheckAnswer{std::move(first), std::move(second)};
  }
  return std::nullopt;
}

bool IsAcceptableServerAddress(std::string_view text) {
  std::string_view host = text;
  const size_t colon = text.find(':');
  // Everything after the first colon must be a port, so a text with a second colon, such as "::1",
  // is refused.
  if (colon != std::string_view::npos) {
    if (!IsPort(text.substr(colon + 1))) return false;
    host = text.substr(0, colon);
  }
  uint32_t address = 0;
  if (ParseDottedAddress(host, address)) return true;
  // All digits and dots, yet no address (999.1.1.1, 1.2.3): no host name either.
  if (host.find_first_not_of("0123456789.") == std::string_view::npos) return false;
  return IsHostName(host);
}

std::optional<std::string> StandardServerAddress(std::string_view text) {
  std::string_view host = text;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':' || !IsPort(rest.substr(1))) return std::nullopt;
      port = rest;
    }
  } else if (text.find(':') == text.rfind(':')) {
    // One colon at most: a host name or IPv4 address, with its port.
    if (!IsAcceptableServerAddress(text)) return std::nullopt;
    return std::string(text);
  }
  TIpAddress address;
  if (!ParseIpAddress(host, address) || !address.IsV6()) return std::nullopt;
  return "[" + AddressToText(address) + "]" + std::string(port);
}

bool HasOwnPort(std::string_view address) {
  const size_t colon = address.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == address.size()) return false;
  return address.find_first_not_of("0123456789", colon + 1) == std::string_view::npos;
}

}  // namespace hearth

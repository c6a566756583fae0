#pragma once
// The texts of the server address check: the request it sends, the answer
// line it looks for in the body, and which answers it takes. Pure functions.
#include <optional>
#include <string>
#include <string_view>

namespace hearth {

// The version text the check sends, percent-encoded, as its query.
inline constexpr std::string_view kCheckVersionText = "20070912  Moonstone 3";
// Most bytes of the answer's header block and of its body that are read.
inline constexpr int32_t kCheckHeaderBytes = 1000;
inline constexpr int32_t kCheckBodyBytes = 100;

// The whole request to `host`, header block included.
std::string BuildAddressCheckRequest(std::string_view host);

// The two fields of the answer line: the first line of `body` (lines cut at
// CR, each trimmed of bytes 0 to 32 at both ends, cut at TAB) whose second
// field is not empty; nothing when there is none.
struct TCheckAnswer {
  std::string Address;
  std::string Second;
};
std::optional<TCheckAnswer> FindAnswerLine(std::string_view body);

// True when `text` may become the host part of the server's base URL: a host
// name (labels of letters, digits and "-", cut at ".") or a dotted IPv4
// address, with an optional ":" and port 1 to 65535. Anything else (blanks,
// control bytes, "/", "@", bytes above 0x7F, an empty text) is refused.
bool IsAcceptableServerAddress(std::string_view text);

// The answer as the host part of the base URL: an acceptable host name or
// IPv4 address (above) as it stands; an IPv6 address, bare or in brackets
// with an optional ":" and port, in brackets in its standard text (RFC
// 5952), "[2001:db8::1]:8080". Nothing for any other text.
std::optional<std::string> StandardServerAddress(std::string_view text);

// True when the server address ends with a port of its own (":" and
// digits, as an answer «example.org:8080» does): the base URL then adds none.
bool HasOwnPort(std::string_view address);

}  // namespace hearth

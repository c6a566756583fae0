#include "httpd/cross_site.h"

#include <optional>
#include <string>
#include <string_view>

#include "http/text_utils.h"

namespace hearth {
namespace {

// The schemes of the server's own pages: plain, or through a TLS proxy in
// front of it, each with the port it leaves out.
struct TScheme {
  std::string_view Prefix;
  std::string_view DefaultPortSuffix;
  bool Tls;
};
constexpr TScheme kSchemes[] = {{"http://", ":80", false}, {"https://", ":443", true}};

// "host[:port]" lower-cased, without `default_port`; nothing when it is
// empty or holds user information, a blank or a control byte.
std::optional<std::string> NormalAuthority(std::string_view authority,
                                           std::string_view default_port) {
  if (authority.empty()) return std::nullopt;
  std::string out;
  for (char c : authority) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F || c == '@') return std::nullopt;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (out.size() > default_port.size() &&
      out.compare(out.size() - default_port.size(), default_port.size(), default_port) == 0) {
    out.resize(out.size() - default_port.size());
  }
  return out;
}

// A field that names a page: present and not of the server's own origin,
// which is "http://" or "https://" followed by the request's "Host". Any
// other scheme ("null" included), and any page when "Host" is missing or
// unreadable, is another site.
bool NamesOtherSite(const TOakHeaders& headers, std::string_view field, std::optional<bool> tls) {
  if (headers.IndexOfName(field) < 0) return false;
  if (headers.IndexOfName("Host") < 0) return true;
  const std::string host = headers.GetValue("Host");
  const std::string value = headers.GetValue(field);
  std::string_view url = value;
  for (const TScheme& scheme : kSchemes) {
    if (tls && *tls != scheme.Tls) continue;  // the one scheme the proxy named
    if (url.size() < scheme.Prefix.size() ||
        !EqualsIgnoreCase(url.substr(0, scheme.Prefix.size()), scheme.Prefix)) {
      continue;
    }
    url.remove_prefix(scheme.Prefix.size());
    const std::optional<std::string> named =
        NormalAuthority(url.substr(0, url.find_first_of("/?#")), scheme.DefaultPortSuffix);
    const std::optional<std::string> own = NormalAuthority(host, scheme.DefaultPortSuffix);
    return !own || !named || *named != *own;
  }
  return true;
}

}  // namespace

bool IsCrossSiteRequest(const TOakHeaders& request_headers, std::optional<bool> tls) {
  if (NamesOtherSite(request_headers, "Origin", tls)) return true;
  if (NamesOtherSite(request_headers, "Referer", tls)) return true;
  if (request_headers.IndexOfName("Sec-Fetch-Site") >= 0) {
    const std::string site = request_headers.GetValue("Sec-Fetch-Site");
    if (!EqualsIgnoreCase(site, "same-origin") && !EqualsIgnoreCase(site, "none")) return true;
  }
  return false;
}

}  // namespace hearth

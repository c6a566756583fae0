#include "httpd/cross_site.h"

#include <optional>
#include <string>
#include <string_view>

#include "http/text_utils.h"

namespace hearth {
namespace {

constexpr std::string_view kHttpScheme = "http://";
constexpr std::string_view kHttpsScheme = "https://";
constexpr std::string_view kDefaultPortSuffix = ":80";

// "host[:port]" lower-cased, without the default port; nothing when it is
// empty or holds user information, a blank or a control byte.
std::optional<std::string> NormalAuthority(std::string_view authority) {
  if (authority.empty()) return std::nullopt;
  std::string out;
  for (char c : authority) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F || c == '@') return std::nullopt;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (out.size() > kDefaultPortSuffix.size() &&
      out.compare(out.size() - kDefaultPortSuffix.size(), kDefaultPortSuffix.size(),
                  kDefaultPortSuffix) == 0) {
    out.resize(out.size() - kDefaultPortSuffix.size());
  }
  return out;
}

// The authority of an http or https URL or origin; nothing for another
// scheme ("null" included) or an authority NormalAuthority refuses.
std::optional<std::string> HttpAuthority(std::string_view url) {
  if (url.size() >= kHttpsScheme.size() &&
      EqualsIgnoreCase(url.substr(0, kHttpsScheme.size()), kHttpsScheme)) {
    url.remove_prefix(kHttpsScheme.size());
  } else if (url.size() >= kHttpScheme.size() &&
             EqualsIgnoreCase(url.substr(0, kHttpScheme.size()), kHttpScheme)) {
    url.remove_prefix(kHttpScheme.size());
  } else {
    return std::nullopt;
  }
  return NormalAuthority(url.substr(0, url.find_first_of("/?#")));
}

// A field that names a page: present and not of the server's own origin.
bool NamesOtherSite(const TOakHeaders& headers, std::string_view field,
                    const std::optional<std::string>& own) {
  if (headers.IndexOfName(field) < 0) return false;
  const std::optional<std::string> named = HttpAuthority(headers.GetValue(field));
  return !own || !named || *named != *own;
}

}  // namespace

bool IsCrossSiteRequest(const TOakHeaders& request_headers) {
  std::optional<std::string> own;
  if (request_headers.IndexOfName("Host") >= 0)
    own = NormalAuthority(request_headers.GetValue("Host"));
  if (NamesOtherSite(request_headers, "Origin", own)) return true;
  if (NamesOtherSite(request_headers, "Referer", own)) return true;
  if (request_headers.IndexOfName("Sec-Fetch-Site") >= 0) {
    const std::string site = request_headers.GetValue("Sec-Fetch-Site");
    if (!EqualsIgnoreCase(site, "same-origin") && !EqualsIgnoreCase(site, "none")) return true;
  }
  return false;
}

}  // namespace hearth

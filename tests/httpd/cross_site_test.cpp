#include "httpd/cross_site.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace hearth {
namespace {

struct CrossSiteCase {
  // Printed when a check fails, since all cases run within one test.
  const char* what;
  std::vector<std::pair<std::string, std::string>> fields;
  bool cross;
};

TEST(CrossSiteTest, OriginRefererAndFetchSiteDecide) {
  const std::string host = "127.0.0.1:8080";
  const std::vector<CrossSiteCase> cases = {
      {"no fields at all (curl, scripts)", {}, false},
      {"only Host", {{"Host", host}}, false},
      {"own origin", {{"Host", host}, {"Origin", "http://127.0.0.1:8080"}}, false},
      {"own origin, other letter case",
       {{"Host", "Example.ORG"}, {"Origin", "http://example.org"}},
       false},
      {"default port written or not",
       {{"Host", "example.org:80"}, {"Origin", "http://example.org"}},
       false},
      {"own referer", {{"Host", host}, {"Referer", "http://127.0.0.1:8080/?func=config"}}, false},
      {"same-origin fetch", {{"Host", host}, {"Sec-Fetch-Site", "same-origin"}}, false},
      {"typed into the address bar", {{"Host", host}, {"Sec-Fetch-Site", "none"}}, false},
      {"other origin", {{"Host", host}, {"Origin", "http://evil.example"}}, true},
      {"other port", {{"Host", host}, {"Origin", "http://127.0.0.1:8081"}}, true},
      {"sandboxed page", {{"Host", host}, {"Origin", "null"}}, true},
      // A TLS proxy in front: the page was https:// + the same Host.
      {"https origin", {{"Host", host}, {"Origin", "https://127.0.0.1:8080"}}, false},
      {"https origin, default port written or not",
       {{"Host", "example.org"}, {"Origin", "HTTPS://example.org:443"}},
       false},
      {"https referer",
       {{"Host", host}, {"Referer", "https://127.0.0.1:8080/?func=config"}},
       false},
      {"https origin of another host", {{"Host", host}, {"Origin", "https://evil.example"}}, true},
      {"https default port is not http's",
       {{"Host", "example.org"}, {"Origin", "https://example.org:80"}},
       true},
      {"another scheme", {{"Host", host}, {"Origin", "ftp://127.0.0.1:8080"}}, true},
      {"empty origin", {{"Host", host}, {"Origin", ""}}, true},
      {"user information", {{"Host", host}, {"Origin", "http://x@127.0.0.1:8080"}}, true},
      {"other referer", {{"Host", host}, {"Referer", "http://evil.example/page.html"}}, true},
      {"referer of a host that starts alike",
       {{"Host", host}, {"Referer", "http://127.0.0.1:80801/"}},
       true},
      {"own origin, other referer",
       {{"Host", host}, {"Origin", "http://127.0.0.1:8080"}, {"Referer", "http://evil.example/"}},
       true},
      {"cross-site fetch", {{"Host", host}, {"Sec-Fetch-Site", "cross-site"}}, true},
      {"same-site fetch", {{"Host", host}, {"Sec-Fetch-Site", "same-site"}}, true},
      {"origin without Host", {{"Origin", "http://127.0.0.1:8080"}}, true},
  };
  for (const CrossSiteCase& c : cases) {
    TOakHeaders headers;
    for (const auto& [name, value] : c.fields) headers.Add(name, value);
    EXPECT_EQ(IsCrossSiteRequest(headers), c.cross) << c.what;
  }
}

}  // namespace
}  // namespace hearth

#include "httpd/tls_redirect.h"

#include <gtest/gtest.h>

namespace hearth {
namespace {

constexpr uint32_t kLocal = 0x0A000005;  // 10.0.0.5

TEST(TlsRedirectLocation, KeepsThePathAndTakesTheHostWithoutItsPort) {
  struct Case {
    const char* host;
    bool has_host;
    const char* line;
    const char* location;
  };
  const Case cases[] = {
      {"example.net:8080", true, "GET /a/b.txt?func=x HTTP/1.1\r\n",
       "https://example.net:8443/a/b.txt?func=x"},
      {"Example.NET", true, "GET / HTTP/1.1\r\n", "https://Example.NET:8443/"},
      {"[::1]:8080", true, "GET /x HTTP/1.1\r\n", "https://[::1]:8443/x"},
      // A host that is no plain name, or none: the address the client reached.
      {"evil.example\r\nX: 1", true, "GET /x HTTP/1.1\r\n", "https://10.0.0.5:8443/x"},
      {"a@b", true, "GET /x HTTP/1.1\r\n", "https://10.0.0.5:8443/x"},
      {"", false, "GET /x HTTP/1.1\r\n", "https://10.0.0.5:8443/x"},
      // A target that is not a path, or none, goes to the top.
      {"h", true, "GET http://other/ HTTP/1.1\r\n", "https://h:8443/"},
      {"h", true, "GET\r\n", "https://h:8443/"},
      // Bytes outside printable ASCII are percent-encoded.
      {"h", true, "GET /\x95\x5c\t HTTP/1.1\r\n", "https://h:8443/%95\\%09"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TlsRedirectLocation(c.host, c.has_host, kLocal, 8443, c.line), c.location)
        << c.host << " " << c.line;
  }
}

}  // namespace
}  // namespace hearth

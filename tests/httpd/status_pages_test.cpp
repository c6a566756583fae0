// Status pages through whole requests: the bytes of each answer's head (the
// status line, the fields in their order, "Date", "Server" and "Connection"
// last), its page, and the connection's log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/status_reason.h"
#include "httpd/page_frame.h"
#include "httpd/request_body.h"
#include "httpd/request_pipeline.h"
#include "tests/httpd/connection_fixture.h"

namespace hearth::httpd_test {
namespace {

// The fields every status page ends with.
const std::string kClosingFields =
    "Content-Type: text/html;charset=Shift_JIS\r\n"
    "Date: <date>\r\n"
    "Server: hearth 20070912  Moonstone 3\r\n"
    "Connection: close\r\n\r\n";

std::string StatusLine(int code) {
  return "HTTP/1.1 " + std::to_string(code) + " " + StatusReason(code) + "\r\n";
}

class StatusPageTest : public ConnectionFixture {
 protected:
  // The status page's body as the page frame builds it.
  std::string PageOf(int code) {
    const std::string title = std::to_string(code) + " " + StatusReason(code);
    std::string page = title;
    WrapPage(*Server().Settings(), page, title, false, nullptr);
    return page;
  }
};

TEST_F(StatusPageTest, EachRefusalHasItsHeadPageAndLogLines) {
  // Asks for credentials: no line admits the request without them.
  WritePublic("members/hearthauth.txt", "guest\tdemo\r\n");
  // Admits everybody, but without the read right: nobody's credentials help.
  WritePublic("dropbox/hearthauth.txt", "*\t*\t@u\r\n");
  struct Case {
    const char* name;
    std::string request;
    int code;
    std::string fields_before;  // fields ahead of the closing ones
    bool page = true;
  };
  const std::string long_target(kMaxRequestLineBytes, 'a');
  const std::string long_field(kMaxHeaderBlockBytes, 'h');
  const std::vector<Case> cases = {
      {"a path that names nothing", "GET /missing.txt HTTP/1.1\r\nHost: h\r\n\r\n", 404, ""},
      {"a HEAD that names nothing", "HEAD /missing.txt HTTP/1.1\r\nHost: h\r\n\r\n", 404, "",
       false},
      {"a folder whose access file asks for credentials", "GET /members/ HTTP/1.1\r\n\r\n", 401,
       "WWW-Authenticate: Basic realm=\"hearth server\"\r\n"},
      {"wrong credentials for that folder",
       "GET /members/ HTTP/1.1\r\nAuthorization: Basic Z3Vlc3Q6d3Jvbmc=\r\n\r\n", 401,
       "WWW-Authenticate: Basic realm=\"hearth server\"\r\n"},
      {"a folder that admits everybody without the read right", "GET /dropbox/ HTTP/1.1\r\n\r\n",
       401, ""},
      {"a POST without Content-Length", "POST / HTTP/1.1\r\nHost: h\r\n\r\nx=1", 411, ""},
      {"a header block that never ends", "GET / HTTP/1.1\r\nX-Long: " + long_field, 413, ""},
      {"a request line that never ends", "GET /" + long_target, 414, ""},
      {"an urlencoded body beyond its limit",
       "POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(kMaxFormBodyBytes + 1) + "\r\n\r\nx=1&y=2",
       500, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TExchange answer = Exchange(c.request);
    EXPECT_EQ(answer.Head, StatusLine(c.code) + c.fields_before + kClosingFields);
    EXPECT_EQ(answer.Body, c.page ? PageOf(c.code) : "");
    ASSERT_GE(answer.LogLines.size(), 2u);
    EXPECT_EQ(LogEventOf(answer.LogLines.back()), kLogTextDisconnect);
    const std::string result =
        std::string(kLogTextResult) + "\t" + std::to_string(c.code) + "\t" + StatusReason(c.code);
    EXPECT_EQ(LogEventOf(answer.LogLines[answer.LogLines.size() - 2]), result);
  }
}

TEST_F(StatusPageTest, TheRealmOfTheChallengeComesFromTheSettings) {
  AddSettings("AuthRealm\t\x83\x6e\x81\x5b\x83\x58\r\n");  // ハース in Shift_JIS
  WritePublic("members/hearthauth.txt", "guest\tdemo\r\n");
  EXPECT_EQ(Exchange("GET /members/ HTTP/1.1\r\n\r\n").Head,
            StatusLine(401) + "WWW-Authenticate: Basic realm=\"\x83\x6e\x81\x5b\x83\x58\"\r\n" +
                kClosingFields);
}

}  // namespace
}  // namespace hearth::httpd_test

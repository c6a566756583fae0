// A page handler that fails: the request still gets an answer when none had
// begun, and the clean-up and the disconnect line run on every path.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "httpd/page_frame.h"
#include "tests/httpd/connection_fixture.h"

namespace hearth::httpd_test {
namespace {

namespace fs = std::filesystem;

// A server whose MIME table fails: a download asks for it before its status
// line goes out, a folder listing after. It counts the part files that exist
// when it fails.
class TFailingTableHearth final : public THearth {
 public:
  const TOakMIMEList& MimeTypes() const override {
    PartFilesAtFailure = 0;
    for (const auto& e : fs::directory_iterator(Settings()->TempDir))
      PartFilesAtFailure += e.path().extension() == ".hearthtmp" ? 1 : 0;
    throw std::runtime_error("the table failed");
  }
  // Written by the connection's thread, read after it was joined.
  mutable int PartFilesAtFailure = -1;
};

class HandlerFailureTest : public ConnectionFixture {
 protected:
  void SetUp() override {
    ConnectionFixture::SetUp();
    WritePublic("file.txt", "contents\r\n");
    auto server = std::make_unique<TFailingTableHearth>();
    failing_ = server.get();
    UseServer(std::move(server));
  }

  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(BasePath("temp")))
      names.push_back(e.path().filename().string());
    return names;
  }

  static std::string Multipart(const std::string& path) {
    const std::string body =
        "--b0undary\r\n"
        "Content-Disposition: form-data; name=\"filedata\"; filename=\"up.bin\"\r\n\r\n"
        "part bytes\r\n"
        "--b0undary--\r\n";
    return "POST " + path +
           " HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b0undary\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  TFailingTableHearth* failing_ = nullptr;
};

TEST_F(HandlerFailureTest, AFailureBeforeTheStatusLineIsAnswered500) {
  struct Case {
    std::string request;
    int part_files;  // received before the failure
  };
  // A download takes no multipart body: none of its parts is ever stored.
  const std::vector<Case> cases = {{"GET /file.txt HTTP/1.1\r\n\r\n", 0},
                                   {Multipart("/file.txt"), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.substr(0, c.request.find('\r')));
    const TExchange answer = Exchange(c.request);
    // Only the page's own fields: those the handler had added are dropped.
    EXPECT_EQ(answer.Head,
              "HTTP/1.1 500 Internal Server Error\r\n"
              "Content-Type: text/html;charset=Shift_JIS\r\n"
              "Date: <date>\r\n"
              "Server: hearth 20070912  Moonstone 3\r\n"
              "Connection: close\r\n\r\n");
    std::string page = "500 Internal Server Error";
    WrapPage(*Server().Settings(), page, page, false, nullptr);
    EXPECT_EQ(answer.Body, page);
    ASSERT_FALSE(answer.LogLines.empty());
    EXPECT_EQ(LogEventOf(answer.LogLines.back()), kLogTextDisconnect);
    EXPECT_EQ(failing_->PartFilesAtFailure, c.part_files);
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});  // and gone afterwards
  }
}

TEST_F(HandlerFailureTest, AFailureAfterTheStatusLineEndsTheConnectionWithoutASecondOne) {
  const TExchange answer = Exchange("GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(answer.Bytes, "HTTP/1.1 200 OK\r\n");
  ASSERT_FALSE(answer.LogLines.empty());
  EXPECT_EQ(LogEventOf(answer.LogLines.back()), kLogTextDisconnect);
  int results = 0;
  for (const std::string& line : answer.LogLines)
    results += LogEventOf(line).rfind(kLogTextResult, 0) == 0 ? 1 : 0;
  EXPECT_EQ(results, 1);
}

}  // namespace
}  // namespace hearth::httpd_test

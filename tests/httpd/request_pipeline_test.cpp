/*
 * Drives the response code over a real loopback connection, after two plain checks of request line
 * parsing and connection ids. The ResponseTest fixture joins a client and a server socket in one
 * thread: a test lets the response routines write, then Received() closes the server side and
 * collects the bytes. Nobody reads while they are written, so an answer has to fit in the socket
 * buffers. The last test alone goes through HandleConnection, from a sent request to the served
 * file.
 */
#include "httpd/request_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "httpd/hearth_server.h"
#include "httpd/page_frame.h"
#include "httpd/request_context.h"
#include "httpd/response.h"
#include "net/lookup_cache.h"
#include "net/oak_socket.h"
#include "platform/base_dir.h"
#include "platform/socket.h"
#include "support/access_log.h"
#include "tests/support/scratch_folder.h"

namespace hearth {
namespace {

namespace fs = std::filesystem;
using support_test::ScratchFolder;

TEST(ParseRequestLineTest, MethodAndTargetByBlanks) {
  struct Case {
    std::string line;
    uint8_t method;
    std::string raw_path;
    std::string query_func;
  };
  const std::vector<Case> cases = {
      {"GET / HTTP/1.1\r\n", kMethodGet, "/", ""},
      {"get /a/b.txt?func=filelist HTTP/1.0\r\n", kMethodGet, "/a/b.txt", "filelist"},
      {"HEAD /f HTTP/1.1\r\n", kMethodHead, "/f", ""},
      {"PoSt /up/ HTTP/1.1\r\n", kMethodPost, "/up/", ""},
      {"DELETE /f HTTP/1.1\r\n", kMethodOther, "/f", ""},
      {"GETX / HTTP/1.1\r\n", kMethodOther, "/", ""},
      // Without a second blank the target is empty.
      {"GET /f\r\n", kMethodGet, "", ""},
      {"HEAD\r\n", kMethodHead, "", ""},
      {"\r\n", kMethodOther, "", ""},
      // Only the first two blanks count.
      {"GET /a b HTTP/1.1\r\n", kMethodGet, "/a", ""},
  };
  for (const Case& c : cases) {
    TOakURI uri;
    // The uri starts out filled, so the cases that expect an empty path or query also prove that
    // nothing of an earlier parse survives.
    uri.Parse("/stale/?func=old");
    EXPECT_EQ(ParseRequestLine(c.line, uri), c.method) << c.line;
    EXPECT_EQ(uri.GetRawPath(), c.raw_path) << c.line;
    EXPECT_EQ(uri.Query.GetValue("func"), c.query_func) << c.line;
  }
}

TEST(ConnectionIdTest, TickCountAndRandomNumberInUpperCaseHex) {
  const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-");
  std::vector<std::string> ids;
  for (int i = 0; i < 50; ++i) {
    ids.push_back(MakeConnectionId());
    EXPECT_TRUE(std::regex_match(ids.back(), form)) << ids.back();
  }
  // The random half tells ids of one millisecond apart.
  std::sort(ids.begin(), ids.end());
  // unique drops only neighbours, hence the sort. Four hex digits give at most 65536 values, so a
  // rare repeat among the 50 ids is possible and the bound leaves room for it.
  EXPECT_GT(std::unique(ids.begin(), ids.end()) - ids.begin(), 40);
}

// The response routines over a real connection.
class ResponseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetBaseDir(base_.Dir());
    server_ = std::make_unique<THearth>();
    auto settings = std::make_shared<THearthSettings>();
    settings->TempDir = base_.Path("temp/");
    settings->InsertHtml = "<P>user html</P>";
    settings->InsertHtmlPos = 3;
    settings->RootDir = base_.Path("public/");
    base_.MakeFolder("public");
    base_.Write("public/a.txt", "hello");
    server_->ReplaceSettings(settings);
    // Port 0 lets the system pick a free port, which LocalPort() then reports. The kernel
    // completes the connect from the listen backlog, so one thread can connect first and accept
    // afterwards.
    ASSERT_TRUE(accepted_.Listen(0));
    ASSERT_TRUE(client_.Connect("127.0.0.1", accepted_.LocalPort()));
    ASSERT_TRUE(accepted_.AcceptWithin(5000));
    context_.SetSocket(accepted_.Handle());
    context_.SetServer(server_.get());
    rc_ = std::make_unique<RequestContext>(*server_, context_, THearthLog("", kLogServerHttp, 0, 0));
  }

  // Everything sent, once the server side has closed.
  std::string Received() {
    // The loop below ends only when client_ is no longer alive, so the server side has to be
    // closed first.
    rc_->Socket.Close();
    std::string all;
    std::string chunk;
    while (client_.IsAlive()) {
      if (client_.ReadSome(chunk, 65536) > 0) {
        all += chunk;
      } else {
        client_.WaitReadable(50);
      }
    }
    return all;
  }

  // Members are destroyed from the last to the first: rc_ goes while the server, the context and
  // the folder with its temp files still exist. A new member must not break that order.
  ScratchFolder base_;
  std::unique_ptr<THearth> server_;
  TOakSocket accepted_;
  TOakSocket client_;
  TOakConThreadExecute context_;
  std::unique_ptr<RequestContext> rc_;
};

// The date is matched by its shape because it changes from run to run. The pattern ends at the
// blank line, so under regex_match a single byte of a page after it is a failure.
const std::regex kStatusPageHead(
    "HTTP/1\\.1 404 Not Found\r\n"
    "Content-Type: text/html;charset=Shift_JIS\r\n"
    "Date: [A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d GMT\r\n"
    "Server: hearth 20070912  Moonstone 3\r\n"
    "Connection: close\r\n\r\n");

TEST_F(ResponseTest, StatusPageIsTheFramedCodeAndReasonWithoutLength) {
  SendErrorPage(*rc_, 404);
  std::string all = Received();
  size_t end = all.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos);
  EXPECT_TRUE(std::regex_match(all.substr(0, end + 4), kStatusPageHead)) << all;
  std::string page = "404 Not Found";
  // WrapPage changes page in place. The expected page comes from the same frame, so this checks
  // that the status page uses it, not what the frame looks like.
  WrapPage(*rc_->Settings, page, "404 Not Found", false, nullptr);
  EXPECT_EQ(all.substr(end + 4), page);
  EXPECT_EQ(page.find("user html"), std::string::npos);
  EXPECT_TRUE(rc_->StatusSent);
}

TEST_F(ResponseTest, StatusPagesForHeadAnd304AreStatusLineAndFieldsOnly) {
  rc_->Method = kMethodHead;
  SendErrorPage(*rc_, 404);
  EXPECT_TRUE(std::regex_match(Received(), kStatusPageHead));
}

TEST_F(ResponseTest, NotModifiedSendsNoPageForGet) {
  SendErrorPage(*rc_, 304);
  std::string all = Received();
  // Guards the substr below, whose start would wrap around for an answer shorter than 4 bytes.
  ASSERT_GE(all.size(), 4u);
  EXPECT_EQ(all.rfind("HTTP/1.1 304 Not Modified\r\n", 0), 0u);
  EXPECT_EQ(all.substr(all.size() - 4), "\r\n\r\n");
  EXPECT_EQ(all.find("<HTML"), std::string::npos);
}

TEST_F(ResponseTest, FieldsGoOutInTheOrderAddedBeforeTheClosingThree) {
  SendStatusLine(*rc_, 200);
  rc_->ResponseHeaders.Add("Content-Type", "text/plain");
  rc_->ResponseHeaders.Add("Content-Length", "2");
  SendHeaders(*rc_);
  SendText(*rc_, "ok");
  std::string all = Received();
  std::regex form(
      "HTTP/1\\.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nDate: [^\r]+ GMT\r\n"
      "Server: hearth 20070912  Moonstone 3\r\nConnection: close\r\n\r\nok");
  EXPECT_TRUE(std::regex_match(all, form)) << all;
}

TEST_F(ResponseTest, ContentDispositionNeverCarriesLineBreaksControlBytesOrQuotes) {
  struct Case {
    std::string name;
    std::string value;
  };
  // Dropped bytes leave the rest of the name in place: "a", CR, LF, "Set-Cookie" becomes
  // "aSet-Cookie" within one field. The length 8 keeps the embedded NUL in the string. The name
  // beyond ASCII gets a percent-encoded UTF-8 form ahead of its raw Shift_JIS bytes.
  const std::vector<Case> cases = {
      {"report.pdf", "inline; filename=\"report.pdf\""},
      {"a\r\nSet-Cookie: x=1.txt", "inline; filename=\"aSet-Cookie: x=1.txt\""},
      {"q\"; filename=\"evil.exe", "inline; filename=\"q; filename=evil.exe\""},
      {std::string("t\tu\x7fv\0w", 8), "inline; filename=\"tuvw\""},
      // Shift_JIS keeps every byte: 表 is 0x95 0x5C; its UTF-8 form follows.
      {"\x97\x5c\x92\xe8\x95\x5c.txt",
       "inline; filename*=UTF-8''%E4%BA%88%E5%AE%9A%E8%A1%A8.txt; "
       "filename=\"\x97\x5c\x92\xe8\x95\x5c.txt\""},
  };
  for (const Case& c : cases) {
    rc_->ResponseHeaders.Clear();
    SetContentDisposition(*rc_, c.name);
    ASSERT_EQ(rc_->ResponseHeaders.Count(), 1);
    EXPECT_EQ(rc_->ResponseHeaders.NameAt(0), "Content-Disposition");
    EXPECT_EQ(rc_->ResponseHeaders.ValueAt(0), c.value);
  }
}

TEST_F(ResponseTest, TempFileNamesAndTheirDeletionWhenTheContextEnds) {
  fs::create_directories(base_.Path("temp"));
  EXPECT_EQ(TempFileName(*rc_, 0), base_.Path("temp/") + rc_->ConnectionId + "0.hearthtmp");
  EXPECT_EQ(TempFileName(*rc_, 12), base_.Path("temp/") + rc_->ConnectionId + "12.hearthtmp");
  // Slots 0 and 1 are this connection's; slot 2 is not (never created by it).
  for (int i = 0; i < 3; ++i) base_.Write("temp/" + rc_->ConnectionId + std::to_string(i) + ".hearthtmp", "x");
  const std::string third = TempFileName(*rc_, 2);
  // A count, not an index: 2 covers slots 0 and 1, the files the ending context deletes.
  rc_->TempFileSlots = 2;
  rc_.reset();
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(base_.Path("temp"))) left.push_back(e.path().string());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0], third);
}

// Names nobody, at once: no test waits on a name service.
class NoNames : public ReverseResolver {
 public:
  bool NameOf(const TIpAddress&, std::string&) override { return false; }
};

TEST_F(ResponseTest, ClientThatHalfClosesAfterItsRequestGetsTheAnswer) {
  static NoNames no_names;  // the process-wide cache may use it until the end
  LookupCache().SetResolver(no_names);
  const std::string request = "GET /a.txt HTTP/1.0\r\nHost: x\r\n\r\n";
  ASSERT_EQ(client_.SendText(request, 1), static_cast<int32_t>(request.size()));
  // Ends the client's sending direction only; it can still read. A server that took this end of
  // input for a lost client would send nothing.
  ASSERT_TRUE(ShutdownSending(client_.Handle()));
  server_->HandleConnection(context_);
  std::string all = Received();
  EXPECT_EQ(all.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << all;
  EXPECT_EQ(all.substr(all.size() - 9), "\r\n\r\nhello");
}

}  // namespace
}  // namespace hearth

#include "httpd/request_body.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "httpd/body_pace.h"
#include "httpd/body_reader.h"
#include "httpd/hearth_server.h"
#include "httpd/multipart_scan.h"
#include "httpd/request_context.h"
#include "httpd/response.h"
#include "net/oak_socket.h"
#include "platform/base_dir.h"
#include "support/access_log.h"
#include "tests/support/scratch_folder.h"

namespace hearth {
namespace {

namespace fs = std::filesystem;
using support_test::ScratchFolder;

constexpr const char* kBoundary = "XyZ";

struct Part {
  std::string headers;  // header lines, each with its CR LF
  std::string content;
};

Part FilePart(const std::string& name, const std::string& content) {
  return {"Content-Disposition: form-data; name=\"filedata\"; filename=\"" + name +
              "\"\r\nContent-Type: application/octet-stream\r\n",
          content};
}

// A multipart body as browsers send it.
std::string Multipart(const std::vector<Part>& parts, const std::string& boundary = kBoundary) {
  std::string body;
  for (const Part& part : parts) {
    body += "--" + boundary + "\r\n" + part.headers + "\r\n" + part.content + "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  return body;
}

// A part with one short header line and no content: 17 bytes of body.
const Part kEmptyPart = {"a: b\r\n", ""};

std::string MultipartType(const std::string& boundary = kBoundary) {
  return "multipart/form-data; boundary=" + boundary;
}

// One received body: the context as ReceiveBody left it, still alive so
// that its part files can be read.
class Reception {
 public:
  Reception(THearth& server, const std::string& content_type, const std::string& length) {
    ok_ = pair_server_.Listen(0) && client_.Connect("127.0.0.1", pair_server_.LocalPort()) &&
          pair_server_.AcceptWithin(5000);
    context_.SetSocket(pair_server_.Handle());
    context_.SetServer(&server);
    rc_ = std::make_unique<RequestContext>(server, context_, THearthLog("", kLogServerHttp, 0, 0));
    if (!content_type.empty()) rc_->RequestHeaders.Add("Content-Type", content_type);
    if (!length.empty()) rc_->RequestHeaders.Add("Content-Length", length);
  }

  bool Connected() const { return ok_; }
  TOakSocket& Client() { return client_; }
  RequestContext& Context() { return *rc_; }
  // Ends the context: its part files are deleted.
  void End() { rc_.reset(); }

  std::string PartFile(int index) const { return ScratchFolder::Read(TempFileName(*rc_, index)); }
  bool PartFileExists(int index) const { return fs::exists(TempFileName(*rc_, index)); }

 private:
  bool ok_ = false;
  TOakSocket pair_server_;  // the accepted side, which the context borrows
  TOakSocket client_;
  TOakConThreadExecute context_;
  std::unique_ptr<RequestContext> rc_;
};

class RequestBodyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetBaseDir(base_.Dir());
    server_ = std::make_unique<THearth>();
    fs::create_directories(base_.Path("temp"));
    UseSettings([](THearthSettings&) {});
  }

  void UseSettings(const std::function<void(THearthSettings&)>& change) {
    auto settings = std::make_shared<THearthSettings>();
    settings->RootDir = base_.Path("public/");
    settings->TempDir = base_.Path("temp/");
    change(*settings);
    server_->ReplaceSettings(settings);
  }

  // A reception whose client has sent `body` in one go before the server
  // reads a byte of it.
  std::unique_ptr<Reception> Send(const std::string& content_type, const std::string& body,
                                  std::string length = "") {
    if (length.empty()) length = std::to_string(body.size());
    auto reception = std::make_unique<Reception>(*server_, content_type, length);
    EXPECT_TRUE(reception->Connected());
    EXPECT_EQ(reception->Client().SendText(body, 1), static_cast<int32_t>(body.size()));
    return reception;
  }

  std::vector<std::string> TempFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(base_.Path("temp"))) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // After the client has sent all and closed: true when what the reception
  // left unread is a tail of `sent` that holds at least every byte past
  // `length` (bytes it looked at and put back count as unread).
  static ::testing::AssertionResult LeftUnreadFrom(Reception& r, const std::string& sent,
                                                   size_t length) {
    r.Client().Close();
    std::string rest(sent.size() + 1, '\0');
    rest.resize(static_cast<size_t>(
        r.Context().Socket.ReadFully(rest.data(), static_cast<int32_t>(rest.size()), 1)));
    if (rest.size() >= sent.size() - length && sent.ends_with(rest)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "unread: \"" << rest << "\"";
  }

  ScratchFolder base_;
  std::unique_ptr<THearth> server_;
};

TEST_F(RequestBodyTest, ThreePartsLandInFilesZeroOneTwoInBodyOrder) {
  const std::vector<Part> parts = {
      {"Content-Disposition: form-data; name=\"comment\"\r\n", "hello"},
      FilePart("a.bin", std::string("\0\r\n--X\xff", 7)),
      FilePart("empty.txt", ""),
  };
  auto r = Send(MultipartType(), Multipart(parts));
  RequestContext& rc = r->Context();
  ASSERT_TRUE(ReceiveBody(rc));
  ASSERT_EQ(rc.PartHeaders.size(), 3u);
  ASSERT_EQ(rc.TempFiles.size(), 3u);
  EXPECT_EQ(rc.PartHeaders[0].GetValue("Content-Disposition"), "form-data; name=\"comment\"");
  EXPECT_EQ(rc.PartHeaders[1].GetValue("Content-Disposition"),
            "form-data; name=\"filedata\"; filename=\"a.bin\"");
  EXPECT_EQ(rc.PartHeaders[2].GetValue("Content-Disposition"),
            "form-data; name=\"filedata\"; filename=\"empty.txt\"");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r->PartFile(i), parts[static_cast<size_t>(i)].content) << i;

  // The names: TempDir + ConnectionId + index + ".hearthtmp".
  EXPECT_EQ(TempFileName(rc, 2), base_.Path("temp/") + rc.ConnectionId + "2.hearthtmp");
  EXPECT_EQ(TempFolder().size(), 3u);

  // The context's end deletes them, also with the streams still open.
  r->End();
  EXPECT_TRUE(TempFolder().empty());
}

TEST_F(RequestBodyTest, ContentAroundEveryReadBoundaryIsStoredExactly) {
  // With the whole body at hand in the read-ahead, the first read of a
  // part's content ends kPartBufferBytes into it, and the second, into a
  // shared block, kPartBlockBytes after the bytes the first put back;
  // contents around those lengths put the CR LF and the delimiter wholly
  // inside a read, split over two reads at every position, or start the next
  // read.
  const size_t pattern = std::string("\r\n--").size() + std::string(kBoundary).size();
  const size_t first = static_cast<size_t>(kPartBufferBytes);
  const size_t second = first - pattern + static_cast<size_t>(kPartBlockBytes);
  std::vector<size_t> lengths;
  for (size_t end : {first, second}) {
    for (size_t length = end - pattern - 2; length <= end + 2; ++length) lengths.push_back(length);
  }
  for (size_t length : lengths) {
    std::string content(length, 'a');
    for (size_t i = 0; i < length; i += 97) content[i] = static_cast<char>('0' + i % 10);
    const std::string body = Multipart({FilePart("f", content), FilePart("g", "tail")});
    auto r = std::make_unique<Reception>(*server_, MultipartType(), std::to_string(body.size()));
    ASSERT_TRUE(r->Connected());
    r->Context().Socket.PushBack(body, false);
    ASSERT_TRUE(ReceiveBody(r->Context())) << length;
    ASSERT_EQ(r->Context().TempFiles.size(), 2u) << length;
    EXPECT_EQ(r->PartFile(0), content) << length;
    EXPECT_EQ(r->PartFile(1), "tail") << length;
  }
}

TEST_F(RequestBodyTest, ADelimiterArrivingInPiecesEndsThePartWithoutAnyOfItsBytes) {
  const std::string content = "first line\r\nsecond line";
  const std::string body = Multipart({FilePart("f", content), FilePart("g", "second")});
  auto r = std::make_unique<Reception>(*server_, MultipartType(), std::to_string(body.size()));
  ASSERT_TRUE(r->Connected());
  // Cut inside the CR LF before the delimiter and inside the delimiter.
  size_t cr = body.find("\r\n--XyZ\r\n", body.find(content));
  std::vector<std::string> pieces = {body.substr(0, cr + 1), body.substr(cr + 1, 4),
                                     body.substr(cr + 5)};
  std::thread writer([&] {
    for (const std::string& piece : pieces) {
      r->Client().SendText(piece, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  });
  bool received = ReceiveBody(r->Context());
  writer.join();
  ASSERT_TRUE(received);
  ASSERT_EQ(r->Context().TempFiles.size(), 2u);
  EXPECT_EQ(r->PartFile(0), content);
  EXPECT_EQ(r->PartFile(1), "second");
}

TEST_F(RequestBodyTest, BoundaryTextWithoutALineEndBeforeItStaysContent) {
  const std::string content = "--XyZ at the start, x--XyZ inside, \n--XyZ after LF, \r--XyZ after CR";
  auto r = Send(MultipartType(), Multipart({FilePart("f", content)}));
  ASSERT_TRUE(ReceiveBody(r->Context()));
  ASSERT_EQ(r->Context().TempFiles.size(), 1u);
  EXPECT_EQ(r->PartFile(0), content);
}

TEST_F(RequestBodyTest, BodiesWithoutUsableDelimitersCountAsReceivedWithNoParts) {
  struct Case {
    const char* name;
    std::string content_type;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"quoted boundary", "multipart/form-data; boundary=\"XyZ\"", Multipart({FilePart("f", "x")})},
      {"no boundary", "multipart/form-data", Multipart({FilePart("f", "x")})},
      {"preamble", MultipartType(), "preamble\r\n" + Multipart({FilePart("f", "x")})},
      {"closing line only", MultipartType(), "--XyZ--\r\n"},
  };
  for (const Case& c : cases) {
    auto r = Send(c.content_type, c.body);
    EXPECT_TRUE(ReceiveBody(r->Context())) << c.name;
    EXPECT_TRUE(r->Context().PartHeaders.empty()) << c.name;
    EXPECT_TRUE(r->Context().TempFiles.empty()) << c.name;
  }
  EXPECT_TRUE(TempFolder().empty());
}

TEST_F(RequestBodyTest, APartHeaderBlockBeyondTheLimitEndsTheBodyAfterThePartsBefore) {
  const std::string first = Multipart({FilePart("f", "kept")});
  const std::string body = first.substr(0, first.rfind("--XyZ--")) + "--XyZ\r\nX-Long: " +
                           std::string(10240, 'L') + "\r\n\r\ncontent\r\n--XyZ--\r\n";
  auto r = Send(MultipartType(), body);
  ASSERT_TRUE(ReceiveBody(r->Context()));
  ASSERT_EQ(r->Context().TempFiles.size(), 1u);
  EXPECT_EQ(r->Context().PartHeaders.size(), 1u);
  EXPECT_EQ(r->PartFile(0), "kept");
}

TEST_F(RequestBodyTest, ContentLengthUpToMaxPostSizeIsReceivedAndBeyondRefusedUnread) {
  const std::string body = Multipart({FilePart("f", std::string(3000, 'z'))});
  const int64_t size = static_cast<int64_t>(body.size());

  UseSettings([&](THearthSettings& s) { s.MaxPostSize = size; });
  auto accepted = Send(MultipartType(), body);
  EXPECT_TRUE(ReceiveBody(accepted->Context()));
  EXPECT_EQ(accepted->PartFile(0), std::string(3000, 'z'));

  UseSettings([&](THearthSettings& s) { s.MaxPostSize = size - 1; });
  auto refused = Send(MultipartType(), body);
  EXPECT_FALSE(ReceiveBody(refused->Context()));
  EXPECT_TRUE(refused->Context().TempFiles.empty());
  // Not a byte of the body was taken.
  std::string first;
  EXPECT_EQ(refused->Context().Socket.ReadUntil(first, "\r\n", 1000, 1, 100), 7);
  EXPECT_EQ(first, "--XyZ\r\n");
}

TEST_F(RequestBodyTest, ContentLengthThatIsNoNumberFails) {
  auto r = Send(MultipartType(), Multipart({FilePart("f", "x")}), "ten");
  EXPECT_FALSE(ReceiveBody(r->Context()));
}

TEST_F(RequestBodyTest, ContentLengthReachedInsideAPartFailsTheBodyAndNoFurtherByteIsRead) {
  // A "Content-Length" below the real body: reading stops there, inside the
  // part's content, so the part is cut short and the body fails.
  UseSettings([](THearthSettings& s) { s.MaxPostSize = 300; });
  const std::string body = Multipart({FilePart("f", std::string(5000, 'q'))});
  auto r = Send(MultipartType(), body, "300");
  EXPECT_FALSE(ReceiveBody(r->Context()));
  EXPECT_EQ(r->Context().TempFiles.size(), 1u);
  EXPECT_EQ(r->Context().PartComplete, std::vector<bool>{false});
  EXPECT_TRUE(LeftUnreadFrom(*r, body, 300));
  r->End();
  EXPECT_TRUE(TempFolder().empty());
}

TEST_F(RequestBodyTest, AFirstPartFileNameAlreadyTakenGetsANewConnectionId) {
  auto r = Send(MultipartType(), Multipart({FilePart("f", "mine")}));
  RequestContext& rc = r->Context();
  const std::string taken = TempFileName(rc, 0);
  base_.Write("temp/" + fs::path(taken).filename().string(), "another upload");
  const std::string old_id = rc.ConnectionId;

  ASSERT_TRUE(ReceiveBody(rc));
  EXPECT_NE(rc.ConnectionId, old_id);
  EXPECT_EQ(rc.ConnectionId.size(), old_id.size());
  EXPECT_EQ(r->PartFile(0), "mine");
  r->End();
  // The other file was neither replaced nor deleted.
  EXPECT_EQ(ScratchFolder::Read(taken), "another upload");
}

TEST_F(RequestBodyTest, APartFileThatCannotBeWrittenFailsTheBody) {
  auto r = Send(MultipartType(), Multipart({FilePart("f", std::string(8192, 'w'))}));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A file-size limit stands in for a full disk; with SIGXFSZ ignored the
    // write fails instead of ending the process.
    (void)signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = 1024;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    _exit(ReceiveBody(r->Context()) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the body must fail";
}

TEST_F(RequestBodyTest, UrlencodedFieldsJoinTheQueryUndecodedAfterItsOwn) {
  auto r = Send("application/x-www-form-urlencoded", "a=1&b&c=x%20y+z&func=chat");
  RequestContext& rc = r->Context();
  rc.Uri.Parse("/board.hearthchat?func=config");
  ASSERT_TRUE(ReceiveBody(rc));
  const TOakHeaders& q = rc.Uri.Query;
  ASSERT_EQ(q.Count(), 4);
  EXPECT_EQ(q.NameAt(1), "a");
  EXPECT_EQ(q.ValueAt(1), "1");
  EXPECT_EQ(q.NameAt(2), "c");
  EXPECT_EQ(q.ValueAt(2), "x%20y+z");
  EXPECT_EQ(q.IndexOfName("b"), -1);
  EXPECT_EQ(q.GetValue("func"), "config");  // the query's own field wins
}

TEST_F(RequestBodyTest, UrlencodedBodiesOfAnyContentTypeAndShortOnes) {
  // Without "multipart/form-data" every body is read as urlencoded; a body
  // shorter than announced gives the fields that arrived.
  auto r = Send("text/plain", "msg=hi");
  r->Client().Close();
  r->Context().RequestHeaders.Clear();
  r->Context().RequestHeaders.Add("Content-Type", "text/plain");
  r->Context().RequestHeaders.Add("Content-Length", "50");
  ASSERT_TRUE(ReceiveBody(r->Context()));
  EXPECT_EQ(r->Context().Uri.Query.GetValue("msg"), "hi");

  auto none = Send("", "", "0");
  EXPECT_TRUE(ReceiveBody(none->Context()));
  EXPECT_EQ(none->Context().Uri.Query.Count(), 0);
}

TEST_F(RequestBodyTest, UrlencodedBodyAboveItsBoundFailsUnread) {
  auto at_bound = std::make_unique<Reception>(*server_, "application/x-www-form-urlencoded",
                                              std::to_string(kMaxFormBodyBytes));
  std::string big = "text=" + std::string(static_cast<size_t>(kMaxFormBodyBytes) - 5, 'h');
  std::thread writer([&] { at_bound->Client().SendText(big, 1); });
  bool received = ReceiveBody(at_bound->Context());
  writer.join();
  ASSERT_TRUE(received);
  EXPECT_EQ(at_bound->Context().Uri.Query.GetValue("text").size(), big.size() - 5);

  auto above = Send("application/x-www-form-urlencoded", "a=1",
                    std::to_string(kMaxFormBodyBytes + 1));
  EXPECT_FALSE(ReceiveBody(above->Context()));
  EXPECT_EQ(above->Context().Uri.Query.Count(), 0);
}

TEST_F(RequestBodyTest, EveryBodyByteCountsAndReadingStopsAtContentLength) {
  // One body with "TAIL" behind it; "Content-Length" ends the body at each
  // interesting place. Delimiter lines and part headers count like content,
  // and not a byte behind the length is taken.
  const std::string body = Multipart({FilePart("f", "content"), kEmptyPart});
  const std::string sent = body + "TAIL";
  const size_t second = body.find("--XyZ\r\na: b");
  struct Case {
    const char* name;
    size_t length;
    bool received;
    std::vector<bool> complete;
  };
  const std::vector<Case> cases = {
      {"inside the first delimiter line", 4, true, {}},
      {"inside the first header block", 30, true, {}},
      {"inside the first part's content", body.find("content") + 3, false, {false}},
      {"inside the CR LF before the delimiter", second - 1, false, {false}},
      {"inside the delimiter", second + 3, false, {false}},
      {"the delimiter whole, its line end not", second + 5, true, {true}},
      {"inside the second header block", second + 9, true, {true}},
      {"before the closing line's line end", body.size() - 2, true, {true, true}},
      {"the whole body", body.size(), true, {true, true}},
  };
  for (const Case& c : cases) {
    auto r = Send(MultipartType(), sent, std::to_string(c.length));
    EXPECT_EQ(ReceiveBody(r->Context()), c.received) << c.name;
    EXPECT_EQ(r->Context().PartComplete, c.complete) << c.name;
    EXPECT_EQ(r->Context().TempFiles.size(), c.complete.size()) << c.name;
    if (!c.complete.empty() && c.complete[0]) {
      EXPECT_EQ(r->PartFile(0), "content") << c.name;
    }
    EXPECT_TRUE(LeftUnreadFrom(*r, sent, c.length)) << c.name;
  }
}

TEST_F(RequestBodyTest, EmptyPartsEndWhereContentLengthEnds) {
  // Many empty parts behind a short "Content-Length": only those within it
  // are taken, each with its own file.
  std::vector<Part> parts(50, kEmptyPart);
  const std::string body = Multipart(parts);
  const std::string three = Multipart({kEmptyPart, kEmptyPart, kEmptyPart});
  // Up to the third part's end: its CR LF and the delimiter that follows.
  const size_t length = three.size() - std::string("--\r\n").size();
  auto r = Send(MultipartType(), body, std::to_string(length));
  EXPECT_TRUE(ReceiveBody(r->Context()));
  EXPECT_EQ(r->Context().PartComplete, std::vector<bool>(3, true));
  EXPECT_EQ(TempFolder().size(), 3u);
}

// Part files this process holds open (the log keeps a file of its own open,
// and a refused body writes a line).
size_t OpenPartFiles() {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error && target.extension() == ".hearthtmp") ++count;
  }
  return count;
}

TEST_F(RequestBodyTest, AtMost256PartsAndOnePartFileOpenAtATime) {
  struct Case {
    size_t parts;
    bool received;
    size_t kept;  // part slots when the reception ends
  };
  for (const Case& c : {Case{256, true, 256}, Case{257, false, 256}, Case{1000, false, 256}}) {
    auto r = Send(MultipartType(), Multipart(std::vector<Part>(c.parts, kEmptyPart)));
    EXPECT_EQ(ReceiveBody(r->Context()), c.received) << c.parts;
    // Every part file is closed when its part ends; the names stay.
    EXPECT_EQ(OpenPartFiles(), 0u) << c.parts;
    EXPECT_EQ(r->Context().TempFiles.size(), c.kept) << c.parts;
    EXPECT_EQ(r->Context().PartHeaders.size(), c.kept) << c.parts;
    EXPECT_EQ(TempFolder().size(), c.kept) << c.parts;
    r->End();
    EXPECT_TRUE(TempFolder().empty()) << c.parts;
  }
}

TEST_F(RequestBodyTest, APartCutShortFailsTheBodyAndKeepsItsFileForTheCleanUp) {
  const std::string body =
      Multipart({FilePart("a", "whole"), FilePart("b", std::string(4000, 'c'))});
  const std::string cut = body.substr(0, body.find("cccc") + 1000);
  struct Case {
    const char* name;
    std::function<void(Reception&, THearth&)> end;  // how the sending ends after `cut`
  };
  const std::vector<Case> cases = {
      {"connection closed", [](Reception& r, THearth&) { r.Client().Close(); }},
      {"server stopping", [](Reception&, THearth& server) { server.StopListening(); }},
  };
  for (const Case& c : cases) {
    auto server = std::make_unique<THearth>();
    server->ReplaceSettings(server_->Settings());
    Reception r(*server, MultipartType(), std::to_string(body.size()));
    ASSERT_TRUE(r.Connected());
    ASSERT_EQ(r.Client().SendText(cut, 1), static_cast<int32_t>(cut.size()));
    std::thread ender([&] {
      // Once the cut part's file exists, the reception is inside it.
      while (!r.PartFileExists(1)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      c.end(r, *server);
    });
    const bool received = ReceiveBody(r.Context());
    ender.join();
    EXPECT_FALSE(received) << c.name;
    EXPECT_EQ(r.Context().PartComplete, (std::vector<bool>{true, false})) << c.name;
    EXPECT_EQ(r.PartFile(0), "whole") << c.name;
    EXPECT_TRUE(r.PartFileExists(1)) << c.name;
    r.End();
    EXPECT_TRUE(TempFolder().empty()) << c.name;
  }
}

TEST_F(RequestBodyTest, ABodyEndingWithoutItsClosingLineButWithWholePartsIsReceived) {
  const std::string body = Multipart({FilePart("a", "whole")});
  const std::string unclosed = body.substr(0, body.rfind("--\r\n"));
  auto r = Send(MultipartType(), unclosed, std::to_string(body.size()));
  r->Client().Close();
  EXPECT_TRUE(ReceiveBody(r->Context()));
  EXPECT_EQ(r->Context().PartComplete, std::vector<bool>{true});
  EXPECT_EQ(r->PartFile(0), "whole");
}

TEST_F(RequestBodyTest, AnUrlencodedBodyStopsAtContentLengthAndGrowsWithWhatArrives) {
  auto r = Send("application/x-www-form-urlencoded", "a=1&b=2&c=3", "7");
  ASSERT_TRUE(ReceiveBody(r->Context()));
  EXPECT_EQ(r->Context().Uri.Query.GetValue("b"), "2");
  EXPECT_EQ(r->Context().Uri.Query.IndexOfName("c"), -1);
  EXPECT_TRUE(LeftUnreadFrom(*r, "a=1&b=2&c=3", 7));

  // A mebibyte announced, three bytes sent: the text holds what came.
  auto small = Send("", "a=1", "3");
  small->Client().Close();
  TBodyReader reader(small->Context().Socket, *server_, kMaxFormBodyBytes);
  std::string text;
  reader.ReadRest(text);
  EXPECT_EQ(text, "a=1");
  EXPECT_LT(text.capacity(), static_cast<size_t>(kBodyRestPassBytes) * 2);
}

// ---- the pace rule

class BodyPaceTest : public RequestBodyTest {
 protected:
  void TearDown() override {
    BodyPaceGraceMillis = kBodyPaceGraceMillis;
    BodyMinBytesPerSecond = kBodyMinBytesPerSecond;
  }

  // Sends `head` and then one byte every 10 ms until the reception, run by
  // `receive` on this thread meanwhile, has ended (or a generous bound has
  // passed). True when the reception closed the connection.
  static bool Trickle(Reception& r, const std::string& head, const std::function<void()>& receive) {
    std::atomic<bool> done{false};
    std::thread writer([&] {
      r.Client().SendText(head, 1);
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!done && std::chrono::steady_clock::now() < give_up) {
        if (r.Client().SendText("x", 1) != 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    receive();
    done = true;
    writer.join();
    return !r.Context().Socket.IsAlive();
  }
};

TEST(BodyPaceRuleTest, JudgedOnlyAfterTheGraceByTheAverageSinceTheBodyBegan) {
  struct Case {
    int64_t received;
    uint64_t elapsed_ms;
    bool too_slow;
  };
  const std::vector<Case> cases = {
      {0, 19999, false},        // within the grace nothing is judged
      {0, 20000, true},         // silent from the start
      {10000, 20000, false},    // exactly 500 per second
      {9999, 20000, true},      // one byte short
      {10000, 20001, true},     // the average keeps falling while nothing comes
      {1000000, 60000, false},  // a fast start pays for a long pause
  };
  const uint64_t began = 5000;
  const TBodyPace pace(began);
  for (const Case& c : cases) {
    EXPECT_EQ(pace.TooSlow(c.received, began + c.elapsed_ms), c.too_slow)
        << c.received << " bytes after " << c.elapsed_ms << " ms";
  }
}

TEST_F(BodyPaceTest, ATrickledBodyHasItsConnectionClosedOnceTheGraceHasPassed) {
  // 100 bytes per second against a minimum of 100000 after 300 ms.
  BodyPaceGraceMillis = 300;
  BodyMinBytesPerSecond = 100000;
  struct Case {
    const char* name;
    std::string content_type;
    std::string head;
    bool received;
  };
  const std::string part = Multipart({FilePart("slow", "")});
  const std::vector<Case> cases = {
      {"multipart", MultipartType(), part.substr(0, part.find("\r\n\r\n") + 4), false},
      {"urlencoded", "application/x-www-form-urlencoded", "msg=", true},
  };
  for (const Case& c : cases) {
    Reception r(*server_, c.content_type, "100000");
    ASSERT_TRUE(r.Connected());
    bool received = !c.received;
    EXPECT_TRUE(Trickle(r, c.head, [&] { received = ReceiveBody(r.Context()); })) << c.name;
    EXPECT_EQ(received, c.received) << c.name;
  }
}

TEST_F(BodyPaceTest, ABodyThatPausesButKeepsTheAverageIsReceived) {
  // 2000 bytes at once keep a 500-per-second average for four seconds, so a
  // pause well past the grace time is fine.
  BodyPaceGraceMillis = 100;
  const std::string body = Multipart({FilePart("f", std::string(3000, 'p'))});
  Reception r(*server_, MultipartType(), std::to_string(body.size()));
  ASSERT_TRUE(r.Connected());
  std::thread writer([&] {
    r.Client().SendText(body.substr(0, 2000), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    r.Client().SendText(body.substr(2000), 1);
  });
  const bool received = ReceiveBody(r.Context());
  writer.join();
  EXPECT_TRUE(received);
  EXPECT_EQ(r.PartFile(0), std::string(3000, 'p'));
}

// ---- the scanner alone

TEST(MultipartScanTest, BoundaryIsTheRestOfTheValueAfterBoundaryEquals) {
  struct Case {
    std::string content_type;
    std::string boundary;
    bool found;
  };
  const std::vector<Case> cases = {
      {"multipart/form-data; boundary=----abc", "----abc", true},
      {"multipart/form-data; boundary=\"q\"", "\"q\"", true},
      {"multipart/form-data; boundary=a; charset=x", "a; charset=x", true},
      {"multipart/form-data; Boundary=a", "", false},
      {"multipart/form-data; boundary=", "", true},
      {"multipart/form-data; boundary=" + std::string(300, 'b'), std::string(255, 'b'), true},
  };
  for (const Case& c : cases) {
    bool found = !c.found;
    EXPECT_EQ(MultipartBoundary(c.content_type, &found), c.boundary) << c.content_type;
    EXPECT_EQ(found, c.found) << c.content_type;
  }
  EXPECT_EQ(MultipartDelimiter("abc"), "--abc");
}

TEST(MultipartScanTest, EverySplitOfABodyGivesTheSameContent) {
  // Feeds the content, the CR LF, the delimiter and a tail through two reads
  // cut at every position, keeping back what the scan leaves, as the part
  // copy does; the content must come out whole and alone.
  const std::string pattern = "\r\n--XyZ";
  const std::string content = "ab\r\n-\r\n--Xy\rc";
  const std::string stream = content + pattern + "--\r\n";
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    std::string written;
    std::string held;
    std::string rest = stream;
    bool found = false;
    for (size_t take : {cut, stream.size()}) {
      std::string chunk = held + rest.substr(0, take);
      rest.erase(0, take);
      TPartScan scan = ScanPartChunk(chunk, pattern);
      written += chunk.substr(0, scan.content);
      held = chunk.substr(scan.keep_from);
      if (scan.found) {
        found = true;
        break;
      }
    }
    ASSERT_TRUE(found) << cut;
    EXPECT_EQ(written, content) << cut;
    EXPECT_EQ(held + rest, "--XyZ--\r\n") << cut;
  }
}

TEST(MultipartScanTest, TheFirstWholePatternIsFoundWhereverItStartsAndNearMissesStayContent) {
  // Each near miss is the pattern with one byte changed, or a prefix of it:
  // none may end the part, and the pattern is found at its first start.
  const std::string pattern = "\r\n--" + std::string(24, '-') + "3f2a9c0d4e5b6a7c";
  std::string misses;
  for (size_t i = 0; i < pattern.size(); ++i) {
    std::string miss = pattern;
    miss[i] = static_cast<char>(miss[i] ^ 0x20);
    misses += miss + pattern.substr(0, i);
  }
  ASSERT_EQ(ScanPartChunk(misses, pattern).found, false);
  for (size_t at = 0; at <= misses.size(); at += 7) {
    const std::string chunk = misses.substr(0, at) + pattern + "--\r\n" + pattern;
    TPartScan scan = ScanPartChunk(chunk, pattern);
    ASSERT_TRUE(scan.found) << at;
    EXPECT_EQ(scan.content, at) << at;
    EXPECT_EQ(scan.keep_from, at + 2) << at;
  }
  // Without the pattern every byte but the last pattern's length is content.
  TPartScan scan = ScanPartChunk(misses, pattern);
  EXPECT_EQ(scan.content, misses.size() - pattern.size());
  EXPECT_EQ(scan.keep_from, scan.content);
}

TEST(MultipartScanTest, ShortReadsAreHeldBackWhole) {
  TPartScan scan = ScanPartChunk("abc", "\r\n--XyZ");
  EXPECT_FALSE(scan.found);
  EXPECT_EQ(scan.content, 0u);
  EXPECT_EQ(scan.keep_from, 0u);
  scan = ScanPartChunk("0123456789", "\r\n--XyZ");
  EXPECT_EQ(scan.content, 3u);
  EXPECT_EQ(scan.keep_from, 3u);
}

}  // namespace
}  // namespace hearth

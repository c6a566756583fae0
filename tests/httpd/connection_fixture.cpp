#include "tests/httpd/connection_fixture.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "net/lookup_cache.h"
#include "net/oak_server.h"
#include "net/oak_socket.h"
#include "net/socket_timing.h"
#include "platform/base_dir.h"
#include "platform/name_lookup.h"
#include "support/savefile.h"

namespace hearth::httpd_test {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;  // 127.0.0.1
constexpr int32_t kAcceptMillis = 5000;
// A handler ends within its own pass limits; this only keeps a broken one
// from hanging the test run.
constexpr auto kAnswerLimit = std::chrono::seconds(30);
constexpr int32_t kReadWaitMillis = 50;

// Knows no names: the log's host field stays empty.
class NoNames final : public ReverseResolver {
 public:
  bool NameOf(const TIpAddress&, std::string&) override { return false; }
};

const std::regex kDateField(
    "\r\nDate: [A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d GMT\r\n");

}  // namespace

std::string LogEventOf(const std::string& line) {
  size_t at = 0;
  // Each pass steps over one tab, so after five the position is at the sixth field:
  // "a\tb\tc\td\te\tf\tg" gives "f\tg". A line with fewer than five tabs gives an empty text.
  for (int field = 0; field < 5 && at != std::string::npos; ++field) {
    at = line.find('\t', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? std::string() : line.substr(at);
}

void ConnectionFixture::SetUp() {
  static NoNames no_names;  // stays valid for lookups begun by any test
  LookupCache().SetResolver(no_names);
  SetBaseDir(base_.Dir());
  base_.MakeFolder("public");
  settings_ = "RootDir\t" + EscapeSettingValue(base_.Path("public/")) + "\r\n";
}

void ConnectionFixture::TearDown() {
  server_.reset();
  // This is a global, so a value changed by one test would otherwise carry over into the next.
  SocketRetryWait = kDefaultSocketRetryWait;
}

void ConnectionFixture::AddSettings(const std::string& lines) {
  settings_ += lines;
}

void ConnectionFixture::UseServer(std::unique_ptr<THearth> server) {
  base_.MakeFolder("conf");
  base_.Write("conf/server.ini", settings_);
  server_ = std::move(server);
  ASSERT_TRUE(server_->LoadSettings().CanStart);
}

THearth& ConnectionFixture::Server() {
  // Made on first use, which leaves a test time to add settings or to install a derived server.
  if (!server_) UseServer(std::make_unique<THearth>());
  return *server_;
}

void ConnectionFixture::WritePublic(const std::string& relative, std::string_view bytes) const {
  const std::string path = base_.Path("public/" + relative);
  fs::create_directories(fs::path(path).parent_path());
  base_.Write("public/" + relative, bytes);
}

std::vector<std::string> ConnectionFixture::ReadLog() const {
  const std::string text = support_test::ScratchFolder::Read(base_.Path("log/log.txt"));
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) break;  // a line still being written
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

TExchange ConnectionFixture::Exchange(std::string_view request) {
  THearth& server = Server();
  const size_t logged_before = ReadLog().size();
  TExchange out;

  TOakSocket accepted;
  TOakSocket client;
  // Port 0 lets the system choose a free port. The connection completes in the listen queue, so a
  // single thread can connect first and accept afterwards.
  if (!accepted.Listen(0) || !client.Connect("127.0.0.1", accepted.LocalPort()) ||
      !accepted.AcceptWithin(kAcceptMillis)) {
    ADD_FAILURE() << "no loopback connection";
    return out;
  }
  EXPECT_EQ(client.SendText(request, 1), static_cast<int32_t>(request.size()));

  // The connection thread's part: the handler, then the socket's close.
  TOakConThreadExecute context;
  context.SetSocket(accepted.Handle());
  context.SetServer(&server);
  context.PeerAddress = kLoopback;
  // The lambda holds references to locals of this function, so it must be joined before returning;
  // the early return above comes before the thread exists.
  std::thread worker([&] {
    server.HandleConnection(context);
    context.Socket.Close();
  });

  const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
  std::string chunk;
  while (client.IsAlive() && std::chrono::steady_clock::now() < deadline) {
    if (client.ReadSome(chunk, 65536) > 0) {
      out.Bytes += chunk;
    } else {
      client.WaitReadable(kReadWaitMillis);
    }
  }
  // Once joined, the handler has ended, so its log lines are in place when the log is read below.
  worker.join();
  EXPECT_FALSE(client.IsAlive()) << "the connection was not closed";

  const size_t end = out.Bytes.find("\r\n\r\n");
  out.Head = end == std::string::npos ? out.Bytes : out.Bytes.substr(0, end + 4);
  out.Body = end == std::string::npos ? std::string() : out.Bytes.substr(end + 4);
  out.Head = std::regex_replace(out.Head, kDateField, "\r\nDate: <date>\r\n");
  const std::vector<std::string> log = ReadLog();
  // The minimum keeps the start within the vector should the log have become shorter; LogLines is
  // then empty.
  out.LogLines.assign(
      log.begin() + static_cast<std::ptrdiff_t>(std::min(logged_before, log.size())), log.end());
  return out;
}

}  // namespace hearth::httpd_test

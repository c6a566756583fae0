// The address check against endpoints of its own on loopback: a good answer
// becomes ServerIPAddress and so the base URL of pages; a refused connection,
// an endless answer, an answer without a TAB line or with a text that is no
// address change nothing; a stop ends a check that waits at once.
#include "httpd/address_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "httpd/address_answer.h"
#include "httpd/hearth_server.h"
#include "httpd/page_frame.h"
#include "net/oak_socket.h"
#include "platform/base_dir.h"
#include "support/savefile.h"
#include "tests/support/scratch_folder.h"

namespace hearth {
namespace {

using support_test::ScratchFolder;

// Generous bounds that only keep a broken check from hanging the run; each
// is well below the check's own 10-second deadline where that matters.
constexpr int kEndLimitMillis = 8000;
constexpr int kAcceptMillis = 5000;

bool WaitFor(const std::function<bool()>& done, int limit_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// One connection on loopback: reads the request's header block, then does
// what the test asks with the socket, and notes when the client has gone.
class Endpoint {
 public:
  using Behaviour = std::function<void(TOakSocket&)>;

  explicit Endpoint(Behaviour behaviour) {
    EXPECT_TRUE(listener_.Listen(0));
    port_ = listener_.LocalPort();
    thread_ = std::thread([this, behaviour = std::move(behaviour)] {
      if (!listener_.AcceptWithin(kAcceptMillis)) return;
      listener_.ReadUntil(request_, "\r\n\r\n", 0, 1, 10000);
      request_read_ = true;
      behaviour(listener_);
      // Until the client closes its end.
      std::string chunk;
      while (!stop_ && listener_.IsAlive()) {
        if (listener_.ReadSome(chunk, 1024) <= 0) listener_.WaitReadable(20);
      }
      client_gone_ = true;
    });
  }
  ~Endpoint() {
    stop_ = true;
    thread_.join();
  }

  uint16_t Port() const { return port_; }
  // The request's header block once it has been read (empty before).
  std::string Request() const { return request_read_ ? request_ : std::string(); }
  bool ClientGone() const { return client_gone_; }

 private:
  TOakSocket listener_;
  uint16_t port_ = 0;
  std::string request_;
  std::atomic<bool> request_read_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> client_gone_{false};
  std::thread thread_;
};

// An answer that keeps its connection open, as a keep-alive server does.
Endpoint::Behaviour Answer(const std::string& body) {
  return [body](TOakSocket& s) {
    s.SendText("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body, 1);
  };
}

class AddressCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { SetBaseDir(base_.Dir()); }

  // A loaded server whose check asks 127.0.0.1 at `port`.
  std::unique_ptr<THearth> ServerAskingPort(uint16_t port) {
    base_.MakeFolder("conf");
    base_.Write("conf/server.ini",
                "ServerIPAddress\tfiles.example\r\nAddressCheckHost\t127.0.0.1\r\n"
                "AddressCheckPort\t" +
                    std::to_string(port) + "\r\n");
    auto server = std::make_unique<THearth>();
    EXPECT_TRUE(server->LoadSettings().CanStart);
    return server;
  }

  // Runs one check to its end; the ServerIPAddress it leaves.
  std::string CheckWith(Endpoint::Behaviour behaviour, std::string* request = nullptr) {
    Endpoint endpoint(std::move(behaviour));
    std::unique_ptr<THearth> server = ServerAskingPort(endpoint.Port());
    EXPECT_TRUE(server->StartAddressCheck());
    EXPECT_TRUE(WaitFor([&] { return server->CheckThreads.load() == 0; }, kEndLimitMillis))
        << "the check did not end";
    if (request != nullptr) *request = endpoint.Request();
    return server->Settings()->ServerIPAddress;
  }

  ScratchFolder base_;
};

TEST_F(AddressCheckTest, AGoodAnswerBecomesTheServersAddressWithoutWaitingForTheClose) {
  std::string request;
  EXPECT_EQ(CheckWith(Answer("no tab here\r\n192.0.2.1\tx\r\n"), &request), "192.0.2.1");
  EXPECT_EQ(request, BuildAddressCheckRequest("127.0.0.1"));

  Endpoint endpoint(Answer("host.example:8080\tok\r\n"));
  std::unique_ptr<THearth> server = ServerAskingPort(endpoint.Port());
  ASSERT_TRUE(server->StartAddressCheck());
  ASSERT_TRUE(WaitFor([&] { return server->CheckThreads.load() == 0; }, kEndLimitMillis));
  EXPECT_EQ(BaseUrl(*server->Settings()), "http://host.example:8080/");
  // The next save writes the address the check found.
  ASSERT_TRUE(server->SaveSettings());
  TOakenSavefile file(base_.Path("conf/server.ini"));
  ASSERT_TRUE(file.Load());
  EXPECT_EQ(file.ReadString("ServerIPAddress", ""), "host.example:8080");
}

TEST_F(AddressCheckTest, AnswersThatAreNoAddressChangeNothing) {
  const struct {
    const char* what;
    Endpoint::Behaviour behaviour;
  } cases[] = {
      {"an error page without a TAB", Answer("<html>Not Found</html>")},
      {"a TAB line after the first 100 bytes",
       Answer(std::string(120, 'x') + "\r\n192.0.2.1\tx\r\n")},
      {"a text that is no address", Answer("evil.example/x?<b>\tx\r\n")},
      {"a blank in the address", Answer("a b\tx\r\n")},
      {"a header block without its end",
       [](TOakSocket& s) { s.SendText("HTTP/1.1 200 OK\r\n" + std::string(2000, 'h'), 1); }},
      {"an endless body",
       [](TOakSocket& s) {
         s.SendText("HTTP/1.1 200 OK\r\n\r\n", 1);
         while (s.SendText(std::string(4096, 'b'), 1) > 0) {
         }
       }},
      {"the connection closed at once", [](TOakSocket& s) { s.Close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CheckWith(c.behaviour), "files.example");
  }
}

TEST_F(AddressCheckTest, ARefusedConnectionChangesNothing) {
  uint16_t closed_port = 0;
  {
    TOakSocket probe;
    ASSERT_TRUE(probe.Listen(0));
    closed_port = probe.LocalPort();
  }  // nothing listens there any more
  std::unique_ptr<THearth> server = ServerAskingPort(closed_port);
  ASSERT_TRUE(server->StartAddressCheck());
  ASSERT_TRUE(WaitFor([&] { return server->CheckThreads.load() == 0; }, kEndLimitMillis));
  EXPECT_EQ(server->Settings()->ServerIPAddress, "files.example");
}

TEST_F(AddressCheckTest, TheServersReleaseEndsAWaitingCheck) {
  // An endpoint that never answers: the check would wait for its deadline.
  Endpoint endpoint([](TOakSocket&) {});
  std::unique_ptr<THearth> server = ServerAskingPort(endpoint.Port());
  ASSERT_TRUE(server->StartAddressCheck());
  ASSERT_TRUE(WaitFor([&] { return !endpoint.Request().empty(); }, kEndLimitMillis));
  THearth::WaitAndFree(std::move(server));
  // Withdrawn, the check lets go of its connection long before its deadline.
  EXPECT_TRUE(WaitFor([&] { return endpoint.ClientGone(); }, kEndLimitMillis));
}

TEST_F(AddressCheckTest, AWithdrawnCheckDropsItsResultAndADetachedOneTouchesNothing) {
  std::unique_ptr<THearth> server = ServerAskingPort(1);
  const std::string address = "192.0.2.7";
  {
    TAddressCheckLink link(*server);
    server->CheckThreads = 1;
    link.Withdraw();
    link.Finish(&address);
    EXPECT_EQ(server->Settings()->ServerIPAddress, "files.example");
    EXPECT_EQ(server->CheckThreads.load(), 0);
  }
  {
    TAddressCheckLink link(*server);
    server->CheckThreads = 1;
    link.Detach();
    link.Finish(&address);
    EXPECT_EQ(server->Settings()->ServerIPAddress, "files.example");
    EXPECT_EQ(server->CheckThreads.load(), 1);
  }
  server->CheckThreads = 0;
}

}  // namespace
}  // namespace hearth

// A control connection and its transfers over loopback, with the threads of
// a real server: the replies of both threads, passive and active transfers,
// and the end of a connection while a transfer runs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ftpd/forge_server.h"
#include "net/address_text.h"
#include "net/service_loop.h"
#include "net/service_thread.h"
#include "net/socket_timing.h"
#include "platform/base_dir.h"
#include "platform/socket.h"
#include "tests/support/scratch_folder.h"

namespace hearth {
namespace {

using support_test::ScratchFolder;

constexpr int32_t kWaitPasses = 5000;  // of 1 ms: a generous bound for a reply

class ForgeConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    SetBaseDir(base_.Dir());
    base_.MakeFolder("conf");
    base_.MakeFolder("pub");
    base_.Write("conf/forgeauth.txt", "*\t*\t@rwdf\r\n");
    server_ = std::make_unique<TForge>();
    server_->RootDir = base_.Path("pub");
    server_->UsePassive = true;
    server_->Port = 0;
    ASSERT_TRUE(server_->Listen());
    loop_ = std::make_unique<TOakServiceThread>(std::vector<TOakServer*>{server_.get()});
    ASSERT_TRUE(control_.Connect("127.0.0.1", server_->LocalPort()));
    EXPECT_EQ(Line(), "220- hearth 20070912  Moonstone 3\r\n");
    EXPECT_EQ(Line(), "220 Please enter your user name.\r\n");
    EXPECT_EQ(Command("PASS x"), "230 Logged in.\r\n");
  }

  void TearDown() override {
    control_.Close();
    loop_->Stop();
    server_->StopListening();
    WaitUntilIdle({server_.get()}, 10000);
    ReleaseServer(std::move(server_));
  }

  std::string Line() {
    std::string line;
    control_.ReadUntil(line, "\r\n", kWaitPasses, 1, 2000);
    return line;
  }

  std::string Command(const std::string& line) {
    control_.SendText(line + "\r\n", 1);
    return Line();
  }

  // PASV, then a connection to the port it names.
  bool OpenPassive(TOakSocket& data) {
    const std::string reply = Command("PASV");
    const size_t open = reply.find('(');
    if (reply.rfind("227 ", 0) != 0 || open == std::string::npos) return false;
    std::string fields = reply.substr(open + 1);
    int parts[6] = {};
    for (int& part : parts) {
      part = std::stoi(fields);
      fields.erase(0, fields.find_first_of(",)") + 1);
    }
    return data.Connect("127.0.0.1", parts[4] * 256 + parts[5]);
  }

  ScratchFolder base_;
  std::unique_ptr<TForge> server_;
  std::unique_ptr<TOakServiceThread> loop_;
  TOakSocket control_;
};

// Reads a data connection to its end.
std::string Drain(TOakSocket& data) {
  std::string all;
  char buffer[4096];
  for (int pass = 0; pass < kWaitPasses && data.IsAlive(); ++pass) {
    const int32_t n = data.Read(buffer, sizeof buffer);
    if (n > 0) all.append(buffer, static_cast<size_t>(n));
    if (n == 0) data.WaitReadable(1);
  }
  return all;
}

TEST_F(ForgeConnection, PassiveAndActiveTransfers) {
  const std::string content(100000, 'c');
  base_.Write("pub/f.bin", content);
  {
    TOakSocket data;
    ASSERT_TRUE(OpenPassive(data));
    EXPECT_EQ(Command("RETR f.bin"), "150 OK\r\n");
    EXPECT_EQ(Drain(data), content);
    EXPECT_EQ(Line(), "226 OK\r\n");
  }
  {
    // Active: the server connects to a listener of ours.
    TOakSocket listener;
    ASSERT_TRUE(listener.Listen(0));
    const std::string port = PortAddressText(0x7F000001, listener.LocalPort());
    EXPECT_EQ(Command("PORT " + port), "200 OK\r\n");
    EXPECT_EQ(Command("STOR up.bin"), "150 OK\r\n");
    ASSERT_TRUE(listener.AcceptWithin(5000));
    EXPECT_EQ(listener.SendText(content, 1), static_cast<int32_t>(content.size()));
    listener.Close();
    EXPECT_EQ(Line(), "226 OK\r\n");
    EXPECT_EQ(ScratchFolder::Read(base_.Path("pub/up.bin")), content);
  }
  {
    TOakSocket data;
    ASSERT_TRUE(OpenPassive(data));
    EXPECT_EQ(Command("REST 99990"),
              "350 Restarting at 99990. Send STORE or RETRIEVE to initiate transfer.\r\n");
    EXPECT_EQ(Command("NLST"), "150 OK\r\n");
    Drain(data);
    EXPECT_EQ(Line(), "226 OK\r\n");
  }
}

// The names in the public folder, hidden ones included.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

TEST_F(ForgeConnection, AStalledUploadAnswers426AndLeavesNothing) {
  SocketStallMillis = 300;
  TOakSocket data;
  ASSERT_TRUE(OpenPassive(data));
  EXPECT_EQ(Command("STOR stalled.bin"), "150 OK\r\n");
  EXPECT_EQ(data.SendText("first bytes", 1), 11);
  // While it runs, the bytes are in a hidden file beside the name.
  for (int poll = 0; poll < kWaitPasses && Names(base_.Path("pub")).empty(); ++poll) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::vector<std::string> during = Names(base_.Path("pub"));
  ASSERT_EQ(during.size(), 1u);
  EXPECT_EQ(during[0].rfind(".stalled.bin.", 0), 0u) << during[0];
  EXPECT_EQ(Line(), "426 Connection closed; transfer aborted.\r\n");
  SocketStallMillis = kSocketStallMillis;
  EXPECT_TRUE(Names(base_.Path("pub")).empty());
}

TEST_F(ForgeConnection, EndOfTheControlConnectionStopsARunningTransfer) {
  base_.Write("pub/big.bin", std::string(8 << 20, 'b'));
  TOakSocket data;
  ASSERT_TRUE(OpenPassive(data));
  EXPECT_EQ(Command("RETR big.bin"), "150 OK\r\n");
  // The data connection is not read: the transfer waits on full buffers
  // while the control connection goes.
  control_.Close();
  const std::string got = Drain(data);
  EXPECT_LT(got.size(), size_t{8} << 20);
  // The connection's thread ends (IsIdle is safe beside the service thread).
  // The drained data socket is always readable, so each poll sleeps instead.
  for (int poll = 0; poll < kWaitPasses && !server_->IsIdle(); ++poll) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(server_->IsIdle());
}

}  // namespace
}  // namespace hearth

// A process out of descriptors: accepts fail, and the server must neither
// spin nor stop, and must serve again once descriptors are free.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "net/oak_server.h"
#include "net_test_support.h"
#include "platform/clock.h"
#include "platform/file_info.h"
#include "platform/file_limit.h"
#include "platform/socket.h"

namespace hearth {
namespace {

using test::ConnectMade;
using test::Greet;
using test::Greeted;

// Client sockets made while descriptors are still free.
std::vector<UniqueFd> OpenClients(int n) {
  std::vector<UniqueFd> fds;
  for (int i = 0; i < n; ++i) fds.push_back(OpenTcpSocket());
  return fds;
}

// The highest descriptor number open in this process; -1 when unknown.
int HighestOpenDescriptor() {
  std::vector<FolderEntry> entries;
  if (!ListFolder("/proc/self/fd", entries)) return -1;
  int highest = -1;
  for (const FolderEntry& e : entries) highest = std::max(highest, std::stoi(e.name));
  return highest;
}

// Leaves the process without a free descriptor the way a busy process
// stands: the limit lies just above every open descriptor (so the spare that
// accepts keep is below it, wherever an earlier shortage left it), and
// placeholders take each free number below the limit.
constexpr size_t kMaxPlaceholders = 4096;
bool ExhaustDescriptors(std::vector<UniqueFd>& placeholders) {
  int highest = HighestOpenDescriptor();
  if (highest < 0 || !SetOpenFileLimit(static_cast<uint64_t>(highest) + 1)) return false;
  while (placeholders.size() < kMaxPlaceholders) {
    UniqueFd fd = OpenTcpSocket();
    if (!fd.IsOpen()) break;
    placeholders.push_back(std::move(fd));
  }
  return LowestFreeDescriptor() == -1;
}

// CPU time the whole process uses over about a second, in ms.
int64_t CpuMillisOverASecond() {
  uint64_t before = ProcessCpuMicros();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  return static_cast<int64_t>(ProcessCpuMicros() - before) / 1000;
}

// Serves one connection and waits until the service thread is back in its
// poll, so that every path of the loop has run once while descriptors are
// free (the first UBSan check of a call needs one) and nothing else runs
// when the limit is lowered.
bool ServedOnce(test::RunningServer& running) {
  TOakSocket client;
  return running.Listening() && client.Connect("127.0.0.1", running.Port()) && Greeted(client) &&
         test::WaitFor([&] { return running.Server().IsIdle(); }, 5000);
}

class OpenFileLimit : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = hearth::OpenFileLimit(); }
  void TearDown() override { SetOpenFileLimit(saved_); }
  uint64_t saved_ = 0;
};

TEST_F(OpenFileLimit, ConnectionsAreRefusedWhileNoDescriptorIsLeft) {
  test::RunningServer running(Greet);
  ASSERT_TRUE(ServedOnce(running));
  std::vector<UniqueFd> made = OpenClients(3);
  std::vector<UniqueFd> placeholders;
  placeholders.reserve(kMaxPlaceholders);
  bool exhausted = ExhaustDescriptors(placeholders);

  std::vector<TOakSocket> clients(made.size());
  bool connected = true;
  for (size_t i = 0; i < made.size(); ++i) {
    connected = ConnectMade(made[i], running.Port(), clients[i]) && connected;
  }
  // Each waiting connection is taken and closed at once, with the spare
  // descriptor the accept keeps for this.
  bool all_refused = true;
  for (TOakSocket& c : clients) all_refused = test::PeerClosedWithoutData(c) && all_refused;
  int64_t cpu_ms = CpuMillisOverASecond();
  // Descriptors back before any assertion, which may need some to report.
  ASSERT_TRUE(SetOpenFileLimit(saved_));
  placeholders.clear();
  ASSERT_TRUE(exhausted);
  ASSERT_TRUE(connected);
  EXPECT_TRUE(all_refused);
  EXPECT_LT(cpu_ms, 500);

  TOakSocket after;
  ASSERT_TRUE(after.Connect("127.0.0.1", running.Port()));
  EXPECT_TRUE(Greeted(after));
}

TEST_F(OpenFileLimit, WaitingConnectionsAreServedOnceDescriptorsAreFree) {
  test::RunningServer running(Greet);
  ASSERT_TRUE(ServedOnce(running));
  std::vector<UniqueFd> made = OpenClients(3);
  // Below every descriptor in use: not even the spare can be taken back.
  ASSERT_TRUE(SetOpenFileLimit(3));
  std::vector<TOakSocket> clients(made.size());
  bool connected = true;
  for (size_t i = 0; i < made.size(); ++i) {
    connected = ConnectMade(made[i], running.Port(), clients[i]) && connected;
  }
  // The connections wait in the backlog; the service thread pauses instead
  // of spinning on the failing accept.
  int64_t cpu_ms = CpuMillisOverASecond();
  int threads = running.Server().ThreadCount();
  ASSERT_TRUE(SetOpenFileLimit(saved_));
  ASSERT_TRUE(connected);
  EXPECT_LT(cpu_ms, 500);
  EXPECT_EQ(threads, 0);
  for (TOakSocket& c : clients) EXPECT_TRUE(Greeted(c));
}

}  // namespace
}  // namespace hearth

/*
 * Checks sending a stretch of a file over a real loopback connection: the bytes that arrive, and
 * the ways a transfer ends early. MakeFile writes a patterned file and opens it, SendFileRange
 * sends from the server side of the pair, and the client side reads or deliberately doesn't. The
 * stall bound is a global that one test lowers, so TearDown puts it back.
 */
#include "net/file_send.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "net/oak_server.h"
#include "net/socket_timing.h"
#include "net_test_support.h"
#include "platform/file_stream.h"

namespace hearth {
namespace {

// Larger than what the loopback send and receive buffers hold together.
constexpr int64_t kBigFileBytes = int64_t{64} << 20;

class FileSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pair.Open());
    std::random_device rd;
    // Random parts in the name keep test processes that run side by side from writing to the same
    // file.
    path_ = std::filesystem::temp_directory_path() /
            ("hearth-file-send-" + std::to_string(rd()) + "-" + std::to_string(rd()));
  }
  void TearDown() override {
    SocketStallMillis = kSocketStallMillis;
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  // A file of `size` bytes (byte i is i % 251), opened for reading.
  FileStream MakeFile(int64_t size) {
    {
      // The inner block closes the output stream, which flushes it, before the file is opened for
      // reading.
      std::string bytes(static_cast<size_t>(size), '\0');
      // A period of 251 shares no factor with powers of two, so data displaced by a block such as
      // 256 or 4096 bytes doesn't match by chance.
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
      std::ofstream out(path_, std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    FileStream file;
    EXPECT_TRUE(file.OpenRead(path_.string()));
    return file;
  }

  test::LoopbackPair pair;
  std::filesystem::path path_;
};

TEST_F(FileSendTest, SendsTheStretchAskedFor) {
  FileStream file = MakeFile(1000);
  FileSendResult result = SendFileRange(pair.server, file.Handle(), 100, 300);
  EXPECT_EQ(result.sent, 300);
  EXPECT_FALSE(result.file_ended);
  EXPECT_TRUE(pair.server.IsAlive());
  std::string got;
  pair.client.ReadText(got, 300, 1);
  ASSERT_EQ(got.size(), 300u);
  for (size_t i = 0; i < got.size(); ++i) {
    // Byte i of the answer is byte 100 + i of the file, so a wrong start offset fails at once.
    ASSERT_EQ(static_cast<unsigned char>(got[i]), (100 + i) % 251) << i;
  }
}

TEST_F(FileSendTest, AFileShorterThanAskedEndsTheConnectionAfterItsBytes) {
  FileStream file = MakeFile(100);
  FileSendResult result = SendFileRange(pair.server, file.Handle(), 0, 200);
  EXPECT_EQ(result.sent, 100);
  EXPECT_TRUE(result.file_ended);
  EXPECT_FALSE(pair.server.IsAlive());
  std::string got;
  pair.client.ReadText(got, 200, 1);
  EXPECT_EQ(got.size(), 100u);  // then the end of the stream
}

TEST_F(FileSendTest, APeerThatNeverReadsIsCutOffAtTheStallBound) {
  // Lowered so that the test needn't wait for the normal bound. The file is larger than the socket
  // buffers, so the send really does block.
  SocketStallMillis = 300;
  FileStream file = MakeFile(kBigFileBytes);
  FileSendResult result = SendFileRange(pair.server, file.Handle(), 0, kBigFileBytes);
  EXPECT_LT(result.sent, kBigFileBytes);
  EXPECT_FALSE(result.file_ended);
  EXPECT_FALSE(pair.server.IsAlive());
}

TEST_F(FileSendTest, TheOwnersStopEndsTheTransfer) {
  FileStream file = MakeFile(kBigFileBytes);
  // This server never listens; it only lends its stop state to the socket that names it as owner.
  TOakServer owner;
  pair.server.SetOwner(&owner);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    owner.StopListening();
  });
  FileSendResult result = SendFileRange(pair.server, file.Handle(), 0, kBigFileBytes);
  // The thread uses `owner` by reference, so it has to end before `owner` goes out of scope.
  stopper.join();
  EXPECT_LT(result.sent, kBigFileBytes);  // well before the stall bound of a minute
}

}  // namespace
}  // namespace hearth

/*
 * Feeds a command reader over a real loopback connection and checks how it puts lines together
 * from bytes that arrive in pieces. Lines come back with their CR LF, an unfinished one stays
 * pending, and one over the length limit is dropped without harming the next.
 */
#include "ftpd/command_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace hearth {
namespace {

// A connected pair over loopback: `server` reads what `client` sends.
class CommandReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free port, which LocalPort then reports. Connecting before
    // accepting works in one thread because the listening socket queues the connection.
    ASSERT_TRUE(server_.Listen(0));
    ASSERT_TRUE(client_.Connect("127.0.0.1", server_.LocalPort()));
    ASSERT_TRUE(server_.AcceptWithin(5000));
  }

  void Send(const std::string& bytes) {
    ASSERT_EQ(client_.SendText(bytes, 1), static_cast<int32_t>(bytes.size()));
  }

  // The next line, waiting a few reads for it.
  std::string NextLine() {
    std::string line;
    for (int i = 0; i < 50; ++i) {
      if (reader_.ReadLine(server_, line) != TLineRead::kNone) break;
    }
    return line;
  }

  TOakSocket server_;
  TOakSocket client_;
  TCommandReader reader_;
};

TEST_F(CommandReaderTest, APartOfALineWaitsForTheRest) {
  Send("NO");
  std::string line;
  EXPECT_EQ(reader_.ReadLine(server_, line), TLineRead::kNone);
  EXPECT_EQ(reader_.Pending(), "NO");
  Send("OP\r\nUSER a\r");
  EXPECT_EQ(NextLine(), "NOOP\r\n");
  Send("\n");
  EXPECT_EQ(NextLine(), "USER a\r\n");
}

TEST_F(CommandReaderTest, OverlongLinesAreDroppedWhole) {
  // Two bytes are left for CR LF, so this line fills the limit exactly and still passes; the added
  // "b" below takes it one over.
  const std::string longest(kMaxCommandLineBytes - 2, 'a');
  Send(longest + "\r\n");
  EXPECT_EQ(NextLine(), longest + "\r\n");
  Send(longest + "b\r\nNOOP\r\n");
  EXPECT_EQ(NextLine(), "NOOP\r\n");
  // One that arrives in pieces, its CR LF split too.
  Send(std::string(1200, 'x'));
  std::string line;
  EXPECT_EQ(reader_.ReadLine(server_, line), TLineRead::kNone);
  Send(std::string(500, 'y') + "\r");
  EXPECT_EQ(reader_.ReadLine(server_, line), TLineRead::kNone);
  Send("\nPWD\r\n");
  EXPECT_EQ(NextLine(), "PWD\r\n");
  EXPECT_EQ(reader_.Pending(), "");
}

TEST_F(CommandReaderTest, TheEndOfTheConnectionFailsAfterTheLastLine) {
  Send("QUIT\r\n");
  client_.Close();
  EXPECT_EQ(NextLine(), "QUIT\r\n");
  std::string line;
  TLineRead read = TLineRead::kNone;
  // The close may take a few reads to show, so kNone is retried.
  for (int i = 0; i < 50 && read == TLineRead::kNone; ++i) read = reader_.ReadLine(server_, line);
  EXPECT_EQ(read, TLineRead::kFailed);
}

}  // namespace
}  // namespace hearth

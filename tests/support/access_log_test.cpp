/*
 * Checks the access log from the text of one line up to many threads writing while the file is
 * moved. The line tests build text from a fixed time and compare it byte for byte, with labels and
 * names in Shift_JIS. The file tests point the base folder at a scratch folder, append lines and
 * read the file back. Between lines they delete, move or replace the log, because each line has to
 * land wherever the log path leads at that moment.
 */
#include "support/access_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/base_dir.h"
#include "platform/datetime.h"
#include "tests/support/scratch_folder.h"

namespace hearth {
namespace {

using support_test::ScratchFolder;

// Keeps empty parts, so the result has one part more than there are separators: "a\t\tb" gives
// "a", "" and "b". The separator must not be empty, or the search would never move forward.
std::vector<std::string> Split(const std::string& text, const std::string& sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    size_t at = text.find(sep, from);
    if (at == std::string::npos) {
      parts.push_back(text.substr(from));
      return parts;
    }
    parts.push_back(text.substr(from, at - from));
    from = at + sep.size();
  }
}

// A fixed time makes whole lines comparable. It prints as 13:05:09 07/09/12, with the time first
// and a two-digit year.
const DateTime kSample = FromCivil({2007, 9, 12, 13, 5, 9});

TEST(AccessLogLine, SixFieldsWithTheConnectionsIdentity) {
  // The address is a number with the first octet in the highest byte: 0xC0A80102 prints as
  // 192.168.1.2.
  THearthLog http("host.example", kLogServerHttp, 4321, 0xC0A80102);
  EXPECT_EQ(http.BuildLine(kLogConnect, {}, kSample),
            "HTTP\t13:05:09 07/09/12\thost.example\t192.168.1.2\t4321\t\x90\xda\x91\xb1");
  THearthLog ftp("", kLogServerFtp, 7, 0x7F000001);
  EXPECT_EQ(ftp.BuildLine(kLogDisconnect, {}, FromCivil({2000, 1, 5, 1, 2, 3})),
            "FTP\t01:02:03 00/01/05\t\t127.0.0.1\t7\t\x90\xd8\x92\x66");
  // A server number without a name leaves the first field empty but keeps its TAB, so the other
  // fields stay in place. The largest port and address show that both print as unsigned.
  THearthLog other("h", 2, 4294967295u, 0xFFFFFFFF);
  EXPECT_EQ(other.BuildLine(kLogConnect, {}, kSample),
            "\t13:05:09 07/09/12\th\t255.255.255.255\t4294967295\t\x90\xda\x91\xb1");
}

TEST(AccessLogLine, EventTextOfEveryKind) {
  const std::string sjis_name = "\x93\xfa\x96\x7b\x8c\xea";  // 日本語
  // Each text is what follows the six fixed fields' last TAB, starting with the event's label.
  // Kinds without a label give an empty text. The disk path of kind 3 goes in as UTF-8 and comes
  // out as Shift_JIS. Kind 10 takes the first and last byte of a range and adds the length,
  // counting both ends: 0 to 1023 gives 1023 - 0 + 1 = 1,024.
  const struct {
    uint8_t kind;
    std::vector<LogValue> values;
    std::string text;
  } cases[] = {
      {1, {}, "\x90\xda\x91\xb1"},
      {2, {}, "\x90\xd8\x92\x66"},
      {3,
       {"/%93%fa/", "/srv/share/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e/"},
       "\x8f\xea\x8f\x8a\t/%93%fa/\t/srv/share/" + sjis_name + "/"},
      {4, {"alice", true}, "\x94\x46\x8f\xd8\talice\t\x81\x9b"},
      {4, {"alice", false}, "\x94\x46\x8f\xd8\talice\t\x81\x7e"},
      {5, {"ignored"}, ""},
      {6, {200}, "\x8c\x8b\x89\xca\t200\tOK"},
      {6, {206}, "\x8c\x8b\x89\xca\t206\tPartial Content"},
      {6, {416}, "\x8c\x8b\x89\xca\t416\t"},
      {7, {"note"}, "\x92\x8e\x8e\xe6\tnote"},
      {8, {226}, "\x8c\x8b\x89\xca\t226"},
      {9, {"RETR a.txt"}, "\x96\xbd\x97\xdf\tRETR a.txt"},
      // A password never reaches the log, even with the whole line given.
      {9, {"PASS secret word"}, "\x96\xbd\x97\xdf\tPASS"},
      {9, {"pass secret"}, "\x96\xbd\x97\xdf\tpass"},
      {9, {"PASS"}, "\x96\xbd\x97\xdf\tPASS"},
      {9, {"PASSIVE x"}, "\x96\xbd\x97\xdf\tPASSIVE x"},
      {10, {int64_t{0}, int64_t{1023}}, "\x94\xcd\x88\xcd\t0\t1,023\t1,024"},
      {10,
       {int64_t{1000000}, int64_t{1999999}},
       "\x94\xcd\x88\xcd\t1,000,000\t1,999,999\t1,000,000"},
      {11, {"x"}, ""},
      {255, {}, ""},
      // Values that are missing read as empty texts and 0.
      {4, {}, "\x94\x46\x8f\xd8\t\t\x81\x7e"},
      {3, {"/"}, "\x8f\xea\x8f\x8a\t/\t"},
  };
  THearthLog log("h", kLogServerHttp, 1, 0x01020304);
  const std::string prefix = "HTTP\t13:05:09 07/09/12\th\t1.2.3.4\t1\t";
  for (const auto& c : cases) {
    // The initializer list is rebuilt from the table's vector.
    std::string line;
    // An initializer list has its length fixed when compiled, so each number of values needs its
    // own call. A table row with more than two values would lose the rest here.
    switch (c.values.size()) {
      case 0:
        line = log.BuildLine(c.kind, {}, kSample);
        break;
      case 1:
        line = log.BuildLine(c.kind, {c.values[0]}, kSample);
        break;
      default:
        line = log.BuildLine(c.kind, {c.values[0], c.values[1]}, kSample);
        break;
    }
    // The cast makes the kind print as a number, since a uint8_t would print as a character.
    EXPECT_EQ(line, prefix + c.text) << "kind " << int(c.kind);
  }
}

TEST(AccessLogLine, ControlBytesInValuesAreWrittenAsHex) {
  const struct {
    std::string value, logged;
  } cases[] = {
      {"plain", "plain"},
      {"a\r\nb\tc", "a\\x0D\\x0Ab\\x09c"},
      {std::string("\x00\x1f\x7f", 3), "\\x00\\x1F\\x7F"},
      {"\x95\x5C\x83\x41 \x80\xff", "\x95\x5C\x83\x41 \x80\xff"},  // Shift_JIS stays whole
      {"back\\slash", "back\\slash"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeLogValue(c.value), c.logged) << c.value;

  // A user name, a path, a command and the host name with TAB, CR and LF keep
  // the event on one line with its six fields.
  THearthLog log("evil\thost\r\n", kLogServerFtp, 9, 0x0A000001);
  // Unescaped, this name would end the line and start what looks like a second FTP entry.
  const std::string user = "bob\r\n\tFTP\tforged";
  std::string auth = log.BuildLine(kLogAuth, {user, true}, kSample);
  EXPECT_EQ(auth.find_first_of("\r\n"), std::string::npos);
  std::vector<std::string> fields = Split(auth, "\t");
  ASSERT_EQ(fields.size(), 8u);  // six fields, the event text holding two TABs
  EXPECT_EQ(fields[2], "evil\\x09host\\x0D\\x0A");
  EXPECT_EQ(fields[6], "bob\\x0D\\x0A\\x09FTP\\x09forged");
  // A command event holds one TAB between label and command, which makes seven parts. A path event
  // holds two and makes eight.
  EXPECT_EQ(Split(log.BuildLine(kLogFtpCommand, {"NOOP\r\nX"}, kSample), "\t").size(), 7u);
  EXPECT_EQ(Split(log.BuildLine(kLogPath, {"/a\tb", "/srv/\n"}, kSample), "\t").size(), 8u);
}

// Gives each test its own base folder with an empty log folder in it. The append calls take no
// path, so the base folder set here is what leads them to the file.
class AccessLogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set anew for each test, which also undoes a test that pointed the base folder elsewhere.
    SetBaseDir(base_.Dir());
    base_.MakeFolder("log");
    path_ = base_.Path("log/log.txt");
  }
  std::string Contents() const { return ScratchFolder::Read(path_); }

  ScratchFolder base_;
  std::string path_;
};

TEST_F(AccessLogFile, AppendsLinesWithCrLf) {
  EXPECT_EQ(LogFilePath(), path_);
  AppendLogLine("first");
  // An empty line is still written, as a bare CR LF.
  AppendLogLine("");
  AppendLogLine("third\tline");
  EXPECT_EQ(Contents(), "first\r\n\r\nthird\tline\r\n");
}

TEST_F(AccessLogFile, LogEventWritesOneStampedLine) {
  THearthLog log("peer", kLogServerHttp, 55, 0x7F000001);
  log.LogEvent(kLogProgress, {int64_t{10}, int64_t{20}});
  // Progress events are not logged, and they don't even create the file.
  EXPECT_FALSE(std::filesystem::exists(path_));
  log.LogEvent(kLogStatus, {200});
  std::string text = Contents();
  // The event is stamped with the current time, so only the shape of the stamp can be checked.
  EXPECT_TRUE(std::regex_match(
      text,
      std::regex("HTTP\t\\d\\d:\\d\\d:\\d\\d \\d\\d/\\d\\d/\\d\\d\tpeer\t127\\.0\\.0\\.1\t55\t"
                 "\x8c\x8b\x89\xca\t200\tOK\r\n")))
      << text;
}

TEST_F(AccessLogFile, DeletedFileIsCreatedAgain) {
  AppendLogLine("before");
  ASSERT_TRUE(std::filesystem::remove(path_));
  // After the removal, a descriptor kept from the first line would still accept writes, but into a
  // file that no longer has a name.
  AppendLogLine("after");
  EXPECT_EQ(Contents(), "after\r\n");
}

TEST_F(AccessLogFile, MovedFileKeepsItsLinesAndTheNextLineStartsANewOne) {
  AppendLogLine("before");
  const std::string moved = base_.Path("log/old.txt");
  std::filesystem::rename(path_, moved);
  // An open descriptor follows a renamed file, so without a fresh look at the path this line would
  // end up in old.txt.
  AppendLogLine("after");
  EXPECT_EQ(ScratchFolder::Read(moved), "before\r\n");
  EXPECT_EQ(Contents(), "after\r\n");
  // A file put in its place by someone else is appended to, not replaced.
  std::filesystem::remove(path_);
  base_.Write("log/log.txt", "theirs\r\n");
  AppendLogLine("ours");
  EXPECT_EQ(Contents(), "theirs\r\nours\r\n");
  EXPECT_EQ(ScratchFolder::Read(moved), "before\r\n");
}

TEST_F(AccessLogFile, TheNextLineFollowsTheLogPathHoweverItChanged) {
  namespace fs = std::filesystem;
  AppendLogLine("before");
  // A second name for the file changes nothing of where the path leads.
  fs::create_hard_link(path_, base_.Path("log/kept.txt"));
  AppendLogLine("still");
  // Another file moved onto the log's name takes the next line.
  base_.Write("log/new.txt", "theirs\r\n");
  // The rename replaces the log in one step. The path exists throughout, so checking that it is
  // there is not enough: it has to be seen that it now names a different file.
  fs::rename(base_.Path("log/new.txt"), path_);
  AppendLogLine("replaced");
  EXPECT_EQ(ScratchFolder::Read(base_.Path("log/kept.txt")), "before\r\nstill\r\n");
  EXPECT_EQ(Contents(), "theirs\r\nreplaced\r\n");
  // The log folder moved away, and a new one made in its place.
  fs::rename(base_.Path("log"), base_.Path("log-old"));
  // The path reads the same as before, but its folder is another one. The log file itself was
  // never renamed or removed.
  base_.MakeFolder("log");
  AppendLogLine("new folder");
  EXPECT_EQ(ScratchFolder::Read(base_.Path("log-old/log.txt")), "theirs\r\nreplaced\r\n");
  EXPECT_EQ(Contents(), "new folder\r\n");
}

TEST_F(AccessLogFile, ABaseFolderReachedThroughASymlinkStillNoticesAMovedLog) {
  // A symlink on the path could be pointed elsewhere without a notice, so
  // the path is looked at for every line.
  std::filesystem::create_directory_symlink(base_.Dir(), base_.Path("via"));
  // The link leads back to the same base folder, so path_ still names the log that is written
  // through it.
  SetBaseDir(base_.Path("via/"));
  AppendLogLine("before");
  std::filesystem::rename(path_, base_.Path("log/old.txt"));
  AppendLogLine("after");
  EXPECT_EQ(ScratchFolder::Read(base_.Path("log/old.txt")), "before\r\n");
  EXPECT_EQ(Contents(), "after\r\n");
}

TEST_F(AccessLogFile, MissingLogFolderDropsLinesSilently) {
  std::filesystem::remove_all(base_.Path("log"));
  AppendLogLine("lost");
  // The same holds for a whole event: it returns normally with nowhere to write.
  THearthLog("h", kLogServerHttp, 1, 1).LogEvent(kLogConnect);
  // The log creates its file when needed, but not the folder around it.
  EXPECT_FALSE(std::filesystem::exists(base_.Path("log")));
  // The folder coming back makes the next line land again.
  base_.MakeFolder("log");
  AppendLogLine("found");
  EXPECT_EQ(Contents(), "found\r\n");
}

TEST_F(AccessLogFile, AFifoInTheLogsPlaceTakesNoLinesAndHangsNobody) {
  AppendLogLine("before");
  ASSERT_TRUE(std::filesystem::remove(path_));
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  // With no reader, an open for writing would wait forever; a line is
  // dropped instead, and the log comes back once a file is there again.
  AppendLogLine("lost");
  ASSERT_TRUE(std::filesystem::remove(path_));
  AppendLogLine("after");
  EXPECT_EQ(Contents(), "after\r\n");
}

// Sixteen threads append to one file at once, and every line is then taken apart to show that none
// is torn, mixed with another, lost or doubled.
TEST_F(AccessLogFile, ConcurrentWritersNeverInterleave) {
  constexpr int kThreads = 16;
  constexpr int kLinesEach = 625;  // 10,000 lines in all
  const std::string padding(300, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &padding] {
      THearthLog log("host" + std::to_string(t), kLogServerFtp, static_cast<uint32_t>(t),
                     0x7F000001);
      for (int i = 0; i < kLinesEach; ++i) {
        // A command line with CR LF and TAB of its own.
        std::string command =
            "CMD " + std::to_string(t) + "-" + std::to_string(i) + "\r\n\t" + padding;
        // The log escapes the CR, LF and TAB, so each event stays one line with a single TAB in
        // its event text.
        log.LogEvent(kLogFtpCommand, {command});
      }
    });
  }
  for (auto& th : threads) th.join();

  std::string text = Contents();
  ASSERT_GE(text.size(), 2u);
  ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
  // The last CR LF is cut off first, or the split would give an extra empty line at the end.
  std::vector<std::string> lines = Split(text.substr(0, text.size() - 2), "\r\n");
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLinesEach));
  std::set<std::string> seen;
  for (const auto& line : lines) {
    ASSERT_EQ(line.find('\n'), std::string::npos);
    std::vector<std::string> f = Split(line, "\t");
    // Six fixed fields and the command. Two lines run together would give more.
    ASSERT_EQ(f.size(), 7u) << line;
    EXPECT_EQ(f[0], "FTP");
    // The thread number is both the connection number and part of the host name, so a mismatch
    // means that two threads' lines were mixed.
    EXPECT_EQ(f[2], "host" + f[4]);
    EXPECT_EQ(f[5], "\x96\xbd\x97\xdf");
    const std::string tail = "\\x0D\\x0A\\x09" + padding;
    ASSERT_GT(f[6].size(), tail.size());
    EXPECT_EQ(f[6].substr(f[6].size() - tail.size()), tail);
    // Checks that the command carries its own thread's number. For thread 12 the first 4 + 2 + 1
    // characters are "CMD 12-".
    EXPECT_EQ(f[6].substr(0, 4 + f[4].size() + 1), "CMD " + f[4] + "-");
    seen.insert(f[6]);
  }
  // Each command holds its thread and line number, so equal counts mean that no line was written
  // twice.
  EXPECT_EQ(seen.size(), lines.size());
}

TEST_F(AccessLogFile, LinesWrittenWhileTheLogIsMovedAwayLandWholeInOneFileOrTheOther) {
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 500;
  constexpr int kMoves = 20;
  // Counts the threads still writing, so that the moves stop early once there is nothing left to
  // race with.
  std::atomic<int> writing{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &writing] {
      for (int i = 0; i < kLinesEach; ++i)
        AppendLogLine("line " + std::to_string(t) + "-" + std::to_string(i));
      --writing;
    });
  }
  std::vector<std::string> files;
  for (int m = 0; m < kMoves && writing.load() > 0; ++m) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Each move gets a new name, because a rename onto an earlier file would destroy the lines in
    // it.
    files.push_back(base_.Path("log/moved" + std::to_string(m) + ".txt"));
    std::error_code ignored;
    // Fails harmlessly when no line has recreated the log since the last move. The name is then in
    // the list without a file, and the loop below passes over it.
    std::filesystem::rename(path_, files.back(), ignored);
  }
  for (auto& th : threads) th.join();
  // Lines written after the last move are still under the log's own name.
  files.push_back(path_);

  std::set<std::string> seen;
  size_t count = 0;
  for (const std::string& file : files) {
    if (!std::filesystem::exists(file)) continue;
    const std::string text = ScratchFolder::Read(file);
    if (text.empty()) continue;
    ASSERT_EQ(text.substr(text.size() - 2), "\r\n") << file;
    for (const std::string& line : Split(text.substr(0, text.size() - 2), "\r\n")) {
      ASSERT_TRUE(std::regex_match(line, std::regex("line \\d+-\\d+"))) << line;
      seen.insert(line);
      ++count;
    }
  }
  EXPECT_EQ(count, static_cast<size_t>(kThreads * kLinesEach));  // none lost, none twice
  // The total alone could hide one lost line behind one doubled line. With 4000 distinct lines as
  // well, each was written exactly once.
  EXPECT_EQ(seen.size(), count);
}

}  // namespace
}  // namespace hearth

// Chat board files: cleaned fields and their form values, the line a post
// appends, the newest lines read back from the end, and one request at a
// board at a time.
#include "httpd/chat_board.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "httpd/chat_board_turn.h"
#include "tests/support/scratch_folder.h"

namespace hearth {
namespace {

using support_test::ScratchFolder;

// A field is URL-decoded, loses CR, LF and TAB, which separate lines and fields in the board, and
// is then escaped with spaces as "&nbsp;". The form value is made from that cleaned text and turns
// only "&nbsp;" back into a space: "a+b%3C" becomes "a&nbsp;b&lt;" and then "a b&lt;".
TEST(ChatFieldTest, CleanedFieldsAndTheirFormValues) {
  struct Case {
    std::string sent;
    std::string cleaned;     // what the board keeps
    std::string form_value;  // what goes back into the form field
  };
  const std::vector<Case> cases = {
      {"a+b%3C", "a&nbsp;b&lt;", "a b&lt;"},
      {"a%20%26%22%3E", "a&nbsp;&amp;&quot;&gt;", "a &amp;&quot;&gt;"},
      {"x%0D%0Ay%09z", "xyz", "xyz"},
      {"%0D%0A%09", "", ""},
      // Typed as it stands, "&nbsp;" stays text.
      {"%26nbsp%3B", "&amp;nbsp;", "&amp;nbsp;"},
      // 表 ends in 0x5C; Shift_JIS bytes pass untouched.
      {"%95%5C+%82%A0", "\x95\x5c&nbsp;\x82\xa0", "\x95\x5c \x82\xa0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    EXPECT_EQ(CleanChatField(c.sent), c.cleaned);
    EXPECT_EQ(ChatFieldFormValue(CleanChatField(c.sent)), c.form_value);
  }
}

TEST(ChatFieldTest, AStoredFieldKeepsOnlyTheChatsOwnEntities) {
  struct Case {
    std::string stored;
    std::string html;
  };
  const std::vector<Case> cases = {
      {"", ""},
      // What the chat's escaping makes comes out byte for byte.
      {"a&nbsp;b&lt;c&gt;&quot;&amp;d", "a&nbsp;b&lt;c&gt;&quot;&amp;d"},
      {"&#9731;&#1114111;&#0;", "&#9731;&#1114111;&#0;"},
      {"\x95\x5c&nbsp;\x82\xa0", "\x95\x5c&nbsp;\x82\xa0"},
      // Markup written by another hand shows as text.
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"<img src=x onerror=\"alert('x')\">",
       "&lt;img src=x onerror=&quot;alert(&#39;x&#39;)&quot;&gt;"},
      // Other entities, and ones that are not whole, are text too.
      {"&copy;&NBSP;&#x41;&#;&#12345678;", "&amp;copy;&amp;NBSP;&amp;#x41;&amp;#;&amp;#12345678;"},
      {"&nbsp", "&amp;nbsp"},
      {"&#12", "&amp;#12"},
      {"a&", "a&amp;"},
      {"&amp;lt;", "&amp;lt;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(StoredFieldHtml(c.stored), c.html);
  }
}

// The address is read from its highest byte down: C0, A8, 01, 02 give 192.168.1.2. The empty name
// still gets its tab, so the message stays in the fourth field.
TEST(ChatFieldTest, ALineOfAPost) {
  EXPECT_EQ(ChatLine(0xC0A80102, {2007, 9, 12, 8, 5, 3}, "", "hi&nbsp;there"),
            "192.168.1.2\t07/09/12 08:05:03\t\thi&nbsp;there\r\n");
}

class ChatReadBackTest : public ::testing::Test {
 protected:
  std::vector<std::string> NewestOf(const std::string& bytes, int max_lines) {
    folder_.Write("board.hearthchat", bytes);
    FileStream file;
    // EXPECT is used because a fatal ASSERT returns without a value, which a function returning a
    // vector does not allow.
    EXPECT_TRUE(file.OpenExclusive(folder_.Path("board.hearthchat"), false));
    return ReadNewestLines(file, max_lines);
  }

  // Lines "1" to "count" (each padded to `width` bytes), oldest first.
  static std::string Lines(int count, size_t width, std::vector<std::string>* newest_first) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
      std::string line = std::to_string(i);
      line.resize(std::max(width, line.size()), 'x');
      text += line + "\r\n";
      if (newest_first) newest_first->insert(newest_first->begin(), line);
    }
    return text;
  }

  ScratchFolder folder_;
};

TEST_F(ChatReadBackTest, SmallFilesAndLimits) {
  struct Case {
    const char* name;
    std::string bytes;
    int max_lines;
    std::vector<std::string> lines;
  };
  // A line counts only once it has its CR LF, so "a" alone gives nothing. A file of one bare line
  // end gives nothing either, while an empty line between two others is kept.
  const std::vector<Case> cases = {
      {"empty", "", 20, {}},
      {"one byte", "a", 20, {}},
      {"two bytes", "\r\n", 20, {}},
      {"one line", "a\r\n", 20, {"a"}},
      {"two lines", "a\tb\r\nc\td\r\n", 20, {"c\td", "a\tb"}},
      {"an empty line between", "a\r\n\r\nb\r\n", 20, {"b", "", "a"}},
      {"a limit of 1", "a\r\nb\r\n", 1, {"b"}},
      {"a limit of 0", "a\r\nb\r\n", 0, {}},
      {"a negative limit", "a\r\nb\r\n", -108, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NewestOf(c.bytes, c.max_lines), c.lines);
  }
}

TEST_F(ChatReadBackTest, LinesAcrossChunksAndTheNewestUpToTheLimit) {
  // Widths around the chunk size put line ends on, before and after chunk
  // boundaries; the limit leaves out the oldest.
  for (size_t width : {1u, 998u, 999u, 1000u, 1001u, 2500u}) {
    // Each line takes its width plus 2 bytes in the file, so width 998 gives lines of exactly 1000
    // bytes.
    SCOPED_TRACE(width);
    std::vector<std::string> newest;
    const std::string text = Lines(25, width, &newest);
    // A limit above the 25 lines makes the walk reach the start of the file, where the oldest line
    // has no line end before it.
    EXPECT_EQ(NewestOf(text, 127), newest);
    newest.resize(20);
    EXPECT_EQ(NewestOf(text, 20), newest);  // posts 25 down to 6
  }
}

TEST_F(ChatReadBackTest, ALineLongerThanAnyPostEndsTheWalk) {
  const std::string text = "old\r\n" + std::string(3 * kMaxChatLineBytes, 'h') + "\r\nnew\r\n";
  EXPECT_EQ(NewestOf(text, 2), (std::vector<std::string>{"new"}));
  // One byte over the longest post's line, as the newest, the oldest and a
  // line between.
  const std::string over(kMaxChatLineBytes - 1, 'o');
  EXPECT_EQ(NewestOf("a\r\n" + over + "\r\nb\r\n", 3), (std::vector<std::string>{"b"}));
  EXPECT_EQ(NewestOf(over + "\r\nb\r\n", 3), (std::vector<std::string>{"b"}));
  EXPECT_EQ(NewestOf(over + "\r\n", 3), (std::vector<std::string>{}));
}

TEST_F(ChatReadBackTest, LinesOfTheLongestPostsAllCount) {
  // 21 lines of kMaxChatLineBytes bytes each, CR LF included: the newest
  // ChatMaxLine of them come back, the first line of the file as well.
  std::vector<std::string> newest;
  const std::string text = Lines(21, kMaxChatLineBytes - 2, &newest);
  EXPECT_EQ(NewestOf(text, 21), newest);
  newest.resize(20);
  EXPECT_EQ(NewestOf(text, 20), newest);
}

TEST(ChatBoardTest, AppendsWholeLinesAndOpensOnlyRegularFiles) {
  ScratchFolder folder;
  folder.Write("board.hearthchat", "a\r\n");
  folder.MakeFolder("folder.hearthchat");
  // Passed as the stop check of the wait; returning false means the wait is never called off.
  const auto never = [] { return false; };
  {
    // The inner scope ends the board's life before the file is read back and the queue is counted.
    TChatBoard board;
    ASSERT_TRUE(board.Open(folder.Path("board.hearthchat"), never));
    EXPECT_TRUE(board.Append("b\r\n"));
    EXPECT_EQ(board.NewestLines(20), (std::vector<std::string>{"b", "a"}));
  }
  EXPECT_EQ(ScratchFolder::Read(folder.Path("board.hearthchat")), "a\r\nb\r\n");
  for (const char* name : {"missing.hearthchat", "folder.hearthchat"}) {
    TChatBoard board;
    EXPECT_FALSE(board.Open(folder.Path(name), never)) << name;
  }
  // The two failed opens must give up their places as well, or the count would stay above zero.
  EXPECT_EQ(ChatBoardQueueCount(), 0u);
}

TEST(ChatBoardTest, AFailedWriteLeavesNoTornLine) {
  ScratchFolder folder;
  const std::string old_lines = "10.0.0.1\t07/09/12 00:00:00\tn\tm\r\n";
  folder.Write("board.hearthchat", old_lines);
  const std::string path = folder.Path("board.hearthchat");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A file-size limit a few bytes past the end: the line's first bytes are
    // written, the rest fails (with SIGXFSZ ignored, the write fails instead
    // of ending the process).
    (void)signal(SIGXFSZ, SIG_IGN);
    TChatBoard board;
    if (!board.Open(path, nullptr)) _exit(2);
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = old_lines.size() + 8;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    _exit(board.Append("10.0.0.2\t07/09/12 00:00:01\tn\ta longer message\r\n") ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the append must report the failure";
  EXPECT_EQ(ScratchFolder::Read(path), old_lines);
}

TEST(ChatBoardTest, ABoardLockedElsewhereIsNotOpened) {
  ScratchFolder folder;
  folder.Write("board.hearthchat", "");
  FileStream holder;  // another writer, as another program would be
  ASSERT_TRUE(holder.OpenExclusive(folder.Path("board.hearthchat"), false));
  TChatBoard board;
  // The stop check never ends this wait, so Open has to give up on a bound of its own. The same
  // board object must still be usable for the second try.
  EXPECT_FALSE(board.Open(folder.Path("board.hearthchat"), [] { return false; }));
  holder.Close();
  EXPECT_TRUE(board.Open(folder.Path("board.hearthchat"), [] { return false; }));
}

TEST(ChatBoardTest, ManyPostersAtOnceLeaveEveryLineWhole) {
  ScratchFolder folder;
  folder.Write("board.hearthchat", "");
  const std::string path = folder.Path("board.hearthchat");
  constexpr int kPosters = 16;
  constexpr int kPosts = 25;
  std::atomic<int> refused{0};
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < kPosts; ++i) {
        TChatBoard board;
        if (!board.Open(path, [] { return false; }) ||
            !board.Append(std::to_string(p) + "-" + std::to_string(i) + std::string(600, 'm') +
                          "\r\n")) {
          // Any of the 400 opens may have to wait behind the other 15 posters; none may run into
          // the wait's bound.
          ++refused;
          continue;
        }
        // Reads while the board is still held, so reading and appending from different threads are
        // mixed; the lines themselves are not needed.
        board.NewestLines(20);
      }
    });
  }
  for (std::thread& t : posters) t.join();
  EXPECT_EQ(refused.load(), 0);
  const std::string text = ScratchFolder::Read(path);
  // The order among threads is not fixed, so lines are compared as a multiset, which still shows a
  // lost, doubled or mixed line.
  std::multiset<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    // Must stop the test: npos + 2 wraps round to 1, and the loop would start over without end.
    ASSERT_NE(end, std::string::npos);
    lines.insert(text.substr(at, end - at));
    at = end + 2;
  }
  std::multiset<std::string> expected;
  for (int p = 0; p < kPosters; ++p) {
    for (int i = 0; i < kPosts; ++i) {
      expected.insert(std::to_string(p) + "-" + std::to_string(i) + std::string(600, 'm'));
    }
  }
  EXPECT_EQ(lines, expected);
}

TEST(ChatBoardTurnTest, TheNextWaiterGetsTheTurnWhenItIsReleased) {
  TChatBoardTurn first;
  // The first two numbers together name the board, as (1, 3) below is free while (1, 2) is held.
  // The third bounds the wait, and 0 takes a turn only if it is free now.
  ASSERT_TRUE(first.Take(1, 2, 0, nullptr));
  std::atomic<bool> released{false};
  std::atomic<bool> taken_before_release{false};
  std::thread second([&] {
    TChatBoardTurn turn;
    const bool taken = turn.Take(1, 2, 60000, nullptr);
    taken_before_release = taken && !released.load();
    EXPECT_TRUE(taken);
  });
  // Another board is not held up.
  TChatBoardTurn other;
  EXPECT_TRUE(other.Take(1, 3, 0, nullptr));
  other.Release();
  // Must be set before the release. The other way round, the second thread could rightly get its
  // turn and still read false, failing the test.
  released = true;
  first.Release();
  second.join();
  EXPECT_FALSE(taken_before_release.load());
  EXPECT_EQ(ChatBoardQueueCount(), 0u);
}

TEST(ChatBoardTurnTest, AWaitEndsAtItsBoundOrAtTheStopAndTheQueueGoesOn) {
  TChatBoardTurn holder;
  ASSERT_TRUE(holder.Take(7, 7, 0, nullptr));
  TChatBoardTurn late;
  EXPECT_FALSE(late.Take(7, 7, 20, nullptr));
  EXPECT_FALSE(late.Take(7, 7, 60000, [] { return true; }));
  // The tickets given up are passed over: the next waiter is served.
  holder.Release();
  // A bound of 0 is enough only if neither abandoned ticket still stands ahead in the queue.
  EXPECT_TRUE(late.Take(7, 7, 0, nullptr));
  late.Release();
  EXPECT_EQ(ChatBoardQueueCount(), 0u);
}

}  // namespace
}  // namespace hearth

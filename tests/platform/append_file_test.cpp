#include "platform/append_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/scratch_folder.h"

namespace hearth {
namespace {

using support_test::ScratchFolder;

TEST(AppendFileTest, LinesGoAtTheEnd) {
  ScratchFolder folder;
  folder.Write("log.txt", "first\r\n");
  AppendFile file;
  ASSERT_TRUE(file.Open(folder.Path("log.txt")));
  EXPECT_TRUE(file.Append("second\r\n"));
  EXPECT_EQ(ScratchFolder::Read(folder.Path("log.txt")), "first\r\nsecond\r\n");
}

// A full disk lets a line's first bytes in and refuses the rest: they are cut
// off again, and the next line that fits goes in whole.
TEST(AppendFileTest, ALineThatDoesNotFitLeavesNoTornLine) {
  ScratchFolder folder;
  const std::string old_lines = "first\r\n";
  folder.Write("log.txt", old_lines);
  const std::string path = folder.Path("log.txt");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A file-size limit stands in for the full disk (with SIGXFSZ ignored,
    // the write fails instead of ending the process).
    (void)signal(SIGXFSZ, SIG_IGN);
    AppendFile file;
    if (!file.Open(path)) _exit(2);
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = old_lines.size() + 8;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    if (file.Append("a line far too long to fit\r\n")) _exit(1);
    _exit(file.Append("ok\r\n") ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ScratchFolder::Read(path), old_lines + "ok\r\n");
}

}  // namespace
}  // namespace hearth

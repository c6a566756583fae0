/*
 * Checks how a size-limited file read sorts what it finds at a path. One scratch folder holds a
 * file for each outcome, and a table pairs each name with the expected result and text.
 */
#include "platform/small_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace hearth {
namespace {

using support_test::ScratchFolder;

TEST(SmallFile, ReadsOnlyRegularFilesWithinTheLimit) {
  constexpr size_t kLimit = 100000;  // more than one read chunk
  ScratchFolder dir;
  const std::string at_limit(kLimit, 'a');
  dir.Write("at-limit", at_limit);
  dir.Write("over-limit", at_limit + "b");
  dir.Write("empty", "");
  dir.MakeFolder("folder");
  // Nothing ever writes to this fifo, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0644), 0);
  std::filesystem::create_symlink(dir.Path("at-limit"), dir.Path("link"));
  std::filesystem::create_symlink(dir.Path("fifo"), dir.Path("fifo-link"));
  std::filesystem::create_symlink(dir.Path("nowhere"), dir.Path("dangling"));
  struct Case {
    std::string name;
    SmallFileRead result;
    std::string text;
  };
  // The last entry uses a regular file as if it were a folder and counts as missing, while a link
  // without a target has a result of its own.
  const std::vector<Case> cases = {
      {"at-limit", SmallFileRead::kRead, at_limit},
      {"link", SmallFileRead::kRead, at_limit},
      {"empty", SmallFileRead::kRead, ""},
      {"over-limit", SmallFileRead::kTooLarge, ""},
      {"folder", SmallFileRead::kNotRegular, ""},
      {"fifo", SmallFileRead::kNotRegular, ""},
      {"fifo-link", SmallFileRead::kNotRegular, ""},
      {"dangling", SmallFileRead::kDangling, ""},
      {"missing", SmallFileRead::kMissing, ""},
      {"at-limit/below", SmallFileRead::kMissing, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts non-empty to show that a refused read clears the caller's string.
    std::string out = "old";
    EXPECT_EQ(ReadSmallFile(dir.Path(c.name), kLimit, out), c.result);
    EXPECT_EQ(out, c.text);
  }
}

}  // namespace
}  // namespace hearth

/*
 * Checks that a file, a folder and even a symlink to nothing count as present, and that a path
 * leading to no entry counts as absent.
 */
#include "platform/entry_presence.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/scratch_folder.h"

namespace hearth {
namespace {

using support_test::ScratchFolder;

TEST(EntryPresence, SeesEveryEntryWithoutFollowingIt) {
  ScratchFolder dir;
  dir.Write("file", "x");
  dir.MakeFolder("folder");
  std::filesystem::create_symlink(dir.Path("nowhere"), dir.Path("dangling"));
  EXPECT_EQ(EntryAt(dir.Path("file")), EntryPresence::kPresent);
  EXPECT_EQ(EntryAt(dir.Path("folder")), EntryPresence::kPresent);
  EXPECT_EQ(EntryAt(dir.Path("dangling")), EntryPresence::kPresent);
  EXPECT_EQ(EntryAt(dir.Path("missing")), EntryPresence::kAbsent);
  // A file has nothing below it: the system answers ENOTDIR, not ENOENT, and both mean absent.
  EXPECT_EQ(EntryAt(dir.Path("file/below")), EntryPresence::kAbsent);
  EXPECT_EQ(EntryAt(""), EntryPresence::kAbsent);
}

}  // namespace
}  // namespace hearth

/*
 * Checks that a folder's stamp is the same by a trailing slash or a symlink, differs once an entry
 * is added, and is absent for a missing folder.
 */
#include "platform/change_stamp.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/scratch_folder.h"

namespace hearth {
namespace {

using support_test::ScratchFolder;

TEST(ChangeStamp, ChangesWithTheFolderAndNamesTheSameFolderByEveryPath) {
  ScratchFolder dir;
  dir.MakeFolder("sub");
  std::filesystem::create_directory_symlink(dir.Path("sub"), dir.Path("link"));
  const auto before = StampOf(dir.Path("sub"));
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(StampOf(dir.Path("sub/")), before);
  EXPECT_EQ(StampOf(dir.Path("link")), before);
  dir.Write("sub/new.txt", "x");
  const auto after = StampOf(dir.Path("sub"));
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->inode, before->inode);
  // A difference in either the comparison or changed_ns is enough; only both being equal fails.
  EXPECT_FALSE(after == before && after->changed_ns == before->changed_ns);
  EXPECT_FALSE(StampOf(dir.Path("missing")).has_value());
  EXPECT_GT(WallClockNanos(), 0);
}

}  // namespace
}  // namespace hearth

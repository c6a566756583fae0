/*
 * Checks that visiting a folder hands over its names byte for byte, invalid UTF-8 and dangling
 * symlinks included, without "." and "..", and that a path that is no folder gives false without a
 * single call.
 */
#include "platform/folder_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace hearth {
namespace {

using support_test::ScratchFolder;

TEST(FolderNames, VisitsEveryNameAsTheDiskHoldsIt) {
  ScratchFolder dir;
  dir.Write("a.txt", "x");
  dir.Write("HearthAuth.TXT", "x");
  dir.Write("bad\xFF.txt", "x");
  dir.MakeFolder("sub");
  std::filesystem::create_symlink(dir.Path("nowhere"), dir.Path("dangling"));
  std::vector<std::string> names;
  ASSERT_TRUE(VisitFolderNames(dir.Dir(), [&names](std::string_view n) { names.emplace_back(n); }));
  // The order of the visit is not part of the check; sorting by bytes puts the capital "H" before
  // "a".
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"HearthAuth.TXT", "a.txt", "bad\xFF.txt", "dangling",
                                             "sub"}));
}

TEST(FolderNames, MissingFolderIsFalse) {
  ScratchFolder dir;
  int calls = 0;
  EXPECT_FALSE(VisitFolderNames(dir.Path("missing/"), [&calls](std::string_view) { ++calls; }));
  dir.Write("file", "x");
  EXPECT_FALSE(VisitFolderNames(dir.Path("file"), [&calls](std::string_view) { ++calls; }));
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace hearth

/*
 * Lists scratch folders through FolderReader and compares the results with what was put there.
 * Next hands out one entry at a time with what the listing itself tells, while Stat looks up a
 * single name and follows links. The two differ on symlinks, and the tests pin both answers.
 */
#include "platform/folder_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace hearth {
namespace {

using support_test::ScratchFolder;

TEST(FolderReader, GivesEveryNameWithWhetherItIsASymlinkAndTheKindTheFolderNames) {
  ScratchFolder dir;
  dir.Write("a.txt", "abc");
  // The byte 0xFF never occurs in valid UTF-8; the name must come through byte for byte.
  dir.Write("bad\xFF.txt", "x");
  dir.MakeFolder("sub");
  std::filesystem::create_symlink(dir.Path("a.txt"), dir.Path("to-a"));
  std::filesystem::create_symlink(dir.Path("nowhere"), dir.Path("dangling"));
  FolderReader reader(dir.Dir());
  ASSERT_TRUE(reader.IsOpen());
  std::vector<std::tuple<std::string, bool, EntryKind>> got;
  FolderItem item;
  while (reader.Next(item)) got.emplace_back(item.name, item.is_symlink, item.listed_kind);
  // Folders list their entries in no fixed order, so they are sorted first. The expected list has
  // no "." or "..", so the reader must leave those out.
  std::sort(got.begin(), got.end());
  // A symlink's kind is where it leads, which the folder does not say.
  EXPECT_EQ(got, (std::vector<std::tuple<std::string, bool, EntryKind>>{
                     {"a.txt", false, EntryKind::kFile},
                     {"bad\xFF.txt", false, EntryKind::kFile},
                     {"dangling", true, EntryKind::kNone},
                     {"sub", false, EntryKind::kFolder},
                     {"to-a", true, EntryKind::kNone}}));
  EXPECT_FALSE(reader.Next(item));  // stays at the end
}

TEST(FolderReader, StatLooksRelativeToTheFolderAndFollowsSymlinks) {
  ScratchFolder dir;
  dir.Write("a.txt", "abc");
  dir.MakeFolder("sub");
  std::filesystem::create_symlink(dir.Path("a.txt"), dir.Path("to-a"));
  std::filesystem::create_symlink(dir.Path("nowhere"), dir.Path("dangling"));
  const FolderReader reader(dir.Dir());
  struct Case {
    const char* name;
    EntryKind kind;
    int64_t size;
  };
  for (const Case& c : {Case{"a.txt", EntryKind::kFile, 3}, Case{"to-a", EntryKind::kFile, 3},
                        Case{"sub", EntryKind::kFolder, -1}, Case{"dangling", EntryKind::kNone, 0},
                        Case{"missing", EntryKind::kNone, 0}, Case{"", EntryKind::kNone, 0}}) {
    SCOPED_TRACE(c.name);
    const FileInfo info = reader.Stat(c.name);
    EXPECT_EQ(info.kind, c.kind);
    // A size of -1 marks a folder, whose size depends on the file system. For "to-a" the 3 is the
    // size of a.txt, not of the link.
    if (c.size >= 0) {
      EXPECT_EQ(info.size, c.size);
    }
  }
}

TEST(FolderReader, WhatIsNoFolderReadsAsEmpty) {
  ScratchFolder dir;
  dir.Write("file", "x");
  for (const std::string& path : {dir.Path("missing/"), dir.Path("file")}) {
    FolderReader reader(path);
    EXPECT_FALSE(reader.IsOpen()) << path;
    FolderItem item;
    EXPECT_FALSE(reader.Next(item));
    // A file of this name does exist in the scratch folder, yet a reader that is not open must
    // find nothing.
    EXPECT_EQ(reader.Stat("file").kind, EntryKind::kNone);
  }
}

}  // namespace
}  // namespace hearth

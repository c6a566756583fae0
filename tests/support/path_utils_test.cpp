/*
 * Checks the helpers that end a folder path with a slash, recognise shortcut names, and tell what
 * a path names on disk. The name tests use text alone, while the PathOnDisk tests run against a
 * scratch folder filled by SetUp(). Hidden names, symbolic links and trailing slashes are where
 * the disk helpers differ most from a plain lookup.
 */
#include "support/path_utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/base_dir.h"
#include "tests/support/scratch_folder.h"

namespace hearth {
namespace {

using support_test::ScratchFolder;

TEST(PathUtils, AddBackslashAppendsSlash) {
  const struct {
    std::string path, expected;
  } cases[] = {
      {"", "/"},
      {"/srv/share", "/srv/share/"},
      {"/srv/share/", "/srv/share/"},
      {"D:", "D:/"},
      // "表" ends in the byte 0x5C, which is no separator here.
      {"/srv/\x95\x5C", "/srv/\x95\x5C/"},
      {"/srv/\xe8\xa1\xa8", "/srv/\xe8\xa1\xa8/"},
  };
  for (const auto& c : cases) {
    std::string p = c.path;
    // AddBackslash() changes its argument in place, so it works on a copy; WithBackslash() returns
    // the result and can take the constant case.
    AddBackslash(p);
    EXPECT_EQ(p, c.expected) << c.path;
    EXPECT_EQ(WithBackslash(c.path), c.expected) << c.path;
  }
}

TEST(PathUtils, ShortcutNamesByExtensionIgnoringCase) {
  const struct {
    std::string name;
    bool lnk, url;
  } cases[] = {
      {"a.lnk", true, false},         {"A.LNK", true, false},
      {"x.Url", false, true},         {"a.lnk.txt", false, false},
      {"dir.lnk/file", false, false}, {"/srv/dir.url/x.lnk", true, false},
      {"lnk", false, false},          {".lnk", true, false},
      {"a.lnkx", false, false},       {"", false, false},
  };
  // Only the end of the whole path counts: "dir.lnk/file" is no shortcut although its folder looks
  // like one. The dot is required, but nothing need stand before it.
  for (const auto& c : cases) {
    EXPECT_EQ(IsShellLinkName(c.name), c.lnk) << c.name;
    EXPECT_EQ(IsUrlShortcutName(c.name), c.url) << c.name;
  }
}

class PathOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("plain.txt", "hello");
    dir_.Write(".hidden", "x");
    dir_.MakeFolder(".hiddendir");
    dir_.MakeFolder("folder");
    dir_.Write("x.LNK", "not really a link");
    dir_.Write("x.url", "[InternetShortcut]\r\nURL=http://example.invalid/\r\n");
    dir_.Write(".hidden.lnk", "x");
    std::filesystem::create_symlink(dir_.Path("folder"), dir_.Path("folderlink"));
    // Nothing creates "nowhere", so this link has no target.
    std::filesystem::create_symlink(dir_.Path("nowhere"), dir_.Path("dangling"));
  }
  ScratchFolder dir_;
};

TEST_F(PathOnDisk, ClassifyPath) {
  const struct {
    std::string name;
    PathKind kind;
  } cases[] = {
      {"plain.txt", PathFile},    {".hidden", PathNone},     {".hiddendir", PathFolder},
      {"folder", PathFolder},     {"folder/", PathFolder},   {"x.LNK", PathShellLink},
      {"x.url", PathFile},        {".hidden.lnk", PathNone}, {"missing", PathNone},
      {"folderlink", PathFolder}, {"dangling", PathNone},    {"plain.txt/", PathNone},
  };
  // A hidden file counts as nothing, even with a shortcut's extension, while a hidden folder is
  // still a folder. A symbolic link takes the kind of its target, and a trailing slash after a
  // file's name finds nothing.
  for (const auto& c : cases) EXPECT_EQ(ClassifyPath(dir_.Path(c.name)), c.kind) << c.name;
  // The numbers themselves are fixed here, with a separate bit for each kind, so reordering the
  // enum fails the test.
  EXPECT_EQ(static_cast<int>(PathNone), 0);
  EXPECT_EQ(static_cast<int>(PathFile), 1);
  EXPECT_EQ(static_cast<int>(PathFolder), 2);
  EXPECT_EQ(static_cast<int>(PathShellLink), 4);
}

TEST_F(PathOnDisk, IsHiddenByLeadingDot) {
  EXPECT_TRUE(IsHidden(dir_.Path(".hidden")));
  EXPECT_TRUE(IsHidden(dir_.Path(".hiddendir")));
  EXPECT_TRUE(IsHidden(dir_.Path(".hiddendir/")));
  EXPECT_FALSE(IsHidden(dir_.Path("plain.txt")));
  // A leading dot is not enough: the path must exist. The lines after this show that "." and ".."
  // are not hidden, and that a hidden parent does not hide what is inside it.
  EXPECT_FALSE(IsHidden(dir_.Path(".missing")));
  EXPECT_FALSE(IsHidden(dir_.Path("folder/.")));
  EXPECT_FALSE(IsHidden(dir_.Path("folder/..")));
  EXPECT_FALSE(IsHidden(dir_.Path(".hiddendir/inside")));
}

TEST_F(PathOnDisk, SizesOfFilesFoldersAndNothing) {
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(ListFolder(dir_.Dir(), entries));
  int checked = 0;
  for (const auto& e : entries) {
    if (e.name == "plain.txt") {
      EXPECT_EQ(EntrySize(e), 5);
      ++checked;
    } else if (e.name == "folder") {
      EXPECT_EQ(EntrySize(e), 0);
      ++checked;
    }
  }
  // Without this count, a listing that lacked either entry would pass with no size compared.
  EXPECT_EQ(checked, 2);
}

}  // namespace
}  // namespace hearth

#include "tree/ftp_paths.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace hearth {
namespace {

using support_test::ScratchFolder;

TEST(AbsolutePath, NeverLeavesTheRoot) {
  struct Case {
    std::string argument;
    std::string current;
    std::string absolute;
  };
  const std::vector<Case> cases = {
      {"../photos/./2007", "/music", "/photos/2007"},
      {"..", "/music", "/"},
      {"..", "/", "/"},
      {"..\\..", "/a/b/c", "/a"},
      {"..\\..\\..\\..", "/a", "/"},
      {"....//", "/", "/...."},
      {"/a/", "/x", "/a"},
      {"", "/x/y", "/x/y"},
      {"//a//b/", "/", "/a/b"},
      {"b", "/a", "/a/b"},
      // 表 (95 5C) and ソ (83 5C) stay whole; a "\" of its own is a separator.
      {"\x95\x5c\\\x83\x5c", "/", "/\x95\x5c/\x83\x5c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument + " in " + c.current);
    EXPECT_EQ(AbsolutePath(c.argument, c.current), c.absolute);
  }
}

TEST(ParentPath, DropsTheLastSegment) {
  EXPECT_EQ(ParentPath("/"), "/");
  EXPECT_EQ(ParentPath("/a"), "/");
  EXPECT_EQ(ParentPath("/a/b"), "/a");
}

TEST(IsUsableArgument, RefusesBytesThatCutOrForgeNames) {
  EXPECT_TRUE(IsUsableArgument("a b.txt"));
  EXPECT_FALSE(IsUsableArgument(std::string("a\0b", 3)));
  EXPECT_FALSE(IsUsableArgument("a\rb"));
  EXPECT_FALSE(IsUsableArgument("a\nb"));
  EXPECT_FALSE(IsUsableArgument("a\tb"));
}

TEST(DiskPath, ReadsShiftJisFirstThenTheBytesAsTheyAreAndNewNamesUtf8First) {
  ScratchFolder root;
  root.MakeFolder("日本");             // UTF-8 on disk
  root.Write("caf\xc3\xa9.txt", "x");  // a name Shift_JIS can't hold
  // 日本 in Shift_JIS finds the UTF-8 folder.
  EXPECT_EQ(DiskPath(root.Dir(), "/\x93\xfa\x96\x7b"), root.Dir() + "日本/");
  // The UTF-8 bytes as they are, when the Shift_JIS reading names nothing.
  EXPECT_EQ(DiskPath(root.Dir(), "/caf\xc3\xa9.txt"), root.Dir() + "caf\xc3\xa9.txt");
  // A new name takes its Shift_JIS reading, and a valid UTF-8 one its
  // bytes: 中身 in UTF-8 also reads as the Shift_JIS 荳ｭ霄ｫ.
  EXPECT_EQ(DiskPath(root.Dir(), "/\x93\xfa\x96\x7b/\x82\xc9.txt"), root.Dir() + "日本/に.txt");
  EXPECT_EQ(DiskPath(root.Dir(), "/中身.txt"), root.Dir() + "中身.txt");
  // Where both readings name a file, the Shift_JIS one stands, unless names
  // go out in UTF-8.
  root.Write("中身.txt", "utf-8");
  root.Write("荳ｭ霄ｫ.txt", "shift_jis");
  EXPECT_EQ(DiskPath(root.Dir(), "/中身.txt"), root.Dir() + "荳ｭ霄ｫ.txt");
  EXPECT_EQ(DiskPath(root.Dir(), "/中身.txt", NameWire::kUtf8), root.Dir() + "中身.txt");
  // The root with and without its trailing "/".
  std::string bare = root.Dir();
  bare.pop_back();
  EXPECT_EQ(DiskPath(bare, "/"), root.Dir());
  EXPECT_EQ(DiskPath(bare, "/x"), root.Dir() + "x");
}

}  // namespace
}  // namespace hearth

namespace hearth {
namespace {

// Arguments built from the pieces that could climb out of the root, in every
// mix: the FTP path is always absolute, clean, and its disk path lies below
// the root.
TEST(AbsolutePath, NoMixOfPiecesClimbsOut) {
  const std::vector<std::string> pieces = {"..",       ".",    "a",    "\\", "/",
                                           "\x95\x5c", "....", "..\\", "b/"};
  std::mt19937 random(20070912);
  ScratchFolder root;
  for (int round = 0; round < 2000; ++round) {
    std::string argument;
    const int count = static_cast<int>(random() % 8);
    for (int i = 0; i < count; ++i) argument += pieces[random() % pieces.size()];
    const std::string current = round % 2 == 0 ? "/" : "/a/b";
    const std::string absolute = AbsolutePath(argument, current);
    SCOPED_TRACE(argument);
    ASSERT_EQ(absolute.front(), '/');
    ASSERT_EQ(absolute.find("//"), std::string::npos);
    ASSERT_EQ((absolute + "/").find("/../"), std::string::npos);
    ASSERT_EQ((absolute + "/").find("/./"), std::string::npos);
    ASSERT_EQ(DiskPath(root.Dir(), absolute).rfind(root.Dir(), 0), 0u);
  }
}

}  // namespace
}  // namespace hearth

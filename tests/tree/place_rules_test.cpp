/*
 * Checks three rules about places in a public folder: which names are access files, whether a real
 * path lies below a root, and whether a path leads into a hidden place. The first two take literal
 * strings, while the last runs on a scratch tree with a symlink, because its answer depends on
 * where the path leads on disk.
 */
#include "tree/place_rules.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/scratch_folder.h"

namespace hearth {
namespace {

using support_test::ScratchFolder;

TEST(PlaceRules, AccessFileNameInAnyLetterCase) {
  EXPECT_TRUE(IsAccessFileName("hearthauth.txt"));
  EXPECT_TRUE(IsAccessFileName("HearthAuth.TXT"));
  EXPECT_FALSE(IsAccessFileName("hearthauth.txt.bak"));
  EXPECT_FALSE(IsAccessFileName("xhearthauth.txt"));
}

TEST(PlaceRules, RelativeToRoot) {
  struct Case {
    const char* real;
    const char* root;
    bool inside;
    const char* relative;
  };
  // "/public/a" begins with the bytes of "/pub" but goes on with "l", not "/", so a bare prefix
  // comparison would wrongly let it in.
  const Case cases[] = {
      {"/pub", "/pub", true, ""},       {"/pub/a/b", "/pub", true, "a/b"},
      {"/public/a", "/pub", false, ""}, {"/etc/passwd", "/pub", false, ""},
      {"/etc", "/", true, "etc"},       {"", "/pub", false, ""},
  };
  for (const Case& c : cases) {
    // The seed shows that a call really writes its result: "/pub" under itself must replace it
    // with an empty text.
    std::string relative = "unchanged";
    EXPECT_EQ(RelativeToRoot(c.real, c.root, relative), c.inside) << c.real;
    if (c.inside) {
      EXPECT_EQ(relative, c.relative) << c.real;
    }
  }
}

TEST(PlaceRules, HiddenPlacesAreJudgedWhereThePathLeads) {
  ScratchFolder scratch;
  scratch.MakeFolder(".share/pub/docs");
  scratch.MakeFolder(".share/pub/.git/objects");
  scratch.MakeFolder(".secret");
  scratch.Write(".share/pub/docs/a.txt", "a");
  scratch.Write(".secret/key", "k");
  const std::string root = scratch.Path(".share/pub/");
  std::filesystem::create_symlink(scratch.Path(".secret"), scratch.Path(".share/pub/plain"));

  // The public folder's own dot-name does not count.
  EXPECT_FALSE(LiesInHiddenPlace(root + "docs/a.txt", root));
  EXPECT_FALSE(LiesInHiddenPlace(root, root));
  EXPECT_TRUE(LiesInHiddenPlace(root + ".git/objects", root));
  EXPECT_TRUE(LiesInHiddenPlace(root + "docs/../.git", root));
  // A plainly named link into a dot-folder outside the public folder.
  EXPECT_TRUE(LiesInHiddenPlace(root + "plain/key", root));
  EXPECT_TRUE(LiesInHiddenPlace(scratch.Path(".secret/key"), root));
  // A path that names nothing counts as not hidden.
  EXPECT_FALSE(LiesInHiddenPlace(root + "missing", root));
}

}  // namespace
}  // namespace hearth

// The search walk on its own: a stop ends it, and a deep tree is walked
// without the thread's stack.
#include "httpd/search_walk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/scratch_folder.h"

namespace hearth {
namespace {

using support_test::ScratchFolder;

class SearchWalkTest : public ::testing::Test {
 protected:
  TSearchScope Scope(std::function<bool()> keep_going) {
    settings_.RootDir = dir_.Dir();
    return TSearchScope{settings_, auth_, std::move(keep_going), nullptr};
  }

  ScratchFolder dir_;
  THearthSettings settings_;
  TOakAuthorization auth_;
};

TEST_F(SearchWalkTest, AStopEndsTheWalkAtTheNextEntry) {
  for (int f = 0; f < 10; ++f) {
    const std::string folder = "f" + std::to_string(f);
    dir_.MakeFolder(folder);
    for (int i = 0; i < 10; ++i) dir_.Write(folder + "/hit" + std::to_string(i), "x");
  }
  TSearchState whole;
  whole.Keyword = "hit";
  SearchFolder(Scope([] { return true; }), "/", "/", dir_.Dir(), whole);
  EXPECT_EQ(whole.Count, 100);

  // The server stops while the walk is under way.
  int asked = 0;
  TSearchState stopped;
  stopped.Keyword = "hit";
  SearchFolder(Scope([&asked] { return ++asked <= 30; }), "/", "/", dir_.Dir(), stopped);
  EXPECT_GT(stopped.Count, 0);
  EXPECT_LT(stopped.Count, 30);
  EXPECT_EQ(asked, 31);  // never asked again once it said stop
  EXPECT_FALSE(stopped.Truncated);
}

TEST_F(SearchWalkTest, ADeepTreeIsWalkedToItsBottom) {
  // Deeper than a recursive walk could go on a small stack, within PATH_MAX.
  constexpr int kDepth = 1000;
  std::string path;
  for (int i = 0; i < kDepth; ++i) path += "d/";
  dir_.MakeFolder(path);
  dir_.Write(path + "bottom.txt", "x");
  TSearchState state;
  state.Keyword = "bottom";
  SearchFolder(Scope([] { return true; }), "/", "/", dir_.Dir(), state);
  ASSERT_EQ(state.Count, 1);
  EXPECT_NE(state.Results.find("/" + path + "bottom.txt\">"), std::string::npos);
}

}  // namespace
}  // namespace hearth

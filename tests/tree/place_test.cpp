#include "tree/place.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tests/support/shell_link_bytes.h"
#include "tree/ftp_paths.h"

namespace hearth {
namespace {

using support_test::ScratchFolder;
using support_test::ShellLinkBytes;

// A public folder with a protected folder, a dot-folder, a symlink and a
// shortcut to each, a symlink out of it, and a file that ends a path.
class ConfinePlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_.MakeFolder("public/locked");
    s_.Write("public/locked/hearthauth.txt", "owner\tpw\r\n");
    s_.Write("public/locked/m.txt", "m");
    s_.MakeFolder("public/.git");
    s_.Write("public/.git/config", "c");
    s_.Write("public/plain.txt", "p");
    s_.MakeFolder("outside");
    s_.Write("outside/o.txt", "o");
    std::filesystem::create_symlink(".git", s_.Path("public/repo"));
    std::filesystem::create_symlink("locked", s_.Path("public/lockedlink"));
    std::filesystem::create_symlink(s_.Path("outside"), s_.Path("public/out"));
    std::filesystem::create_symlink("locked/hearthauth.txt", s_.Path("public/peek"));
    s_.Write("public/dot.lnk", ShellLinkBytes(s_.Path("public/.git")));
    s_.Write("public/locked.lnk", ShellLinkBytes(s_.Path("public/locked")));
  }

  std::string Root() const { return s_.Path("public/"); }

  ScratchFolder s_;
};

std::vector<std::string> Split(const std::string& path) {
  return FtpSegments(path);
}

TEST_F(ConfinePlaceTest, EachPlaceByTheRulesOfARequestAndOfAnFtpPath) {
  struct Case {
    std::string path;
    // The request's rules (shortcuts followed, bad segments dropped) and
    // FTP's (shortcuts are files, a path below a file names nothing):
    // nothing for a place, else the refusal.
    std::optional<TRefusal> http, ftp;
    uint8_t http_kind, ftp_kind;  // when a place
    std::string local;            // below the public folder, when a place by both
    std::string auth;             // the governing access file below the root ("" none)
  };
  const std::vector<Case> cases = {
      {"plain.txt", {}, {}, kKindFile, kKindFile, "plain.txt", ""},
      {"locked/m.txt", {}, {}, kKindFile, kKindFile, "locked/m.txt", "locked/hearthauth.txt"},
      {"lockedlink/m.txt",
       {},
       {},
       kKindFile,
       kKindFile,
       "lockedlink/m.txt",
       "lockedlink/hearthauth.txt"},
      {".git/config", TRefusal::kHidden, TRefusal::kHidden, 0, 0, "", ""},
      {"repo/config", TRefusal::kHidden, TRefusal::kHidden, 0, 0, "", ""},
      {"repo", TRefusal::kHidden, TRefusal::kHidden, 0, 0, "", ""},
      {"dot.lnk/config", TRefusal::kHidden, {}, 0, kKindNothing, "", ""},
      {"locked/hearthauth.txt", TRefusal::kAccessFile, TRefusal::kAccessFile, 0, 0, "", ""},
      {"peek", TRefusal::kAccessFile, TRefusal::kAccessFile, 0, 0, "", ""},
      {"out/o.txt", {}, {}, kKindFile, kKindFile, "out/o.txt", ""},
      {"plain.txt/more", {}, {}, kKindFile, kKindNothing, "", ""},
      {"new.txt", {}, {}, kKindNothing, kKindNothing, "new.txt", ""},
  };
  TConfineRules http;
  TConfineRules ftp_rules;
  ftp_rules.FollowShortcuts = false;
  ftp_rules.DropBadSegments = false;
  ftp_rules.WholePath = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const TPlaceResult by_http = ConfinePlace(Root(), Split(c.path), http);
    const TPlaceResult by_ftp = FtpPlace(Root(), "/" + c.path, true);
    ASSERT_EQ(by_http.has_value(), !c.http);
    ASSERT_EQ(by_ftp.has_value(), !c.ftp);
    if (c.http) {
      EXPECT_EQ(by_http.error().Why, *c.http);
    }
    if (c.ftp) {
      EXPECT_EQ(by_ftp.error().Why, *c.ftp);
    }
    if (by_http) {
      EXPECT_EQ(by_http->Kind, c.http_kind);
    }
    if (by_ftp) {
      EXPECT_EQ(by_ftp->Kind, c.ftp_kind);
    }
    if (!c.local.empty() && by_http && by_ftp) {
      EXPECT_EQ(by_http->LocalPath, Root() + c.local);
      EXPECT_EQ(by_ftp->LocalPath, Root() + c.local);
      EXPECT_EQ(by_http->AuthFile, c.auth.empty() ? "" : Root() + c.auth);
      EXPECT_EQ(by_ftp->AuthFile, by_http->AuthFile);
    }
  }
  // A shortcut to the protected folder: the request follows it and its
  // target's access file governs; FTP reads the shortcut as a file.
  const TPlaceResult through = ConfinePlace(Root(), Split("locked.lnk/m.txt"), http);
  ASSERT_TRUE(through);
  EXPECT_EQ(through->AuthFile, Root() + "locked/hearthauth.txt");
  EXPECT_EQ(FtpPlace(Root(), "/locked.lnk", true)->Kind, kKindFile);
  // Without RefuseHidden a dot-place is a place like any other, the access
  // file never.
  EXPECT_TRUE(FtpPlace(Root(), "/repo/config", false));
  EXPECT_FALSE(FtpPlace(Root(), "/peek", false));
}

TEST_F(ConfinePlaceTest, ARequestsPathDropsBadSegmentsAndSaysWhichItUsed) {
  TConfineRules http;
  http.StartPage = true;
  s_.MakeFolder("public/a/b");
  s_.Write("public/a/b/index.html", "i");
  const std::vector<std::string> segments = {"a", "..", "b", "x\\y"};
  const TPlaceResult place = ConfinePlace(Root(), segments, http);
  ASSERT_TRUE(place);
  EXPECT_EQ(place->LocalPath, Root() + "a/b/index.html");
  EXPECT_TRUE(place->IsStartPage);
  EXPECT_EQ(place->Used, (std::vector<size_t>{0, 2}));
  // More looks than the bound: a shortcut to itself.
  s_.Write("public/self.lnk", ShellLinkBytes(Root() + "self.lnk"));
  const TPlaceResult loop = ConfinePlace(Root(), std::vector<std::string>{"self.lnk"}, http);
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().Why, TRefusal::kLoop);
}

}  // namespace
}  // namespace hearth

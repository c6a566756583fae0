#include "httpd/path_resolver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "http/oak_uri.h"
#include "http/text_utils.h"
#include "platform/real_path.h"
#include "support/path_utils.h"
#include "tests/support/scratch_folder.h"

namespace hearth {
namespace {

using support_test::ScratchFolder;

// A shell link in the documented layout with only a link info that holds a
// local base path (ANSI, "\" between names, as Windows writes it).
std::string BuildShellLink(const std::string& target) {
  std::string b;
  auto u32 = [&b](uint32_t v) {
    for (int i = 0; i < 4; ++i) b += static_cast<char>(v >> (8 * i) & 0xFF);
  };
  u32(0x4C);  // header size
  const unsigned char clsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                   0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  b.append(reinterpret_cast<const char*>(clsid), sizeof clsid);
  u32(0x02);           // has link info
  u32(0x10);           // attributes
  b.append(24, '\0');  // times
  u32(0);              // file size
  u32(0);              // icon index
  u32(1);              // show command
  b.append(12, '\0');  // hot key, reserved
  std::string base = target;
  for (char& c : base) {
    if (c == '/') c = '\\';
  }
  const uint32_t header = 0x1C, volume_size = 0x11;
  const uint32_t base_at = header + volume_size;
  const uint32_t suffix_at = base_at + static_cast<uint32_t>(base.size()) + 1;
  const uint32_t size = suffix_at + 1;
  for (uint32_t v : {size, header, 1u, header, base_at, 0u, suffix_at}) u32(v);
  for (uint32_t v : {volume_size, 3u, 0x1234u, 0x10u}) u32(v);
  b += '\0';  // empty volume label
  b += base;
  b += '\0';
  b += '\0';  // empty suffix
  u32(0);     // terminal block
  return b;
}

TOakURI Uri(const std::string& target) {
  TOakURI uri;
  uri.Parse(target);
  return uri;
}

// CP932 bytes of the names with 0x5C as a second byte.
const std::string kSoftSjis = "\x83\x5C\x83\x74\x83\x67";              // ソフト
const std::string kScheduleSjis = "\x97\x5C\x92\xE8\x95\x5C.txt";      // 予定表.txt
const std::string kSoftUtf8 = "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88";  // ソフト
const std::string kScheduleUtf8 = "\xE4\xBA\x88\xE5\xAE\x9A\xE8\xA1\xA8.txt";
const std::string kOutsideSjis = "caf\xC3\xA9\xE2\x98\x95.txt";  // café☕.txt, no CP932 form
constexpr int kDepth = 100;

// public/ (RootDir), outside/ (reached through a link and a symlink), base/
// (ExeDir), all in one scratch folder.
class PathResolverTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new ScratchFolder();
    const ScratchFolder& s = *scratch_;
    auto write = [&s](const std::string& name, const std::string& text = "x") {
      s.Write(name, text);
    };
    s.MakeFolder("base/spfiles");
    s.MakeFolder("public/docs/sub");
    write("public/index.htm");
    write("public/file.txt");
    write("public/docs/a.txt");
    write("public/docs/sub/index.html");
    s.MakeFolder("public/both");
    write("public/both/index.html");
    write("public/both/index.htm");
    s.MakeFolder("public/pages/index.html");  // a folder of that name is no page
    write("public/pages/index.htm");
    s.MakeFolder("public/locked/inner");
    write("public/locked/HearthAuth.TXT", "u\tp\n");
    write("public/locked/inner/x.txt");
    s.MakeFolder("public/multi");
    write("public/multi/HearthAuth.txt");
    write("public/multi/HEARTHAUTH.TXT");
    s.MakeFolder("public/exact");
    write("public/exact/HEARTHAUTH.TXT");
    write("public/exact/hearthauth.txt");
    s.MakeFolder("public/mixed/hearthauth.txt");  // a folder is no access file
    write("public/mixed/Hearthauth.txt");
    s.MakeFolder("public/.git");
    write("public/.git/config");
    write("public/.hidden.txt");
    s.MakeFolder("public/" + kSoftUtf8);
    write("public/" + kSoftUtf8 + "/" + kScheduleUtf8);
    write("public/" + kSoftUtf8 + "/" + kScheduleSjis);  // its Shift_JIS twin on disk
    write("public/" + kOutsideSjis);
    write("public/bad\xFF\xFE.txt");  // not valid UTF-8
    write("public/a+b c.txt");
    ASSERT_EQ(mkfifo(s.Path("public/fifo").c_str(), 0644), 0);
    std::string deep = "public";
    for (int i = 0; i < kDepth; ++i) {
      deep += "/d";
      if (i == kDepth - 2) deep_unreadable_link_ = deep + "/unreadable.lnk";
    }
    s.MakeFolder(deep);
    write(deep_unreadable_link_, "not a link");

    s.MakeFolder("outside/sub");
    s.MakeFolder("outside/.ssh");
    write("outside/hearthauth.txt", "u\tp\n");
    write("public/out.lnk", BuildShellLink(s.Path("outside")));
    write("public/file.lnk", BuildShellLink(s.Path("public/file.txt")));
    write("public/auth.lnk", BuildShellLink(s.Path("outside/hearthauth.txt")));
    write("public/ssh.lnk", BuildShellLink(s.Path("outside/.ssh")));
    write("public/self.lnk", BuildShellLink(s.Path("public/self.lnk")));
    write("public/broken.lnk", BuildShellLink(s.Path("nowhere")));
    write("public/drive.lnk", BuildShellLink("C:\\Users\\docs"));
    write("public/relative.lnk", BuildShellLink("public"));
    std::filesystem::create_directory_symlink(s.Path("outside"), s.Path("public/outlink"));

    // Access files that are there but can't be used are still found.
    s.MakeFolder("public/fifoauth");
    ASSERT_EQ(mkfifo(s.Path("public/fifoauth/hearthauth.txt").c_str(), 0644), 0);
    s.MakeFolder("public/dangling");
    std::filesystem::create_symlink(s.Path("nowhere"), s.Path("public/dangling/HearthAuth.txt"));
    // Links judged where they lead.
    std::filesystem::create_symlink(s.Path("public/locked/HearthAuth.TXT"), s.Path("public/peek"));
    s.MakeFolder("public/trap");
    std::filesystem::create_symlink(s.Path("public/locked/HearthAuth.TXT"),
                                    s.Path("public/trap/index.html"));
    std::filesystem::create_symlink(s.Path("public/locked/inner/x.txt"), s.Path("public/into"));
    std::filesystem::create_directory_symlink(s.Path("public/locked/inner"),
                                              s.Path("public/innerlink"));
    std::filesystem::create_directory_symlink(s.Path("public/locked"), s.Path("public/lockedlink"));
    write("public/into.lnk", BuildShellLink(s.Path("public/locked/inner/x.txt")));
    write("public/locked/out.txt", "x");
    std::filesystem::create_symlink(s.Path("public/docs/a.txt"), s.Path("public/locked/open"));
    write("outside/.ssh/id", "key");
    write("public/key.lnk", BuildShellLink(s.Path("outside/.ssh/id")));
    write("public/git.lnk", BuildShellLink(s.Path("public/.git/config")));
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }

  static std::string Dir(const std::string& name) { return scratch_->Path(name) + "/"; }

  static TOakPathInfo Resolve(const std::string& target, const std::string& root = "public") {
    THearthSettings settings;
    settings.RootDir = Dir(root);
    return ResolvePath(Dir("base"), settings, Uri(target));
  }

  // "P:" stands for the public folder, "O:" for outside/, "E:" for base/,
  // "S:" for the scratch folder that holds them.
  static std::string Expand(const std::string& text) {
    if (text.size() < 2 || text[1] != ':' ||
        std::string_view("POES").find(text[0]) == std::string_view::npos) {
      return text;
    }
    if (text[0] == 'S') return scratch_->Dir() + text.substr(2);
    const char* folder = text[0] == 'P' ? "public" : text[0] == 'O' ? "outside" : "base";
    return Dir(folder) + text.substr(2);
  }

  static ScratchFolder* scratch_;
  static std::string deep_unreadable_link_;
};

ScratchFolder* PathResolverTest::scratch_ = nullptr;
std::string PathResolverTest::deep_unreadable_link_;

struct ResolveCase {
  std::string target;
  uint8_t kind;
  std::string name;
  std::string local;  // with a P:/O:/E:/S: prefix, or literal
  std::string auth;   // the same; empty when none governs
  // The governing access file of the real place when it differs; "-" when
  // it doesn't (OtherRealPlace false).
  std::string real_auth = "-";
};

TEST_F(PathResolverTest, ResolvesRequestPaths) {
  const std::string soft = UrlEncode(kSoftSjis);
  const std::string schedule = UrlEncode(kScheduleSjis);
  const std::string a253(253, 'a'), a254(254, 'a'), a255(255, 'a');
  const std::vector<ResolveCase> cases = {
      // Default pages: index.html first, index.htm when it is the only page.
      {"/", kKindFile, "index.htm", "P:index.htm", ""},
      {"/docs/sub/", kKindFile, "index.html", "P:docs/sub/index.html", ""},
      {"/both/", kKindFile, "index.html", "P:both/index.html", ""},
      {"/pages/", kKindFile, "index.htm", "P:pages/index.htm", ""},
      // A folder only with its trailing slash; a file never with one.
      {"/docs", kKindNothing, "", "P:docs/", ""},
      {"/docs/", kKindFolder, "", "P:docs/", ""},
      {"/docs/a.txt", kKindFile, "a.txt", "P:docs/a.txt", ""},
      {"/file.txt/extra", kKindFile, "file.txt", "P:file.txt", ""},
      {"/file.txt/", kKindNothing, "file.txt", "P:file.txt", ""},
      {"/missing/a.txt", kKindNothing, "/", "P:missing", ""},
      // Bad segments are dropped: "..", separators, NUL bytes.
      {"/docs/../sub/", kKindFile, "index.html", "P:docs/sub/index.html", ""},
      {"/docs/%2e%2E/sub/", kKindFile, "index.html", "P:docs/sub/index.html", ""},
      {"/../../../etc/passwd", kKindNothing, "/", "P:etc", ""},
      {"/docs%2F..%2F..%2Fx/", kKindFile, "index.htm", "P:index.htm", ""},
      {"/docs%5Ca.txt", kKindNothing, "", "P:", ""},
      {"/docs/%00/a.txt", kKindFile, "a.txt", "P:docs/a.txt", ""},
      {"/docs/a.txt%00.png", kKindNothing, "", "P:docs/", ""},
      // Shell links and symlinks lead outside; the target's access file governs.
      {"/out.lnk/sub/", kKindFolder, "", "O:sub/", "O:hearthauth.txt"},
      {"/out.lnk/", kKindFolder, "", "O:", "O:hearthauth.txt"},
      {"/outlink/sub/", kKindFolder, "", "P:outlink/sub/", "P:outlink/hearthauth.txt"},
      {"/file.lnk", kKindFile, "file.txt", "P:file.txt", ""},
      {"/file.lnk/more", kKindFile, "file.txt", "P:file.txt", ""},
      {"/auth.lnk", kKindNothing, "hearthauth.txt", "O:hearthauth.txt", ""},
      {"/ssh.lnk/", kKindNothing, "/", "O:.ssh", ""},
      {"/broken.lnk", kKindNothing, "/", "S:nowhere", ""},
      {"/drive.lnk/", kKindNothing, "/", "C:/Users/docs", ""},
      {"/relative.lnk/", kKindNothing, "/", "public", ""},
      {"/self.lnk", kKindNothing, "/", "CheckPath - LOOP ERROR", ""},
      // Special resources.
      {"/hearth.spfile.style", kKindFile, "style.css", "E:spfiles/style.css", ""},
      {"/hearth.spfile.file", kKindFile, "file.gif", "E:spfiles/file.gif", ""},
      {"/hearth.spfile.fi..le", kKindFile, "file.gif", "E:spfiles/file.gif", ""},
      {"/hearth.spfile.../../conf/server.ini", kKindFile, "//conf/server.ini",
       "E:spfiles///conf/server.ini", ""},
      {"/hearth.spfile.....", kKindNothing, "/", "P:hearth.spfile.....", ""},
      // At most 255 characters (a double-byte one is one), cut before ".."
      // goes.
      {"/hearth.spfile." + a255 + "zz", kKindFile, a255, "E:spfiles/" + a255, ""},
      {"/hearth.spfile." + a254 + kSoftSjis, kKindFile, a254 + "\x83\x5C",
       "E:spfiles/" + a254 + "\x83\x5C", ""},
      {"/hearth.spfile." + a253 + "...", kKindFile, a253, "E:spfiles/" + a253, ""},
      {"/hearth.spfile.", kKindNothing, "/", "P:hearth.spfile.", ""},
      // Access files: never served, any letter case governs its folder.
      {"/locked/HearthAuth.TXT", kKindNothing, "HearthAuth.TXT", "P:locked/HearthAuth.TXT",
       "P:locked/HearthAuth.TXT"},
      {"/multi/HEARTHAUTH.TXT", kKindNothing, "HEARTHAUTH.TXT", "P:multi/HEARTHAUTH.TXT",
       "P:multi/HEARTHAUTH.TXT"},
      {"/locked/", kKindFolder, "", "P:locked/", "P:locked/HearthAuth.TXT"},
      {"/locked/inner/x.txt", kKindFile, "x.txt", "P:locked/inner/x.txt",
       "P:locked/HearthAuth.TXT"},
      {"/multi/", kKindFolder, "", "P:multi/", "P:multi/HEARTHAUTH.TXT"},
      {"/exact/", kKindFolder, "", "P:exact/", "P:exact/hearthauth.txt"},
      // The exact name wins also when it names a folder: the check denies.
      {"/mixed/", kKindFolder, "", "P:mixed/", "P:mixed/hearthauth.txt"},
      {"/fifoauth/", kKindFolder, "", "P:fifoauth/", "P:fifoauth/hearthauth.txt"},
      {"/dangling/", kKindFolder, "", "P:dangling/", "P:dangling/HearthAuth.txt"},
      // A link to the access file is nothing, whatever it is called.
      {"/peek", kKindNothing, "peek", "P:peek", ""},
      {"/trap/", kKindNothing, "index.html", "P:trap/index.html", ""},
      {"/lockedlink/HearthAuth.TXT", kKindNothing, "HearthAuth.TXT", "P:lockedlink/HearthAuth.TXT",
       "P:lockedlink/HearthAuth.TXT"},
      // A link into a protected folder: that folder's access file governs
      // too.
      {"/into", kKindFile, "into", "P:into", "", "P:locked/HearthAuth.TXT"},
      {"/innerlink/x.txt", kKindFile, "x.txt", "P:innerlink/x.txt", "", "P:locked/HearthAuth.TXT"},
      {"/innerlink/", kKindFolder, "", "P:innerlink/", "", "P:locked/HearthAuth.TXT"},
      {"/into.lnk", kKindFile, "x.txt", "P:locked/inner/x.txt", "", "P:locked/HearthAuth.TXT"},
      // The same access file by another way: one check.
      {"/lockedlink/", kKindFolder, "", "P:lockedlink/", "P:lockedlink/HearthAuth.TXT"},
      // Out of a protected folder into an open one: the open place's rule
      // (none) counts too.
      {"/locked/open", kKindFile, "open", "P:locked/open", "P:locked/HearthAuth.TXT", ""},
      {"/locked/out.txt", kKindFile, "out.txt", "P:locked/out.txt", "P:locked/HearthAuth.TXT"},
      // Shortcuts into dot-folders, anywhere on the target's real path.
      {"/key.lnk", kKindNothing, "/", "O:.ssh/id", ""},
      {"/git.lnk", kKindNothing, "/", "P:.git/config", ""},
      // Hidden entries and everything below a hidden folder are nothing.
      {"/.git/config", kKindNothing, "/", "P:.git", ""},
      {"/.git/", kKindNothing, "/", "P:.git", ""},
      {"/.hidden.txt", kKindNothing, "/", "P:.hidden.txt", ""},
      {"/fifo", kKindNothing, "/", "P:fifo", ""},
      // Names: the Shift_JIS reading first, else the bytes as they are.
      {"/" + soft + "/", kKindFolder, "", "P:" + kSoftUtf8 + "/", ""},
      {"/" + kSoftSjis + "/", kKindFolder, "", "P:" + kSoftUtf8 + "/", ""},
      {"/" + soft + "/" + schedule, kKindFile, kScheduleUtf8,
       "P:" + kSoftUtf8 + "/" + kScheduleUtf8, ""},
      {"/" + UrlEncode(kOutsideSjis), kKindFile, kOutsideSjis, "P:" + kOutsideSjis, ""},
      {"/a+b%20c.txt", kKindFile, "a+b c.txt", "P:a+b c.txt", ""},
      {"/bad%FF%FE.txt", kKindFile, "bad\xFF\xFE.txt", "P:bad\xFF\xFE.txt", ""},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.target);
    TOakPathInfo info = Resolve(c.target);
    EXPECT_EQ(info.Kind, c.kind);
    EXPECT_EQ(info.Name, c.name);
    EXPECT_EQ(info.LocalPath, Expand(c.local));
    EXPECT_EQ(info.AuthFile, c.auth.empty() ? "" : Expand(c.auth));
    EXPECT_EQ(info.OtherRealPlace, c.real_auth != "-");
    EXPECT_EQ(info.RealAuthFile,
              c.real_auth == "-" || c.real_auth.empty() ? "" : Expand(c.real_auth));
    EXPECT_EQ(info.UriPath, Uri(c.target).GetRawPath());
  }
}

// Random request paths made of names of the tree and of every bad kind of
// segment never lead outside the public folder and the link targets, never
// through "..", a hidden folder or to an access file.
TEST_F(PathResolverTest, RandomPathsStayInside) {
  const std::vector<std::string> pieces = {"docs",
                                           "sub",
                                           "a.txt",
                                           "..",
                                           "%2e%2E",
                                           ".",
                                           "",
                                           "%00",
                                           "%2F",
                                           "%5C",
                                           "..%2F..",
                                           ".git",
                                           "config",
                                           "out.lnk",
                                           "outlink",
                                           "file.lnk",
                                           "ssh.lnk",
                                           "self.lnk",
                                           "file.txt",
                                           "locked",
                                           "inner",
                                           "HearthAuth.TXT",
                                           "hearthauth.txt",
                                           "%83%5C%83t%83g",
                                           "\x95/",
                                           "%95",
                                           "\x83",
                                           "index.html",
                                           "d",
                                           "fifo",
                                           ".ssh",
                                           "multi",
                                           "peek",
                                           "trap",
                                           "lockedlink",
                                           "innerlink",
                                           "key.lnk",
                                           "git.lnk"};
  std::mt19937 random(20070912);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(1, 8);
  const std::string public_dir = Dir("public");
  const std::string outside_dir = Dir("outside");
  for (int round = 0; round < 3000; ++round) {
    std::string target;
    for (int n = length(random); n > 0; --n) target += "/" + pieces[pick(random)];
    if (random() % 2) target += "/";
    SCOPED_TRACE(target);
    TOakPathInfo info = Resolve(target);
    if (info.Kind == kKindNothing) continue;
    const std::string& local = info.LocalPath;
    const bool inside = local.compare(0, public_dir.size(), public_dir) == 0 ||
                        local.compare(0, outside_dir.size(), outside_dir) == 0;
    ASSERT_TRUE(inside) << local;
    std::string rest = local.substr(scratch_->Dir().size());
    for (size_t from = 0; from <= rest.size();) {
      size_t slash = rest.find('/', from);
      std::string name =
          rest.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
      ASSERT_NE(name, "..") << local;
      ASSERT_TRUE(name.empty() || name == "." || name[0] != '.') << local;
      ASSERT_EQ(name.find('\0'), std::string::npos) << local;
      if (slash == std::string::npos) break;
      from = slash + 1;
    }
    if (info.Kind == kKindFile) {
      ASSERT_FALSE(EqualsIgnoreCase(info.Name, "hearthauth.txt"));
      ASSERT_FALSE(EqualsIgnoreCase(LastName(RealPath(local)), "hearthauth.txt")) << local;
    }
  }
}

TEST_F(PathResolverTest, LoopGuardEndsLongPaths) {
  std::string path;
  for (int i = 0; i < kDepth; ++i) path += "/d";
  TOakPathInfo deepest = Resolve(path + "/");
  EXPECT_EQ(deepest.Kind, kKindFolder);
  EXPECT_EQ(deepest.LocalPath.size(), Dir("public").size() + 2 * kDepth);

  TOakPathInfo beyond = Resolve(path + "/d/");
  EXPECT_EQ(beyond.Kind, kKindNothing);
  EXPECT_EQ(beyond.LocalPath, "CheckPath - LOOP ERROR");

  // The classification after reading a link counts too, also when the link
  // can't be read: here it is the 101st.
  TOakPathInfo link = Resolve(deep_unreadable_link_.substr(std::string("public").size()));
  EXPECT_EQ(link.Kind, kKindNothing);
  EXPECT_EQ(link.LocalPath, "CheckPath - LOOP ERROR");
}

TEST_F(PathResolverTest, RootAccessFileGovernsUntilADeeperOne) {
  ScratchFolder root;
  root.MakeFolder("a/b");
  root.MakeFolder("c");
  root.Write("hearthauth.txt", "*\t*\n");
  root.Write("c/hearthauth.txt", "u\tp\n");
  THearthSettings settings;
  settings.RootDir = root.Dir();
  auto auth_of = [&](const std::string& target) {
    return ResolvePath(Dir("base"), settings, Uri(target)).AuthFile;
  };
  EXPECT_EQ(auth_of("/"), root.Path("hearthauth.txt"));
  EXPECT_EQ(auth_of("/a/b/"), root.Path("hearthauth.txt"));
  EXPECT_EQ(auth_of("/c/"), root.Path("c/hearthauth.txt"));
  EXPECT_EQ(auth_of("/hearth.spfile.style"), "");
}

// A public folder reached through a symlink: a walk of plain names is
// judged as one through the real folder, a symlink inside it by where it
// really leads, and a symlink pointed elsewhere is followed at once.
TEST_F(PathResolverTest, PublicFolderBehindASymlinkThatIsPointedElsewhere) {
  ScratchFolder s;
  for (const std::string top : {"one", "two"}) {
    s.MakeFolder(top + "/locked");
    s.Write(top + "/locked/hearthauth.txt", "u\tp\n");
    s.Write(top + "/locked/x.txt", top);
    std::filesystem::create_symlink("locked/x.txt", s.Path(top + "/into"));
    std::filesystem::create_symlink("locked/hearthauth.txt", s.Path(top + "/peek"));
  }
  s.Write("one/file.txt", "one");
  std::filesystem::create_directory_symlink(s.Path("one"), s.Path("root"));
  const std::string real = RealPath(s.Dir());
  THearthSettings settings;
  settings.RootDir = s.Path("root") + "/";
  auto resolve = [&](const std::string& target) {
    return ResolvePath(Dir("base"), settings, Uri(target));
  };

  TOakPathInfo file = resolve("/file.txt");
  EXPECT_EQ(file.Kind, kKindFile);
  EXPECT_EQ(file.LocalPath, s.Path("root/file.txt"));
  EXPECT_FALSE(file.OtherRealPlace);
  TOakPathInfo locked = resolve("/locked/x.txt");
  EXPECT_EQ(locked.Kind, kKindFile);
  EXPECT_EQ(locked.AuthFile, s.Path("root/locked/hearthauth.txt"));
  EXPECT_FALSE(locked.OtherRealPlace);
  EXPECT_EQ(resolve("/peek").Kind, kKindNothing);
  TOakPathInfo into = resolve("/into");
  EXPECT_EQ(into.Kind, kKindFile);
  EXPECT_TRUE(into.OtherRealPlace);
  EXPECT_EQ(into.RealAuthFile, real + "/one/locked/hearthauth.txt");

  std::filesystem::remove(s.Path("root"));
  std::filesystem::create_directory_symlink(s.Path("two"), s.Path("root"));
  EXPECT_EQ(resolve("/file.txt").Kind, kKindNothing);
  EXPECT_EQ(resolve("/peek").Kind, kKindNothing);
  into = resolve("/into");
  EXPECT_EQ(into.Kind, kKindFile);
  EXPECT_TRUE(into.OtherRealPlace);
  EXPECT_EQ(into.RealAuthFile, real + "/two/locked/hearthauth.txt");
}

TEST_F(PathResolverTest, MissingRootIsNothing) {
  TOakPathInfo info = Resolve("/", "no-such-root");
  EXPECT_EQ(info.Kind, kKindNothing);
  EXPECT_EQ(info.Name, "/");
  EXPECT_EQ(info.LocalPath, Dir("no-such-root"));
}

// 中身 in UTF-8 also reads as the Shift_JIS bytes of 荳ｭ霄ｫ. Where both
// name a file, the Shift_JIS reading stands, unless the server's links carry
// UTF-8; a name that names nothing is taken as UTF-8 either way.
TEST(PathResolver, Utf8PathsWithBothReadingsOnDisk) {
  ScratchFolder scratch;
  scratch.MakeFolder("public");
  scratch.Write("public/中身.txt", "utf-8");
  scratch.Write("public/荳ｭ霄ｫ.txt", "shift_jis");
  for (const bool utf8 : {false, true}) {
    THearthSettings settings;
    settings.RootDir = scratch.Path("public") + "/";
    settings.Utf8Names = utf8;
    const TOakPathInfo both = ResolvePath(scratch.Dir(), settings, Uri("/%E4%B8%AD%E8%BA%AB.txt"));
    EXPECT_EQ(both.Kind, kKindFile);
    EXPECT_EQ(both.Name, utf8 ? "中身.txt" : "荳ｭ霄ｫ.txt");
    const TOakPathInfo none = ResolvePath(scratch.Dir(), settings, Uri("/%E4%B8%AD.txt"));
    EXPECT_EQ(none.Kind, kKindNothing);
    EXPECT_EQ(none.LocalPath, settings.RootDir + "中.txt");
  }
}

TEST(PathResolver, BadSegments) {
  struct Case {
    std::string segment;
    bool bad;
  };
  const std::vector<Case> cases = {
      {"..", true},
      {"a/b", true},
      {"a\\b", true},
      {std::string("a\0b", 3), true},
      {std::string(1, '\0'), true},
      {".", false},
      {"...", false},
      {"", false},
      {"..a", false},
      {"\x83\x5C\x83\x74\x83\x67", false},  // ソフト: 0x5C as a second byte
      {"\x95\x5C", false},                  // 表
      {"\x95/", true},                      // a lead byte can't hide a "/"
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsBadSegment(c.segment), c.bad) << UrlEncode(c.segment);
  }
}

}  // namespace
}  // namespace hearth

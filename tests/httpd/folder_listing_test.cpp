/*
 * Builds real folders on disk, lists them and compares captions, links, totals and whole pages
 * with exact Shift_JIS bytes. The fixture's scratch folder is also the public root, so a test can
 * list it, cut captions and links out of the markup, and send a link back through ResolvePath to
 * see which file it reaches. Settings and MIME types are fixture members read at the time of the
 * call, so a test changes them before it lists. Names are written to disk as UTF-8 or raw bytes,
 * while the expected text is mostly Shift_JIS.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "http/file_time.h"
#include "http/http_date.h"
#include "httpd/folder_page_detail.h"
#include "httpd/path_resolver.h"
#include "platform/folder_names.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/shell_link_bytes.h"

namespace hearth {
namespace {

using detail::BuildFolderPageWith;
using detail::FormatListTime;
using detail::ListFolderWith;
using support_test::ScratchFolder;
using support_test::ShellLinkBytes;

// Shift_JIS texts the page shows.
constexpr std::string_view kEmptyText =  // このフォルダには何もありません。
    "<P>\x82\xb1\x82\xcc\x83t\x83H\x83\x8b\x83_\x82\xc9\x82\xcd\x89\xbd\x82\xe0\x82\xa0\x82\xe8"
    "\x82\xdc\x82\xb9\x82\xf1\x81" "B</P>";
// The literals are split before a B or C because a hex escape takes all hex digits that follow it:
// \x83 joined with C would be read as one value too large for a char.
constexpr std::string_view kTruncatedNote =  // ファイル等が多すぎたので省略されました。
    "      <BR><B>\x83t\x83@\x83" "C\x83\x8b\x93\x99\x82\xaa\x91\xbd\x82\xb7\x82\xac\x82\xbd\x82\xcc"
    "\x82\xc5\x8f\xc8\x97\xaa\x82\xb3\x82\xea\x82\xdc\x82\xb5\x82\xbd\x81" "B</B>";
constexpr std::string_view kFiles = "[\x83t\x83@\x83" "C\x83\x8b]";  // [ファイル]
constexpr std::string_view kFolders = "[\x83t\x83H\x83\x8b\x83_]";    // [フォルダ]
constexpr std::string_view kSize = "[\x83T\x83" "C\x83Y]";            // [サイズ]
constexpr std::string_view kChatSuffix = "\x8c" "f\x8e\xa6\x94\xc2";  // 掲示板

// The totals line up to its closing tag. The size is passed as finished text, such as
// 2.0K/2,048bytes, so the caller states the expected rounding and digit grouping.
std::string Totals(int files, int folders, const char* size) {
  return "      <BR><DIV class=\"clfoldertotal\">" + std::string(kFiles) + std::to_string(files) + "&nbsp;" +
         std::string(kFolders) + std::to_string(folders) + "&nbsp;" + std::string(kSize) + size + "</DIV>";
}

// Sets the modification time from Unix seconds. The filesystem library's clock may count from
// another epoch, so the value is converted through system time.
void SetTime(const std::string& path, int64_t unix_seconds) {
  using namespace std::chrono;
  const auto sys = sys_seconds(seconds(unix_seconds));
  std::filesystem::last_write_time(path, file_clock::from_sys(sys));
}

// The captions of the listed lines, in order (the text between the link's
// or the span's opening and its end).
std::vector<std::string> Captions(const std::string& lines) {
  std::vector<std::string> out;
  for (size_t at = lines.find("<SPAN class=\"cl"); at != std::string::npos;
       at = lines.find("<SPAN class=\"cl", at + 1)) {
    const size_t span_end = lines.find('>', at);
    // The lengths 22, 20 and 19 include the closing quote. That keeps out the spans for sizes and
    // dates, such as clfilesize and clfolderdatetime, which begin with the same letters.
    if (lines.compare(at, 22, "<SPAN class=\"clfolder\"") != 0 && lines.compare(at, 20, "<SPAN class=\"clfile\"") != 0 &&
        lines.compare(at, 19, "<SPAN class=\"clurl\"") != 0)
      continue;
    size_t text = span_end + 1;
    // A linked caption starts after the opening link tag; a shortcut whose address is refused has
    // no link, and its caption follows the span directly.
    if (lines.compare(text, 2, "<A") == 0) text = lines.find('>', text) + 1;
    // Names are escaped in the page, so the next < belongs to markup and ends the caption.
    // Entities such as &amp; stay undecoded in the result.
    const size_t end = lines.find('<', text);
    out.push_back(lines.substr(text, end - text));
  }
  return out;
}

// The links of the listed lines, in order.
std::vector<std::string> Links(const std::string& lines) {
  // Links are returned as the page writes them, still percent-encoded and with their query.
  std::vector<std::string> out;
  const std::string href = "<A href=\"";
  for (size_t at = lines.find(href); at != std::string::npos; at = lines.find(href, at + 1)) {
    const size_t begin = at + href.size();
    out.push_back(lines.substr(begin, lines.find('"', begin) - begin));
  }
  return out;
}

size_t CountLines(const std::string& lines) {
  size_t n = 0;
  for (size_t at = lines.find("clfolderindexitem"); at != std::string::npos; at = lines.find("clfolderindexitem", at + 1)) ++n;
  return n;
}

// GoogleTest makes a new fixture object for each test, so files, settings and MIME types changed
// in one test do not reach the next.
class FolderListingTest : public ::testing::Test {
 protected:
  FolderListingTest() { settings.RootDir = dir.Dir(); }

  // Where a listed link leads when a browser follows it from the listing of
  // the public folder: the local path that resolution gives.
  std::string Follow(const std::string& link) const {
    TOakURI uri;
    uri.Parse("/" + link);
    const TOakPathInfo info = ResolvePath(dir.Dir(), settings, uri);
    // A link that resolves to nothing becomes a marker text, so a comparison with a path fails
    // with a readable message.
    return info.Kind == kKindNothing ? "(nothing)" : info.LocalPath;
  }

  ScratchFolder dir;
  THearthSettings settings;
  TOakMIMEList mime;

  TFolderListing List(int sort = 0) const { return ListFolderWith(settings, mime, dir.Dir(), sort); }
  std::string Page(const char* target = "/", int sort = 0) const {
    TOakURI uri;
    uri.Parse(target);
    // The three false arguments leave out the upload, file-list and search links, in that order.
    return BuildFolderPageWith(settings, mime, dir.Dir(), uri, sort, false, false, false);
  }
  // Uses the tested formatter itself, so comparisons with this text show whose time is listed, not
  // that the format is right; FormatListTimeTest checks the format.
  std::string Time(const std::string& name) const {
    return FormatListTime(GetFileWriteTime(dir.Path(name)), LocalZoneOffset());
  }
};

TEST_F(FolderListingTest, EmptyFolderSaysSoWithoutTotals) {
  const std::string page = Page();
  EXPECT_NE(page.find("      <DIV class=\"clfolderlist\">\r\n" + std::string(kEmptyText) + "\r\n    </DIV>\r\n"),
            std::string::npos);
  EXPECT_EQ(page.find("clfoldertotal"), std::string::npos);
}

TEST_F(FolderListingTest, FolderThatCannotBeReadListsNothing) {
  // This folder is not created, so reading it fails, and the caller still gets an ordinary empty
  // listing.
  const TFolderListing l = ListFolderWith(settings, mime, dir.Path("missing/"), 0);
  EXPECT_EQ(l.Lines, "");
  EXPECT_EQ(l.Files + l.Folders, 0);
  EXPECT_FALSE(l.Truncated);
}

TEST_F(FolderListingTest, LimitAppliesBeforeSortingWithNoteAndTotals) {
  struct Case {
    int32_t limit;
    int entries;
    size_t listed;
    bool note;
  };
  // The note needs more entries than the limit: 3 of 3 is complete, while 4 against 3 lists three
  // and adds it. A limit of 0 or below lists nothing but still notes the omission if there was an
  // entry to leave out; an empty folder has none.
  for (const Case& c : {Case{3, 3, 3, false}, Case{3, 4, 3, true}, Case{0, 2, 0, true}, Case{-1, 1, 0, true},
                        Case{0, 0, 0, false}, Case{1000, 5, 5, false}}) {
    SCOPED_TRACE(testing::Message() << "limit " << c.limit << " entries " << c.entries);
    ScratchFolder folder;
    for (int i = 0; i < c.entries; ++i) folder.Write("f" + std::to_string(i) + ".txt", "xy");
    folder.Write(".hidden", "not counted against the limit");
    // The access file does not use up the limit either: otherwise limit 3 with 3 entries would
    // come out as truncated.
    folder.Write("hearthauth.txt", "* *\tr\r\n");
    settings.MaxFilelist = c.limit;
    const TFolderListing l = ListFolderWith(settings, mime, folder.Dir(), 0);
    EXPECT_EQ(CountLines(l.Lines), c.listed);
    EXPECT_EQ(l.Truncated, c.note);
    EXPECT_EQ(l.Files, static_cast<int64_t>(c.listed));
    TOakURI uri;
    uri.Parse("/");
    const std::string page = BuildFolderPageWith(settings, mime, folder.Dir(), uri, 0, false, false, false);
    EXPECT_EQ(page.find(kTruncatedNote) != std::string::npos, c.note);
    // The empty text depends on the folder, not on the listed lines: with limit 0 and two entries
    // the page shows zero totals instead.
    if (c.entries == 0) {
      EXPECT_NE(page.find(kEmptyText), std::string::npos);
    } else {
      // The files hold two bytes each and the totals cover just the listed ones, so 4 entries
      // under a limit of 3 give 6/6bytes.
      const std::string size = c.listed == 0 ? "0/0bytes" : std::to_string(2 * c.listed) + "/" +
                                                               std::to_string(2 * c.listed) + "bytes";
      EXPECT_NE(page.find(Totals(static_cast<int>(c.listed), 0, size.c_str())), std::string::npos) << page;
      EXPECT_EQ(page.find(kEmptyText), std::string::npos);
    }
    if (c.note) {
      // The note follows the lines, then the totals.
      EXPECT_NE(page.find(std::string(kTruncatedNote) + "      <BR><DIV class=\"clfoldertotal\">"), std::string::npos);
    }
  }
}

TEST_F(FolderListingTest, HiddenEntriesAndTheAccessFileAreNeverListed) {
  ScratchFolder outside;
  outside.Write("hearthauth.txt", "* *\tr\r\n");
  outside.MakeFolder("HEARTHAUTH.TXT");
  outside.Write("data.txt", "1234");
  dir.Write(".hidden.txt", "h");
  dir.MakeFolder(".git");
  dir.Write(".git/config", "x");
  dir.Write("hearthauth.txt", "* *\tr\r\n");
  // These names differ only in letter case, so the test needs a file system that keeps such files
  // apart.
  dir.Write("HEARTHAUTH.TXT", "any letter case");
  dir.Write("HearthAuth.txt", "any letter case");
  dir.MakeFolder("HearthAuth.Txt");
  dir.Write("a.txt", "a");
  std::filesystem::create_symlink(dir.Path("nowhere"), dir.Path("dangling"));
  // Symlinks count by what they really lead to.
  std::filesystem::create_symlink(outside.Path("hearthauth.txt"), dir.Path("innocent.txt"));
  std::filesystem::create_symlink(dir.Path("HEARTHAUTH.TXT"), dir.Path("innocent2.txt"));
  std::filesystem::create_directory_symlink(outside.Path("HEARTHAUTH.TXT"), dir.Path("innocent-folder"));
  // A symlink to an ordinary file outside is listed, which shows that the links above are hidden
  // for what they lead to, not for leaving the folder.
  std::filesystem::create_symlink(outside.Path("data.txt"), dir.Path("data-link.txt"));
  const TFolderListing l = List();
  EXPECT_EQ(Captions(l.Lines), (std::vector<std::string>{"a.txt", "data-link.txt"}));
  EXPECT_EQ(l.Files, 2);
  EXPECT_EQ(l.Folders, 0);
  // One byte of a.txt and the four of data.txt, measured through the symlink.
  EXPECT_EQ(l.TotalSize, 5);
}

TEST_F(FolderListingTest, ShellLinksThatLeadNowhereTheListingShowsAreLeftOut) {
  ScratchFolder outside;
  outside.MakeFolder("shared");
  outside.Write("secret.ini", "Port\t8080\r\n");
  outside.MakeFolder(".ssh");
  outside.Write(".ssh/id", "key");
  outside.Write("hearthauth.txt", "* *\tr\r\n");
  outside.Write("HearthAuth.TXT", "* *\tr\r\n");
  std::filesystem::create_symlink(outside.Path("HearthAuth.TXT"), outside.Path("innocent.txt"));
  dir.MakeFolder(".private");
  dir.Write(".private/notes.txt", "private");
  // A relative target would be looked up from the working folder.
  const std::string relative =
      std::filesystem::relative(outside.Path("secret.ini"), std::filesystem::current_path()).string();
  // Guards the setup: with an absolute path the first case would no longer test a relative target.
  ASSERT_NE(relative.front(), '/');
  struct Case {
    const char* link;
    std::string target;
  };
  // The rows cover targets that are not absolute paths here, that pass through a dot folder, or
  // that end at the access file. The path shared/../.ssh has a visible folder first and reaches
  // the hidden one by its .. step; innocent.txt hides the access file behind a symlink.
  for (const Case& c : {
           Case{"relative.lnk", relative},
           Case{"windows.lnk", "C:/Windows/win.ini"},
           Case{"empty.lnk", ""},
           Case{"dot-folder-inside.lnk", dir.Path(".private/notes.txt")},
           Case{"dot-folder-itself.lnk", dir.Path(".private")},
           Case{"dot-folder-outside.lnk", outside.Path(".ssh/id")},
           Case{"dot-folder-by-dotdot.lnk", outside.Path("shared/../.ssh")},
           Case{"access-file.lnk", outside.Path("hearthauth.txt")},
           Case{"access-file-upper.lnk", outside.Path("HearthAuth.TXT")},
           Case{"access-file-by-symlink.lnk", outside.Path("innocent.txt")},
       }) {
    dir.Write(c.link, ShellLinkBytes(c.target));
  }
  // The counterpart to the rows above: a visible folder outside the root is still listed through
  // its shortcut.
  dir.Write("shared.lnk", ShellLinkBytes(outside.Path("shared")));
  const TFolderListing l = List();
  EXPECT_EQ(Captions(l.Lines), std::vector<std::string>{"shared"}) << l.Lines;
  EXPECT_EQ(l.Folders, 1);
  EXPECT_EQ(l.Files, 0);
  EXPECT_EQ(l.TotalSize, 0);
}

TEST_F(FolderListingTest, NamesWhoseLinksLeadElsewhereAreLeftOut) {
  // 表 is 0x95 0x5C in Shift_JIS, ﾃｩ is 0xC3 0xA9: the bytes of é in UTF-8.
  const std::string kRawHyo = "\x95\x5C.txt";  // no UTF-8: linked by these bytes
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::vector<std::string> captions;  // by name
    std::vector<std::string> reached;   // the names the links lead to, in the same order
  };
  // An entry is listed only if its link leads back to it. With both 表.txt and the raw-byte name
  // present, the two would share one link, which reaches 表.txt, so the raw one is dropped. Alone
  // in the next row, the raw name is reached by the same link and stays. Names with a backslash
  // are dropped as files and as folders.
  for (const Case& c : {
           Case{{"back\\slash.txt", "ok.txt"}, {"a\\b"}, {"ok.txt"}, {"ok.txt"}},
           // Both are linked as %95%5C.txt, which resolution reads as 表 first.
           Case{{"表.txt", kRawHyo}, {}, {"\x95\\.txt"}, {"表.txt"}},
           Case{{kRawHyo}, {}, {"&#65533;\\.txt"}, {kRawHyo}},
           Case{{}, {"ソ", "\x83\x5C"}, {"\x83\\"}, {"ソ/"}},
           // é has no Shift_JIS form: linked by its UTF-8 bytes, read as ﾃｩ first.
           Case{{"é.txt", "ﾃｩ.txt"}, {}, {"\xC3\xA9.txt"}, {"ﾃｩ.txt"}},
           Case{{"é.txt"}, {}, {"&#233;.txt"}, {"é.txt"}},
       }) {
    SCOPED_TRACE(c.captions.front());
    ScratchFolder folder;
    for (const std::string& name : c.files) folder.Write(name, "12");
    for (const std::string& name : c.folders) folder.MakeFolder(name);
    // Links must be resolved from the folder being listed, not from the fixture's own.
    settings.RootDir = folder.Dir();
    const TFolderListing l = ListFolderWith(settings, mime, folder.Dir(), 0);
    EXPECT_EQ(Captions(l.Lines), c.captions) << l.Lines;
    EXPECT_EQ(l.Files + l.Folders, static_cast<int64_t>(c.captions.size()));
    const std::vector<std::string> links = Links(l.Lines);
    ASSERT_EQ(links.size(), c.reached.size());
    for (size_t i = 0; i < links.size(); ++i) {
      TOakURI uri;
      uri.Parse("/" + links[i]);
      // A folder link still carries its ?sort=0 here, which must not become part of the path; the
      // expected folder name ends with a slash.
      EXPECT_EQ(ResolvePath(folder.Dir(), settings, uri).LocalPath, folder.Path(c.reached[i])) << links[i];
    }
  }
}

TEST_F(FolderListingTest, LimitTakesTheFirstListableEntriesAsTheFolderGivesThem) {
  // Each listable file comes with four entries that are not listable. If one of them counted, a
  // limit of 30 would already be truncated.
  for (int i = 0; i < 30; ++i) {
    dir.Write("f" + std::to_string(i) + ".txt", "x");
    dir.Write(".h" + std::to_string(i), "hidden");
    std::filesystem::create_symlink(dir.Path("nowhere"), dir.Path("dangling" + std::to_string(i)));
    dir.Write("relative" + std::to_string(i) + ".lnk", ShellLinkBytes("f0.txt"));
    dir.Write("back\\slash" + std::to_string(i), "x");
  }
  std::vector<std::string> order;  // the listable names, as the folder gives them
  // The file system chooses the order, so it is read from the folder, after the last write,
  // instead of being assumed. Of the names written above, those starting with f are the listable
  // ones.
  VisitFolderNames(dir.Dir(), [&order](std::string_view name) {
    if (name.front() == 'f') order.emplace_back(name);
  });
  ASSERT_EQ(order.size(), 30u);
  struct Case {
    int32_t limit;
    bool note;
  };
  for (const Case& c : {Case{7, true}, Case{29, true}, Case{30, false}, Case{31, false}}) {
    SCOPED_TRACE(c.limit);
    settings.MaxFilelist = c.limit;
    const TFolderListing l = List();
    std::vector<std::string> want(order.begin(), order.begin() + std::min<int32_t>(c.limit, 30));
    // The listing sorts what it took, so both sides are sorted alike and only the choice of names
    // is compared.
    std::sort(want.begin(), want.end());
    std::vector<std::string> got = Captions(l.Lines);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(l.Truncated, c.note);
    EXPECT_EQ(l.Files, static_cast<int64_t>(want.size()));
  }
}

TEST_F(FolderListingTest, ControlBytesInCaptionsAreShownAsHex) {
  // Needed for the hearthchat row, whose caption has the board suffix in place of the extension.
  settings.UseChat = true;
  struct Case {
    const char* name;
    bool folder;
    const char* caption;
    const char* link;
  };
  // In the 表 row the caption has two backslashes in a row: the first is the second byte of 表, 0x95
  // 0x5C, and the second begins the shown \x1B. A space is not a control byte here and becomes
  // &nbsp;.
  const std::vector<Case> cases = {
      {"a\nb.txt", false, "a\\x0Ab.txt", "a%0Ab.txt"},
      {"tab\there\r.txt", false, "tab\\x09here\\x0D.txt", "tab%09here%0D.txt"},
      {"del\x7F.txt", false, "del\\x7F.txt", "del%7F.txt"},
      {"\x01 \x1F", true, "\\x01&nbsp;\\x1F", "%01%20%1F/?sort=0"},
      {"表\x1B.txt", false, "\x95\\\\x1B.txt", "%95%5C%1B.txt"},
      {"bell\x07.hearthchat", false, "bell\\x07\x8c" "f\x8e\xa6\x94\xc2", "bell%07.hearthchat"},
  };
  for (const Case& c : cases) {
    if (c.folder) {
      dir.MakeFolder(c.name);
    } else {
      dir.Write(c.name, "");
    }
  }
  // Kept out of the table because its link is the address in the file, so following it would not
  // lead back to the name.
  dir.Write("go\x0A.url", "URL=http://example.org/\r\n");
  const TFolderListing l = List();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    EXPECT_NE(l.Lines.find("<A href=\"" + std::string(c.link) + "\">" + c.caption + "</A>"), std::string::npos)
        << l.Lines;
    // Cuts off the folder query; where there is no ?, find gives npos and substr keeps the whole
    // link.
    const std::string link = c.link;
    EXPECT_EQ(Follow(link.substr(0, link.find('?'))), dir.Path(c.name) + (c.folder ? "/" : ""));
  }
  EXPECT_NE(l.Lines.find("<A href=\"http://example.org/\">go\\x0A</A>"), std::string::npos) << l.Lines;
  // No control byte is left but the CR LF that ends each line.
  std::string lines = l.Lines;
  std::erase_if(lines, [](char c) { return c == '\r' || c == '\n'; });
  // Without the cast, a signed char would make Shift_JIS bytes from 0x80 up negative, and they
  // would count as below 0x20.
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }));
  // CR and LF were erased before the check above, so a line feed left inside a caption is caught
  // here: there must be exactly one for each listed line.
  EXPECT_EQ(std::count(l.Lines.begin(), l.Lines.end(), '\n'), static_cast<std::ptrdiff_t>(CountLines(l.Lines)));
}

TEST_F(FolderListingTest, SortOrders) {
  // Folders, files and links; within each kind by the chosen rule.
  dir.MakeFolder("beta");
  dir.MakeFolder("Alpha");
  dir.Write("b.TXT", "1");
  dir.Write("a.zip", "1");
  dir.Write("C.txt", "1");
  dir.Write("noext", "1");
  dir.Write("site.url", "[InternetShortcut]\r\nURL=http://example.org/\r\n");
  // The times are chosen so that order 3, newest first, differs from the order by name: beta is
  // newer than Alpha, and b.TXT is the oldest of the plain files.
  SetTime(dir.Path("beta"), 1200000000);
  SetTime(dir.Path("Alpha"), 1100000000);
  SetTime(dir.Path("b.TXT"), 1000000000);
  SetTime(dir.Path("a.zip"), 1000000300);
  SetTime(dir.Path("C.txt"), 1000000200);
  SetTime(dir.Path("noext"), 1000000100);
  SetTime(dir.Path("site.url"), 900000000);
  struct Case {
    int sort;
    std::vector<std::string> order;
  };
  const std::vector<std::string> by_name = {"Alpha", "beta", "a.zip", "b.TXT", "C.txt", "noext", "site"};
  // Orders 1 and 255 fall back to the order by name. Order 2 compares extensions without regard to
  // case: noext has none and comes first, b.TXT and C.txt tie on txt and go by name, and a.zip is
  // last. The site link follows the files in all of them.
  for (const Case& c : {
           Case{0, by_name},
           Case{1, by_name},
           Case{255, by_name},
           Case{3, {"beta", "Alpha", "a.zip", "C.txt", "noext", "b.TXT", "site"}},
           Case{2, {"Alpha", "beta", "noext", "b.TXT", "C.txt", "a.zip", "site"}},
       }) {
    SCOPED_TRACE(c.sort);
    const TFolderListing l = List(c.sort);
    EXPECT_EQ(Captions(l.Lines), c.order);
    // Folder links keep the order chosen.
    EXPECT_NE(l.Lines.find("<A href=\"beta/?sort=" + std::to_string(c.sort) + "\">"), std::string::npos);
  }
}

TEST_F(FolderListingTest, SortByNameIgnoresCaseFirstAndUsesTheOriginalNames) {
  dir.Write("b", "");
  dir.Write("B", "");
  dir.Write("a", "");
  dir.Write("é", "");  // sorts with e, not after z, although Shift_JIS lacks it
  dir.Write("f", "");
  dir.Write("z", "");
  const std::vector<std::string> got = Captions(List(0).Lines);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0], "a");
  // The two names are equal once case is ignored, and the test accepts them either way round.
  EXPECT_TRUE((got[1] == "b" && got[2] == "B") || (got[1] == "B" && got[2] == "b")) << got[1] << got[2];
  // The caption starts with &, which is below the letters, so a sort by captions would put this
  // entry first. Its place after b shows that the names themselves are compared.
  EXPECT_EQ(got[3], "&#233;");
  EXPECT_EQ(got[4], "f");
  EXPECT_EQ(got[5], "z");
}

TEST_F(FolderListingTest, SortByTypeComparesTheShiftJisCaptions) {
  // Shift_JIS order メ < 十 < 予, unlike their UTF-8 order.
  dir.Write("予定表.txt", "");
  dir.Write("十月.txt", "");
  dir.Write("メモ.txt", "");
  dir.Write("z.TXT", "");
  // The extension is the same for all four, so the captions decide, byte by byte: z is 0x7A, below
  // the lead bytes 0x83, 0x8F and 0x97. In UTF-8, 予 would come before 十.
  EXPECT_EQ(Captions(List(2).Lines), (std::vector<std::string>{"z.TXT", "\x83\x81\x83\x82.txt",
                                                                "\x8f\\\x8c\x8e.txt",
                                                                "\x97\\\x92\xe8\x95\\.txt"}));
}

TEST_F(FolderListingTest, IconOfAShiftJisExtension) {
  // The table holds the extension in Shift_JIS while the file name below has it in UTF-8, so the
  // icon is found only if both are brought to one encoding.
  mime.LoadFromText("\x83\x81\x83\x82\ttext/plain\t/icons/memo.gif\r\n");  // メモ
  dir.Write("a.メモ", "");
  EXPECT_NE(List().Lines.find("<IMG src=\"/icons/memo.gif\" ALT=\"[URL]\">"), std::string::npos);
}

TEST_F(FolderListingTest, ShellLinksToFoldersAndFiles) {
  ScratchFolder outside;
  outside.MakeFolder("Documents");
  outside.Write("big.bin", std::string(1536, 'x'));
  // The .name part makes the shortcut show its own name, Docs; other.LNK leads to the same folder
  // but shows the target's name, Documents.
  dir.Write("Docs.name.lnk", ShellLinkBytes(outside.Path("Documents")));
  dir.Write("other.LNK", ShellLinkBytes(outside.Path("Documents")));
  dir.Write("data.lnk", ShellLinkBytes(outside.Path("big.bin")));
  dir.Write("gone.lnk", ShellLinkBytes(outside.Path("missing")));
  dir.Write("broken.lnk", "not a link");
  // A time far from the present, so the date in the line can only be the shortcut's and not that
  // of the target just written.
  SetTime(dir.Path("data.lnk"), 1234567890);
  const TFolderListing l = List(3);
  EXPECT_EQ(l.Folders, 2);
  EXPECT_EQ(l.Files, 1);
  EXPECT_EQ(l.TotalSize, 1536);
  EXPECT_NE(l.Lines.find("<SPAN class=\"clfolder\"><A href=\"Docs.name.lnk/?sort=3\">Docs</A></SPAN>"),
            std::string::npos)
      << l.Lines;
  EXPECT_NE(l.Lines.find("<SPAN class=\"clfolder\"><A href=\"other.LNK/?sort=3\">Documents</A></SPAN>"),
            std::string::npos);
  // The target's size, the shortcut's own time.
  EXPECT_NE(l.Lines.find("<SPAN class=\"clfile\"><A href=\"data.lnk\">big.bin</A></SPAN>&nbsp;<SPAN "
                         "class=\"clfilesize\">1.5K/1,536bytes</SPAN>&nbsp;<SPAN class=\"clfiledatetime\">" +
                         Time("data.lnk") + "</SPAN>"),
            std::string::npos)
      << l.Lines;
  EXPECT_EQ(l.Lines.find("gone"), std::string::npos);
  EXPECT_EQ(l.Lines.find("broken"), std::string::npos);
}

TEST_F(FolderListingTest, ShortcutCaptions) {
  struct Case {
    const char* target;
    const char* shortcut;
    const char* caption;
  };
  // A shortcut ending in .name.lnk, in any letter case, shows its own name without that ending, so
  // a.b.name.lnk gives a.b. Otherwise the last part of the target is shown. A target that ends in
  // a slash has no last part and is shown whole, without the spaces around it.
  for (const Case& c : {
           Case{"/srv/music", "/pub/Music.name.lnk", "Music"},
           Case{"/srv/music", "/pub/Music.NAME.LNK", "Music"},
           Case{"/srv/music", "/pub/a.b.name.lnk", "a.b"},
           Case{"/srv/music", "/pub/Music.lnk", "music"},
           Case{"/srv/song.mp3", "/pub/x.lnk", "song.mp3"},
           Case{" /mnt/disk/ ", "/pub/disk.lnk", "/mnt/disk/"},
           Case{"/", "/pub/root.lnk", "/"},
       }) {
    EXPECT_EQ(detail::ShortcutCaption(c.target, c.shortcut), c.caption) << c.shortcut;
  }
}

TEST_F(FolderListingTest, InternetShortcuts) {
  dir.Write("site.url", "[InternetShortcut]\r\nURL=http://example.org/a?b=1&c=\"x\"<y>\r\n");
  dir.Write("js.url", "[InternetShortcut]\r\nURL=javascript:alert(3)\r\n");
  dir.Write("js2.url", "URL= JaVaScRiPt:alert(4)\r\n");
  // Browsers drop a tab inside an address, so this one would run as javascript: if it were linked.
  dir.Write("tab.url", "URL=java\tscript:alert(5)\r\n");
  dir.Write("data.url", "URL=data:text/html,<script>alert(6)</script>\r\n");
  dir.Write("vb.url", "URL=vbscript:msgbox(7)\r\n");
  dir.Write("none.url", "[InternetShortcut]\r\n");
  SetTime(dir.Path("js.url"), 1300000000);
  const TFolderListing l = List();
  // Shortcuts without a usable address still count as files, and none of the seven adds to the
  // size.
  EXPECT_EQ(l.Files, 7);
  EXPECT_EQ(l.TotalSize, 0);
  EXPECT_NE(l.Lines.find("<SPAN class=\"clurl\"><A href=\"http://example.org/a?b=1&amp;c=&quot;x&quot;&lt;y&gt;\">"
                         "site</A></SPAN>"),
            std::string::npos)
      << l.Lines;
  // Script URLs: the caption as plain text, the line otherwise the same.
  EXPECT_NE(l.Lines.find("      <DIV class=\"clfolderindexitem\"><IMG src=\"/hearth.spfile.url\" ALT=\"[URL]\">"
                         "<SPAN class=\"clurl\">js</SPAN>&nbsp;<SPAN class=\"clurldatetime\">" +
                         Time("js.url") + "</SPAN></DIV>\r\n"),
            std::string::npos)
      << l.Lines;
  for (const char* name : {"js2", "tab", "data", "vb"}) {
    EXPECT_NE(l.Lines.find("<SPAN class=\"clurl\">" + std::string(name) + "</SPAN>"), std::string::npos) << name;
  }
  EXPECT_EQ(l.Lines.find("script:"), std::string::npos);
  EXPECT_EQ(l.Lines.find("<script"), std::string::npos);
  // No URL line: an empty link, which leads back to the listing.
  EXPECT_NE(l.Lines.find("<A href=\"\">none</A>"), std::string::npos);
}

TEST_F(FolderListingTest, ChatBoardsOnlyWithUseChat) {
  dir.Write("room.hearthchat", "12345");
  dir.Write("a.b.HearthChat", "");
  const TFolderListing off = List();
  EXPECT_EQ(off.TotalSize, 5);
  EXPECT_NE(off.Lines.find("<SPAN class=\"clfile\"><A href=\"room.hearthchat\">room.hearthchat</A></SPAN>"),
            std::string::npos);
  settings.UseChat = true;
  const TFolderListing on = List();
  EXPECT_EQ(on.Files, 2);
  // As a board the file is shown like a link: it still counts in Files, but its 5 bytes leave the
  // total.
  EXPECT_EQ(on.TotalSize, 0);
  EXPECT_NE(on.Lines.find("<SPAN class=\"clurl\"><A href=\"room.hearthchat\">room" + std::string(kChatSuffix) +
                          "</A></SPAN>"),
            std::string::npos)
      << on.Lines;
  // "a.b掲示板" loses the text from its last ".".
  EXPECT_NE(on.Lines.find("<A href=\"a.b.HearthChat\">a</A>"), std::string::npos) << on.Lines;
}

TEST_F(FolderListingTest, NamesAreEscapedInTextAndEncodedInLinks) {
  dir.Write("<img src=x onerror=alert(1)>.txt", "1");
  dir.MakeFolder("\"><svg onload=alert(2)>");
  dir.Write("a&b.txt", "1");
  const TFolderListing l = List();
  EXPECT_NE(l.Lines.find("<A href=\"%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E.txt\">&lt;img&nbsp;src=x&nbsp;onerror="
                         "alert(1)&gt;.txt</A>"),
            std::string::npos)
      << l.Lines;
  EXPECT_NE(l.Lines.find("<A href=\"%22%3E%3Csvg%20onload%3Dalert(2)%3E/?sort=0\">&quot;&gt;&lt;svg&nbsp;onload="
                         "alert(2)&gt;</A>"),
            std::string::npos)
      << l.Lines;
  EXPECT_NE(l.Lines.find("<A href=\"a%26b.txt\">a&amp;b.txt</A>"), std::string::npos);
  // The listing writes its own icon tags as IMG in capitals, so a lower-case tag could only come
  // from a file name.
  EXPECT_EQ(l.Lines.find("<img"), std::string::npos);
  EXPECT_EQ(l.Lines.find("<svg"), std::string::npos);
}

TEST_F(FolderListingTest, JapaneseAndOtherNames) {
  dir.Write("予定表.txt", "abc");
  // ソ is 0x83 0x5C, and its second byte is an ASCII backslash; the link must carry it as %5C. The
  // second bytes of フ and ト are the letters t and g, which stay as they are.
  dir.MakeFolder("ソフト");
  dir.Write("café ☕.txt", "de");
  dir.Write("bad\xff\xfe.bin", "f");
  const TFolderListing l = List();
  // Shift_JIS text and links, also where a second byte is 0x5C.
  EXPECT_NE(l.Lines.find("<A href=\"%83%5C%83t%83g/?sort=0\">\x83\\\x83t\x83g</A>"), std::string::npos) << l.Lines;
  EXPECT_NE(l.Lines.find("<A href=\"%97%5C%92%E8%95%5C.txt\">\x97\\\x92\xe8\x95\\.txt</A>"), std::string::npos);
  // Characters Shift_JIS lacks: numeric references, linked by their UTF-8 bytes.
  EXPECT_NE(l.Lines.find("<A href=\"caf%C3%A9%20%E2%98%95.txt\">caf&#233;&nbsp;&#9749;.txt</A>"), std::string::npos);
  // Bytes that are no UTF-8: a stand-in, linked by the bytes.
  EXPECT_NE(l.Lines.find("<A href=\"bad%FF%FE.bin\">bad&#65533;&#65533;.bin</A>"), std::string::npos);
  EXPECT_EQ(l.Files, 3);
  EXPECT_EQ(l.Folders, 1);
}

TEST_F(FolderListingTest, LinesAndIconsExactly) {
  // The fields are separated by tabs: extension, type, icon. The txt row also serves notes.TXT, so
  // case is ignored; png has a type but no icon and gets the default file icon, as does plain.dat,
  // which has no row.
  mime.LoadFromText("txt\ttext/plain\t/icons/text.gif\r\npng\timage/png\r\n");
  dir.MakeFolder("sub");
  dir.Write("notes.TXT", std::string(2048, 'n'));
  dir.Write("pic.png", "p");
  dir.Write("plain.dat", "");
  const TFolderListing l = List();
  // Compared as a whole, so a change in spacing, attribute order or line ends fails the test.
  const std::string expected =
      "      <DIV class=\"clfolderindexitem\"><IMG src=\"/hearth.spfile.folder\" ALT=\"[DIR]\"><SPAN "
      "class=\"clfolder\"><A href=\"sub/?sort=0\">sub</A></SPAN>&nbsp;<SPAN class=\"clfolderdatetime\">" +
      Time("sub") +
      "</SPAN></DIV>\r\n"
      "      <DIV class=\"clfolderindexitem\"><IMG src=\"/icons/text.gif\" ALT=\"[URL]\"><SPAN class=\"clfile\"><A "
      "href=\"notes.TXT\">notes.TXT</A></SPAN>&nbsp;<SPAN class=\"clfilesize\">2.0K/2,048bytes</SPAN>&nbsp;<SPAN "
      "class=\"clfiledatetime\">" +
      Time("notes.TXT") +
      "</SPAN></DIV>\r\n"
      "      <DIV class=\"clfolderindexitem\"><IMG src=\"/hearth.spfile.file\" ALT=\"[FILE]\"><SPAN "
      "class=\"clfile\"><A href=\"pic.png\">pic.png</A></SPAN>&nbsp;<SPAN class=\"clfilesize\">1/1bytes</SPAN>&nbsp;"
      "<SPAN class=\"clfiledatetime\">" +
      Time("pic.png") +
      "</SPAN></DIV>\r\n"
      "      <DIV class=\"clfolderindexitem\"><IMG src=\"/hearth.spfile.file\" ALT=\"[FILE]\"><SPAN "
      "class=\"clfile\"><A href=\"plain.dat\">plain.dat</A></SPAN>&nbsp;<SPAN class=\"clfilesize\">0/0bytes</SPAN>"
      "&nbsp;<SPAN class=\"clfiledatetime\">" +
      Time("plain.dat") + "</SPAN></DIV>\r\n";
  EXPECT_EQ(l.Lines, expected);
}

TEST_F(FolderListingTest, TotalsCountLinksAsFilesWithoutSize) {
  ScratchFolder outside;
  outside.MakeFolder("elsewhere");
  dir.MakeFolder("one");
  dir.Write("Docs.name.lnk", ShellLinkBytes(outside.Path("elsewhere")));
  std::filesystem::create_directory_symlink(outside.Path("elsewhere"), dir.Path("linked"));
  dir.Write("a.bin", std::string(1536, 'a'));
  dir.Write("b.bin", std::string(512, 'b'));
  dir.Write("go.url", "URL=http://example.org/\r\n");
  const std::string page = Page();
  // The files are a.bin, b.bin and go.url; the folders are one, the shortcut and the symlinked
  // folder. The size is 1536 + 512 = 2048, with nothing added for go.url.
  EXPECT_NE(page.find(Totals(3, 3, "2.0K/2,048bytes")), std::string::npos) << page;
}

TEST_F(FolderListingTest, PageFrameSortBarsAndFunctionLinks) {
  dir.MakeFolder("a<b");
  dir.Write("a<b/x.txt", "x");
  TOakURI uri;
  uri.Parse("/a%3Cb/");
  struct Case {
    bool upload, file_list, search;
  };
  for (const Case& c : {Case{false, false, false}, Case{true, false, true}, Case{true, true, true},
                        Case{false, true, false}}) {
    const std::string page =
        BuildFolderPageWith(settings, mime, dir.Path("a<b/"), uri, 2, c.upload, c.file_list, c.search);
    EXPECT_NE(page.find("<TITLE>a&lt;b</TITLE>"), std::string::npos);
    EXPECT_NE(page.find("<H1>a&lt;b</H1>"), std::string::npos);
    // The bar offers the orders by name, by date and by type, in that sequence, and looks the same
    // although the page itself is sorted by type.
    const std::string sort_bar =
        "      <DIV class=\"clsorttype\"><A href=\"./?sort=0\">\x96\xbc\x91O\x8f\x87</A>/<A "
        "href=\"./?sort=3\">\x93\xfa\x95t\x8f\x87</A>/<A href=\"./?sort=2\">\x8e\xed\x97\xde\x8f\x87</A></DIV><BR>\r\n";
    const size_t first = page.find("    <DIV class=\"clbody\">\r\n" + sort_bar + "      <DIV class=\"clfolderlist\">\r\n");
    ASSERT_NE(first, std::string::npos) << page;
    EXPECT_NE(page.find("\r\n    </DIV>\r\n" + sort_bar, first), std::string::npos);
    // Compares two truth values, so the link must be there when the flag is on and absent when it
    // is off.
    EXPECT_EQ(page.find("cllinkfindform") != std::string::npos, c.search);
    EXPECT_EQ(page.find("<DIV class=\"cllinkfilelist\"><A href=\"./?func=filelist\">") != std::string::npos,
              c.file_list);
    EXPECT_EQ(page.find("<DIV class=\"cllinkuploadform\"><A href=\"./?func=uploadform\">") != std::string::npos,
              c.upload);
    // Location bars above and below.
    const std::string bar = "<DIV class=\"cllocbar\"><A href=\"../\">TOP/</A>&nbsp;a&lt;b/<BR></DIV>";
    const size_t up = page.find(bar);
    ASSERT_NE(up, std::string::npos);
    EXPECT_NE(page.find(bar, up + 1), std::string::npos);
  }
  // The root has no name and no parent: the title becomes TOP, the location bar holds no link, and
  // the query leaves no trace in either.
  TOakURI top;
  top.Parse("/?sort=2");
  const std::string page = BuildFolderPageWith(settings, mime, dir.Dir(), top, 2, false, false, false);
  EXPECT_NE(page.find("<TITLE>TOP</TITLE>"), std::string::npos);
  EXPECT_NE(page.find("<DIV class=\"cllocbar\">TOP/<BR></DIV>"), std::string::npos);
}

TEST(FormatListTimeTest, LocalTimeWithTwoDigitYear) {
  const DateTime t = FromCivil({2007, 9, 12, 4, 5, 9});
  EXPECT_EQ(FormatListTime(t, 0), "07/09/12 04:05:09");
  // The offset is a fraction of a day, so 9.0 / 24 is nine hours ahead.
  EXPECT_EQ(FormatListTime(t, 9.0 / 24), "07/09/12 13:05:09");
  EXPECT_EQ(FormatListTime(FromCivil({2009, 12, 31, 20, 0, 0}), 9.0 / 24), "10/01/01 05:00:00");
  // Going back five hours crosses into the year before, shown as 99. The fraction 5 / 24 has no
  // exact binary form, yet the seconds must come out as 00.
  EXPECT_EQ(FormatListTime(FromCivil({2000, 1, 1, 3, 0, 0}), -5.0 / 24), "99/12/31 22:00:00");
}

}  // namespace
}  // namespace hearth

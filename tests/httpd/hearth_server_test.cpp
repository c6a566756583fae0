/*
 * Runs THearth against real files in a scratch base folder and checks what loading, saving,
 * replacing settings and releasing the server do to the disk and to the server's fields. The base
 * folder is process-wide state that the server takes its paths from, so it is set before a server
 * is built, and the files a case needs are written before the step that reads them. Loading turns
 * conf/server.ini into a settings snapshot that readers share; a change goes into a copy or
 * through ChangeSettings, and a save writes the current snapshot back. Destroying the server also
 * has an effect, the clean-up of the temporary folder, so several tests end its life in an inner
 * block.
 */
#include "httpd/hearth_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "http/base64.h"
#include "net/oak_socket.h"
#include "net/service_thread.h"
#include "net/socket_timing.h"
#include "platform/atomic_file.h"
#include "platform/base_dir.h"
#include "platform/file_stream.h"
#include "support/savefile.h"
#include "tests/support/scratch_folder.h"
#include "tree/admin_password_detail.h"

namespace hearth {
namespace {

namespace fs = std::filesystem;
using support_test::ScratchFolder;

// The keys SaveSettings writes, in the order a fresh file gets them.
const std::vector<std::string> kSavedKeys = {"RootDir",
                                             "TempDir",
                                             "Port",
                                             "MaxConnections",
                                             "MaxConnectionsPerUser",
                                             "ServerIPAddress",
                                             "MaxFilelist",
                                             "InsertHtml",
                                             "InsertHtmlPos",
                                             "AuthRealm",
                                             "UseFuncFind",
                                             "UseFuncFilelist",
                                             "UseChat",
                                             "UseBBS",
                                             "ChatMaxLine",
                                             "MaxPostSize",
                                             "SocketRetryWait",
                                             "UseRemoteConfig",
                                             "AdminUsername",
                                             "AdminPassword",
                                             "AutoCheckCGI",
                                             "UseFixedAddress",
                                             "FixedAddress"};

// `stored` goes into the line as it is, so the caller passes the form the file holds: escaped for
// text with backslashes or tabs, base64 for the admin name. Line("Port", "8080") gives
// "Port\t8080\r\n".
std::string Line(const std::string& key, const std::string& stored) {
  return key + "\t" + stored + "\r\n";
}

// Ways a file can be there and still not be readable. Root reads any file,
// so a file without permission only counts when the tests run as another
// user.
enum class Unreadable { kFolder, kFifo, kDanglingLink, kNoPermission };

// `name` ends up in the failure trace; `how` selects what MakeUnreadable puts on disk.
struct UnreadableCase {
  const char* name;
  Unreadable how;
};

// Three cases when run as root, four otherwise.
std::vector<UnreadableCase> UnreadableCases() {
  std::vector<UnreadableCase> cases = {{"a folder", Unreadable::kFolder},
                                       {"a FIFO", Unreadable::kFifo},
                                       {"a dangling symlink", Unreadable::kDanglingLink}};
  if (::geteuid() != 0) cases.push_back({"no permission", Unreadable::kNoPermission});
  return cases;
}

// Puts an unreadable entry at `path` (its folder exists). A file without
// permission holds `bytes`.
void MakeUnreadable(const std::string& path, Unreadable how, const std::string& bytes) {
  // Returns void because ASSERT_EQ needs that. A failed assertion leaves this function but not its
  // caller.
  switch (how) {
    case Unreadable::kFolder:
      fs::create_directory(path);
      break;
    case Unreadable::kFifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      break;
    case Unreadable::kDanglingLink:
      // The target is never created, so the link itself exists while opening it fails.
      fs::create_symlink(path + ".gone", path);
      break;
    case Unreadable::kNoPermission: {
      // The temporary stream is flushed and closed at the end of this statement, before the
      // permission is taken away. The other way round, an ordinary user could not open the file
      // for writing.
      std::ofstream(path, std::ios::binary) << bytes;
    }
      fs::permissions(path, fs::perms::none);
      break;
  }
}

// What a test can tell of an entry without reading it: its kind and, for a
// file, its size and bytes (read after giving the permission back).
std::string Fingerprint(const std::string& path) {
  struct stat st {};
  // lstat looks at the entry itself; stat would follow a dangling link and report it as missing.
  // The kinds are told apart before anything is opened, since opening a FIFO for reading would
  // block until a writer comes.
  if (::lstat(path.c_str(), &st) != 0) return "nothing";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISLNK(st.st_mode)) return "link to " + fs::read_symlink(path).string();
  if (S_ISDIR(st.st_mode)) {
    std::string names = "folder:";
    // The iteration order is unspecified, so two fingerprints of a folder compare reliably with at
    // most one entry in it, as in the folders used here.
    for (const auto& e : fs::directory_iterator(path)) names += " " + e.path().filename().string();
    return names;
  }
  // Meant for files without permission: owner read is added for the read and removed again
  // whatever it was before.
  fs::permissions(path, fs::perms::owner_read, fs::perm_options::add);
  std::string bytes = ScratchFolder::Read(path);
  fs::permissions(path, fs::perms::owner_read, fs::perm_options::remove);
  // The mode comes from `st`, taken before the permission was touched, and is printed in decimal:
  // a file without permission holding "x" gives "file 0: x", one with mode 0600 would give "file
  // 384: x".
  return "file " + std::to_string(st.st_mode & 07777) + ": " + bytes;
}

class HearthServerTest : public ::testing::Test {
 protected:
  // Saving hashes the admin password and Matches runs the hash again, so the cost is lowered for
  // the whole suite. It is process-wide, hence the reset to the interactive cost once the suite is
  // done.
  static void SetUpTestSuite() { detail::SetKdfCost(detail::MinimumKdfCost()); }
  static void TearDownTestSuite() { detail::SetKdfCost(detail::InteractiveKdfCost()); }

  // Some tests move the base folder to one of their own; setting it here before each test undoes
  // that for the next one.
  void SetUp() override { SetBaseDir(base_.Dir()); }
  // Loading a settings file overwrites this global, so without the reset the 5 from one test would
  // carry over into later ones.
  void TearDown() override { SocketRetryWait = kDefaultSocketRetryWait; }

  // Ends in a slash, so relative names can be appended directly.
  std::string Base() const { return base_.Dir(); }
  // Makes the parent folders first, so conf/ and spfiles/ can be filled before a server has
  // created them.
  void WriteFile(const std::string& relative, const std::string& bytes) const {
    fs::create_directories(fs::path(base_.Path(relative)).parent_path());
    base_.Write(relative, bytes);
  }
  std::string ReadFile(const std::string& relative) const {
    return ScratchFolder::Read(base_.Path(relative));
  }
  // Follows symlinks, so a dangling link counts as missing. Where that matters, use symlink_status
  // or Fingerprint.
  bool Exists(const std::string& relative) const { return fs::exists(base_.Path(relative)); }

  // A server whose settings were loaded from the base folder.
  std::unique_ptr<THearth> Loaded() const {
    auto server = std::make_unique<THearth>();
    server->LoadSettings();
    return server;
  }
  // The server is a temporary that is gone when this returns; the returned pointer shares
  // ownership of the snapshot and keeps it alive.
  THearthSettingsPtr LoadedSettings(const std::string& server_ini) const {
    WriteFile("conf/server.ini", server_ini);
    return Loaded()->Settings();
  }
  // Keys come in file order, and a line without a tab appears with an empty key.
  std::vector<std::string> SavedKeys() const {
    TOakenSavefile file(Base() + "conf/server.ini");
    file.Load();
    return file.Keys();
  }

  // gtest builds a new fixture object for each test, so no test sees files left by another.
  ScratchFolder base_;
};

// Defaults live in memory alone after a first start: the load creates server.ini but puts no keys
// into it, which takes a SaveSettings.
TEST_F(HearthServerTest, FirstStartMakesItsFoldersAndAnEmptySettingsFile) {
  auto server = std::make_unique<THearth>();
  const THearthLoad load = server->LoadSettings();
  EXPECT_TRUE(load.CanStart);
  EXPECT_TRUE(load.UnreadableFiles.empty());
  for (const char* folder : {"conf", "log", "spfiles", "temp"})
    EXPECT_TRUE(fs::is_directory(base_.Path(folder))) << folder;
  ASSERT_TRUE(fs::is_regular_file(base_.Path("conf/server.ini")));
  EXPECT_EQ(ReadFile("conf/server.ini"), "");
  const THearthSettingsPtr s = server->Settings();
  EXPECT_EQ(s->RootDir, Base() + "sample/");
  EXPECT_EQ(s->TempDir, Base() + "temp/");
  EXPECT_EQ(s->Port, 80);
  EXPECT_EQ(s->ServerIPAddress, "localhost");
  EXPECT_EQ(s->AdminUsername, "admin");
  EXPECT_EQ(s->AuthRealm, "hearth server");
  EXPECT_EQ(s->MaxFilelist, 1000);
  EXPECT_EQ(s->ChatMaxLine, 20);
  EXPECT_EQ(s->MaxPostSize, 10485760);
  EXPECT_EQ(s->MakerSite, kDefaultMakerSite);
  EXPECT_EQ(server->ExeDir, Base());
}

TEST_F(HearthServerTest, ReadsValuesByTheFileRules) {
  struct Case {
    const char* name;
    std::string file;
    // Receives the loaded snapshot and must not keep the reference, since the snapshot can go away
    // after the call.
    std::function<void(const THearthSettings&)> check;
  };
  const std::string sjis_folder = "/srv/\x83\x5c\x83\x74\x83\x67";  // /srv/ソフト in Shift_JIS
  // The narrow numbers work out as follows. ChatMaxLine keeps 8 signed bits: 300 - 256 = 44, and
  // 200 - 256 = -56. MaxPostSize 4294967296 is 2^32, one more than 32 bits can hold, so the
  // default 10485760 stays in place.
  const std::vector<Case> cases = {
      {"RootDir without trailing slash", Line("RootDir", "/srv/share"),
       [](const THearthSettings& s) { EXPECT_EQ(s.RootDir, "/srv/share/"); }},
      {"empty RootDir", Line("RootDir", ""),
       [](const THearthSettings& s) { EXPECT_EQ(s.RootDir, "/"); }},
      {"TempDir with trailing slash", Line("TempDir", "/var/tmp/h/"),
       [](const THearthSettings& s) { EXPECT_EQ(s.TempDir, "/var/tmp/h/"); }},
      {"RootDir in UTF-8", Line("RootDir", "/srv/\xe3\x82\xbd\xe3\x83\x95\xe3\x83\x88"),
       [](const THearthSettings& s) {
         EXPECT_EQ(s.RootDir, "/srv/\xe3\x82\xbd\xe3\x83\x95\xe3\x83\x88/");
       }},
      // ソ ends in 0x5C, which the file holds doubled.
      {"RootDir written by hand in Shift_JIS", Line("RootDir", EscapeSettingValue(sjis_folder)),
       [](const THearthSettings& s) {
         // The same UTF-8 text as in the previous case: whichever encoding the file used, the path
         // in memory is UTF-8.
         EXPECT_EQ(s.RootDir, "/srv/\xe3\x82\xbd\xe3\x83\x95\xe3\x83\x88/");
       }},
      {"UseChat 2 is on", Line("UseChat", "2"),
       [](const THearthSettings& s) { EXPECT_TRUE(s.UseChat); }},
      {"the first line of a key wins, 256 is off",
       Line("UseChat", "1") + Line("UseChat", "x") + Line("UseFuncFind", "256"),
       [](const THearthSettings& s) {
         // The second line, "x", is ignored because the first already supplied the value. 256 is
         // 0x100, whose low 8 bits are all zero, so it counts as off although it is not 0.
         EXPECT_TRUE(s.UseChat);
         EXPECT_FALSE(s.UseFuncFind);
       }},
      {"UseChat x keeps the default", Line("UseChat", "x"),
       [](const THearthSettings& s) { EXPECT_FALSE(s.UseChat); }},
      {"ChatMaxLine keeps its low 8 bits", Line("ChatMaxLine", "300"),
       [](const THearthSettings& s) { EXPECT_EQ(s.ChatMaxLine, 44); }},
      {"ChatMaxLine 200 wraps negative", Line("ChatMaxLine", "200"),
       [](const THearthSettings& s) { EXPECT_EQ(s.ChatMaxLine, -56); }},
      {"MaxPostSize is a 32-bit number", Line("MaxPostSize", "4294967296"),
       [](const THearthSettings& s) { EXPECT_EQ(s.MaxPostSize, 10485760); }},
      {"MaxPostSize", Line("MaxPostSize", "2048"),
       [](const THearthSettings& s) { EXPECT_EQ(s.MaxPostSize, 2048); }},
      {"keys are case-sensitive", Line("port", "8080"),
       [](const THearthSettings& s) { EXPECT_EQ(s.Port, 80); }},
      {"AdminUsername is base64", Line("AdminUsername", Base64Encode("\x8a\xc7\x97\x9d")),
       [](const THearthSettings& s) { EXPECT_EQ(s.AdminUsername, "\x8a\xc7\x97\x9d"); }},
      {"hand-written base64 password", Line("AdminPassword", Base64Encode("open sesame")),
       [](const THearthSettings& s) {
         EXPECT_TRUE(s.AdminPassword.Matches("open sesame"));
         EXPECT_FALSE(s.AdminPassword.Matches("Open sesame"));
       }},
      {"MakerSite when present", Line("MakerSite", "https://example.test/"),
       [](const THearthSettings& s) { EXPECT_EQ(s.MakerSite, "https://example.test/"); }},
      {"ServerIPAddress and InsertHtml",
       Line("ServerIPAddress", "192.0.2.1") + Line("InsertHtml", "<b>\\thi\\l</b>") +
           Line("InsertHtmlPos", "3"),
       [](const THearthSettings& s) {
         EXPECT_EQ(s.ServerIPAddress, "192.0.2.1");
         // The file holds backslash-t and backslash-l as two characters each; reading turns them
         // into a tab and a line feed.
         EXPECT_EQ(s.InsertHtml, "<b>\thi\n</b>");
         EXPECT_EQ(s.InsertHtmlPos, 3u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The returned pointer is a temporary that lasts until the end of this statement, so the
    // reference is valid throughout the check.
    c.check(*LoadedSettings(c.file));
  }
}

// Loading has effects beyond the snapshot: the listener's own fields, the global retry wait, the
// refused ranges and the MIME table are set as well.
TEST_F(HearthServerTest, LoadSetsTheListenerLimitsTheRetryWaitAndTheTables) {
  WriteFile("conf/server.ini", Line("Port", "8080") + Line("MaxConnections", "7") +
                                   Line("MaxConnectionsPerUser", "2") +
                                   Line("SocketRetryWait", "5"));
  WriteFile("conf/igipa.ini", "10.0.0.0\t10.255.255.255\t\r\n");
  WriteFile("spfiles/mime.txt", "css\ttext/css\r\n");
  auto server = Loaded();
  EXPECT_EQ(server->Port, 8080);
  EXPECT_EQ(server->MaxConnections, 7);
  EXPECT_EQ(server->MaxConnectionsPerUser, 2);
  EXPECT_EQ(SocketRetryWait.load(), 5);
  EXPECT_EQ(server->Settings()->SocketRetryWait, 5);
  ASSERT_NE(server->IgnoreRanges, nullptr);
  EXPECT_TRUE(server->IgnoreRanges->Refuses(0x0A010203));
  EXPECT_FALSE(server->IgnoreRanges->Refuses(0x0B000000));
  // The table lists "css"; the lookup ignores case.
  EXPECT_EQ(server->MimeTypes().GetMimeType("CSS"), "text/css");
}

TEST_F(HearthServerTest, SaveThenLoadGivesBackEveryField) {
  {
    // This server is destroyed before the second load, so the values checked below can have come
    // from the file alone.
    auto server = Loaded();
    // Changes go into a copy because the current snapshot is shared with its readers.
    auto s = std::make_shared<THearthSettings>(*server->Settings());
    s->RootDir = "/srv/\xe5\x85\xac\xe9\x96\x8b/";  // /srv/公開/
    s->TempDir = Base() + "uploads/";
    s->Port = 8081;
    s->MaxConnections = 9;
    s->MaxConnectionsPerUser = 3;
    s->MaxFilelist = 20000;
    s->ServerIPAddress = "198.51.100.7";
    // Backslash, tab, CR and LF would each break the tab-separated line format if stored raw, so
    // this value exercises the escaping in both directions.
    s->InsertHtml = "<p>\\\t\r\n</p>";
    s->InsertHtmlPos = 2;
    s->AuthRealm = "\x83\x6e\x81\x5b\x83\x58";
    s->UseFuncFind = s->UseFuncFilelist = s->UseChat = s->UseBBS = true;
    s->ChatMaxLine = 50;
    s->MaxPostSize = 123456;
    s->SocketRetryWait = 4;
    s->UseRemoteConfig = s->AutoCheckCGI = s->UseFixedAddress = true;
    s->AdminUsername = "boss";
    s->AdminPassword = TAdminPassword::FromPassword("Tr0ub4dor");
    s->FixedAddress = "http://files.example.test/";
    server->ReplaceSettings(std::move(s));
    server->SaveSettings();
  }
  // The password may appear neither in clear nor in base64, the form a hand-written file can use;
  // what the file holds is the Argon2id hash.
  const std::string text = ReadFile("conf/server.ini");
  EXPECT_EQ(text.find("Tr0ub4dor"), std::string::npos);
  EXPECT_EQ(text.find(Base64Encode("Tr0ub4dor")), std::string::npos);
  EXPECT_NE(text.find("AdminPassword\t$argon2id$"), std::string::npos);

  auto again = Loaded();
  const THearthSettings& s = *again->Settings();
  EXPECT_EQ(s.RootDir, "/srv/\xe5\x85\xac\xe9\x96\x8b/");
  EXPECT_EQ(s.TempDir, Base() + "uploads/");
  // The folder did not exist when its name was set; after the second load it does.
  EXPECT_TRUE(fs::is_directory(base_.Path("uploads")));
  EXPECT_EQ(s.Port, 8081);
  EXPECT_EQ(s.MaxConnections, 9);
  EXPECT_EQ(s.MaxConnectionsPerUser, 3);
  EXPECT_EQ(s.MaxFilelist, 20000);
  EXPECT_EQ(s.ServerIPAddress, "198.51.100.7");
  EXPECT_EQ(s.InsertHtml, "<p>\\\t\r\n</p>");
  EXPECT_EQ(s.InsertHtmlPos, 2u);
  EXPECT_EQ(s.AuthRealm, "\x83\x6e\x81\x5b\x83\x58");
  EXPECT_TRUE(s.UseFuncFind && s.UseFuncFilelist && s.UseChat && s.UseBBS);
  EXPECT_EQ(s.ChatMaxLine, 50);
  EXPECT_EQ(s.MaxPostSize, 123456);
  EXPECT_EQ(s.SocketRetryWait, 4);
  EXPECT_TRUE(s.UseRemoteConfig && s.AutoCheckCGI && s.UseFixedAddress);
  EXPECT_EQ(s.AdminUsername, "boss");
  EXPECT_TRUE(s.AdminPassword.Matches("Tr0ub4dor"));
  EXPECT_FALSE(s.AdminPassword.Matches("tr0ub4dor"));
  EXPECT_EQ(s.FixedAddress, "http://files.example.test/");
}

TEST_F(HearthServerTest, FreshSaveWritesTheKeysInTheirOrderAndNeverTheDrawnPassword) {
  auto server = Loaded();
  // With no AdminPassword in the file the server draws one of 12 letters. The test reaches it
  // through an access helper.
  const std::string drawn =
      detail::TAdminPasswordAccess::HeldPassword(server->Settings()->AdminPassword);
  // Must stop the test on failure: an empty string is found at position 0 of any text, and the
  // searches below would then say nothing.
  ASSERT_EQ(drawn.size(), 12u);
  // Loading left an empty server.ini behind; removing it makes the save create the file from
  // nothing.
  fs::remove(base_.Path("conf/server.ini"));
  server->SaveSettings();
  EXPECT_EQ(SavedKeys(), kSavedKeys);
  const std::string text = ReadFile("conf/server.ini");
  EXPECT_EQ(text.find(drawn), std::string::npos);
  EXPECT_EQ(text.find(Base64Encode(drawn)), std::string::npos);
  EXPECT_EQ(text.find("MakerSite"), std::string::npos);
  // The hash of the drawn letters comes back as a verifier of them.
  EXPECT_TRUE(Loaded()->Settings()->AdminPassword.Matches(drawn));
}

TEST_F(HearthServerTest, SaveKeepsKeysItDoesNotOwnAndWritesOwnKeysInPlace) {
  WriteFile("conf/server.ini", Line("UsePassive", "1") + Line("Port", "8082") +
                                   Line("MyNote", "hand\\twritten") + "a line without a tab\r\n" +
                                   Line("MakerSite", "https://example.test/"));
  auto server = Loaded();
  server->SaveSettings();
  TOakenSavefile file(Base() + "conf/server.ini");
  ASSERT_TRUE(file.Load());
  // The line without a tab counts as an entry with an empty key. Port keeps its second place
  // because its line is rewritten where it stands, and the keys the file lacked follow in their
  // usual order.
  std::vector<std::string> expected = {"UsePassive", "Port", "MyNote", "", "MakerSite"};
  for (const std::string& key : kSavedKeys)
    if (key != "Port") expected.push_back(key);
  EXPECT_EQ(file.Keys(), expected);
  EXPECT_EQ(file.ReadString("UsePassive", ""), "1");
  EXPECT_EQ(file.ReadString("MyNote", ""), "hand\twritten");
  // Index 3 is the fourth line; its whole text is the value that goes with the empty key.
  EXPECT_EQ(file.Values()[3], "a line without a tab");
  EXPECT_EQ(file.ReadInteger("Port", 0), 8082);
  EXPECT_EQ(file.ReadString("MakerSite", ""), "https://example.test/");
}

TEST_F(HearthServerTest, SaveLeavesTheRefusedRangesFileAsItIs) {
  // Not in the form a rewrite would give it: blanks, a short line, LF ends.
  const std::string igipa = " 10.0.0.1\t10.0.0.009\thome\n192.168\n";
  WriteFile("conf/igipa.ini", igipa);
  auto server = Loaded();
  EXPECT_TRUE(server->IgnoreRanges->Refuses(0x0A000005));
  server->SaveSettings();
  EXPECT_EQ(ReadFile("conf/igipa.ini"), igipa);
  // The ranges are still held in memory, so a save that wrote them out would bring the file back.
  fs::remove(base_.Path("conf/igipa.ini"));
  server->SaveSettings();
  EXPECT_FALSE(Exists("conf/igipa.ini"));
}

// Runs each unreadable kind for both files, with and without an existing server.ini. The refusal
// must come before any side effect, so the checks look for everything a normal load would have
// made or changed.
TEST_F(HearthServerTest, UnreadableRangesOrTypesStopTheStartBeforeAnythingIsWritten) {
  for (const char* file : {"conf/igipa.ini", "spfiles/mime.txt"}) {
    for (const bool first_start : {true, false}) {
      for (const UnreadableCase& c : UnreadableCases()) {
        SCOPED_TRACE(std::string(file) + " is " + c.name + (first_start ? ", first start" : ""));
        // Declared before the server and therefore destroyed after it, so the folder is still
        // there when the server goes.
        ScratchFolder base;
        SetBaseDir(base.Dir());
        fs::create_directories(base.Path("conf"));
        fs::create_directories(base.Path("spfiles"));
        // Both values differ from the defaults: had they been applied, an uploads folder and port
        // 8080 would show it.
        const std::string settings = Line("Port", "8080") + Line("TempDir", base.Path("uploads"));
        if (!first_start) base.Write("conf/server.ini", settings);
        MakeUnreadable(base.Path(file), c.how, "10.0.0.0\t10.255.255.255\t\r\n");
        // Taken before the load and compared after it, so a replaced, emptied or re-permitted
        // entry is noticed.
        const std::string before = Fingerprint(base.Path(file));

        auto server = std::make_unique<THearth>();
        const THearthLoad load = server->LoadSettings();
        EXPECT_FALSE(load.CanStart);
        EXPECT_EQ(load.UnreadableFiles, std::vector<std::string>{base.Path(file)});
        EXPECT_EQ(Fingerprint(base.Path(file)), before);
        if (first_start) {
          // A refused first start must not leave even the empty settings file behind.
          EXPECT_FALSE(fs::exists(base.Path("conf/server.ini")));
        } else {
          EXPECT_EQ(ScratchFolder::Read(base.Path("conf/server.ini")), settings);
        }
        EXPECT_FALSE(fs::exists(base.Path("uploads")));
        EXPECT_FALSE(fs::exists(base.Path("temp")));
        EXPECT_EQ(server->Port, 80);  // nothing taken into force
      }
    }
  }
}

// Unlike the ranges and the MIME table, an unreadable settings file does not prevent the start: it
// is reported, and the defaults take over.
TEST_F(HearthServerTest, UnreadableSettingsFileIsNeverWrittenOverAndTheDefaultsApply) {
  for (const UnreadableCase& c : UnreadableCases()) {
    SCOPED_TRACE(c.name);
    ScratchFolder base;
    SetBaseDir(base.Dir());
    fs::create_directories(base.Path("conf"));
    const std::string path = base.Path("conf/server.ini");
    // The file without permission does name port 8080, so port 80 further down shows that its
    // content was not used.
    MakeUnreadable(path, c.how, Line("Port", "8080") + Line("UsePassive", "1"));
    // With an entry inside, the fingerprint also tells whether the folder was emptied or swapped
    // for another.
    if (c.how == Unreadable::kFolder) base.Write("conf/server.ini/kept", "x");
    const std::string before = Fingerprint(path);

    auto server = std::make_unique<THearth>();
    const THearthLoad load = server->LoadSettings();
    EXPECT_TRUE(load.CanStart);
    EXPECT_EQ(load.UnreadableFiles, std::vector<std::string>{path});
    const THearthSettingsPtr s = server->Settings();
    EXPECT_EQ(s->Port, 80);
    EXPECT_EQ(s->RootDir, base.Path("sample/"));
    EXPECT_TRUE(fs::is_directory(base.Path("temp")));
    EXPECT_EQ(Fingerprint(path), before);

    // A save would lose the lines it could not read.
    EXPECT_FALSE(server->SaveSettings());
    EXPECT_EQ(Fingerprint(path), before);
    // The refused save leaves no replacement file next to the original either.
    EXPECT_FALSE(fs::exists(ReplacementPath(path)));
  }
}

TEST_F(HearthServerTest, DropFolderFilesMoveIntoSpfilesWithoutReplacing) {
  WriteFile("_spfiles/style.css", "new style");
  WriteFile("spfiles/style.css", "old style");
  WriteFile("_spfiles/mime.txt", "txt\ttext/plain\r\n");
  WriteFile("_spfiles/.hidden", "h");
  WriteFile("_spfiles/sub/inner.gif", "g");
  ASSERT_EQ(::mkfifo(base_.Path("_spfiles/fifo.gif").c_str(), 0600), 0);
  fs::create_symlink(base_.Path("gone.gif"), base_.Path("_spfiles/dangling.gif"));
  // The constructor does the move; no LoadSettings is needed.
  THearth server;
  EXPECT_EQ(Fingerprint(base_.Path("_spfiles/fifo.gif")), "fifo");
  EXPECT_TRUE(fs::is_symlink(base_.Path("_spfiles/dangling.gif")));
  // symlink_status looks at the entry itself. A plain exists() would report a moved dangling link
  // as absent and hide the move.
  EXPECT_FALSE(fs::exists(fs::symlink_status(base_.Path("spfiles/fifo.gif"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(base_.Path("spfiles/dangling.gif"))));
  // On a name clash both files stay where they were, each with its own content.
  EXPECT_EQ(ReadFile("spfiles/style.css"), "old style");
  EXPECT_EQ(ReadFile("_spfiles/style.css"), "new style");
  EXPECT_EQ(ReadFile("spfiles/mime.txt"), "txt\ttext/plain\r\n");
  EXPECT_FALSE(Exists("_spfiles/mime.txt"));
  EXPECT_EQ(ReadFile("spfiles/.hidden"), "h");
  // Just the regular files directly in the folder are moved; subfolders and their contents stay.
  EXPECT_TRUE(Exists("_spfiles/sub/inner.gif"));
  EXPECT_FALSE(Exists("spfiles/sub"));
}

TEST_F(HearthServerTest, ReleaseDeletesLeftoverTemporaryFilesExceptOnesStillBeingWritten) {
  // Outlives the block below, so the file is still open for writing when the server's release
  // cleans up.
  FileStream in_flight;
  {
    auto server = Loaded();
    // The first three match the extension in any letter case and go. The others stay: "keep.txt"
    // and "keep.hearthtmp.part" end differently, and "hearthtmp" has no dot and so no extension.
    for (const char* name : {"a.hearthtmp", "B.HEARTHTMP", "c.HearthTmp", "keep.txt",
                             "keep.hearthtmp.part", "hearthtmp"})
      WriteFile(std::string("temp/") + name, "x");
    // Has the right extension, but it is a folder and must survive.
    fs::create_directory(base_.Path("temp/folder.hearthtmp"));
    ASSERT_TRUE(in_flight.CreateNew(base_.Path("temp/busy.hearthtmp")));
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(base_.Path("temp")))
    left.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting makes the comparison stable.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"busy.hearthtmp", "folder.hearthtmp", "hearthtmp",
                                            "keep.hearthtmp.part", "keep.txt"}));
  in_flight.Close();
}

TEST_F(HearthServerTest, ReleaseAfterAForcedStopStillDeletesLeftoverTemporaryFiles) {
  // Only the forced shutdown of its socket ends this handler's read.
  static std::atomic<bool> started{false};
  auto server = Loaded();
  // Set after loading, which would put the configured port back. With 0 the system picks a free
  // port, and LocalPort() tells the client which one.
  server->Port = 0;
  server->OnConnection = [](TOakConThreadExecute& c) {
    started = true;
    char buffer[16];
    c.Socket.SetOwner(nullptr);
    // Waits for 16 bytes while the client sends none, so the read cannot complete by itself.
    c.Socket.ReadFully(buffer, sizeof buffer, 1);
  };
  ASSERT_TRUE(server->Listen());
  // Declared outside the block so that it stays connected while the loop is stopped. If it closed
  // earlier, the read would end without a forced shutdown.
  TOakSocket client;
  {
    TOakServiceThread loop({server.get()});
    ASSERT_TRUE(client.Connect("127.0.0.1", server->LocalPort()));
    // Waits up to 5000 steps of at least 1 ms for the handler to start; stopping earlier would not
    // test a connection in progress.
    for (int i = 0; i < 5000 && !started; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(started);
  }
  server->StopListening();
  // Written after the stop, so the release of the server is the step left to delete it.
  WriteFile("temp/left.hearthtmp", "x");
  // Takes over the server, so `server` is null afterwards; the clean-up is done by the time this
  // returns.
  THearth::WaitAndFree(std::move(server));
  EXPECT_FALSE(Exists("temp/left.hearthtmp"));
}

TEST_F(HearthServerTest, ReplacedSettingsAreSeenWholeByTheNextReader) {
  auto server = Loaded();
  // Holds the old snapshot across the replacement, as a request in progress would.
  const THearthSettingsPtr before = server->Settings();
  auto changed = std::make_shared<THearthSettings>(*before);
  changed->ServerIPAddress = "203.0.113.5";
  changed->Port = 9090;
  server->ReplaceSettings(changed);
  EXPECT_EQ(before->ServerIPAddress, "localhost");  // a running request keeps its snapshot
  EXPECT_EQ(server->Settings()->ServerIPAddress, "203.0.113.5");
  EXPECT_EQ(server->Port, 9090);
}

TEST_F(HearthServerTest, ChangesMadeAtOnceFromSeveralThreadsAreAllKept) {
  // The configuration page and the address check change different fields
  // from different threads; neither may undo the other's change.
  auto server = Loaded();
  constexpr int kThreads = 4;
  // A constexpr, which is why the thread's lambda can use it without capturing it.
  constexpr int kChanges = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&server, t] {
      for (int i = 0; i < kChanges; ++i) {
        // Reading, changing and publishing have to be one step. With a separate Settings() copy
        // and ReplaceSettings, two threads could start from the same snapshot and one increment
        // would be lost.
        server->ChangeSettings([t](THearthSettings& s) {
          // Threads 0 and 2 raise MaxFilelist, threads 1 and 3 MaxConnections, so there are rivals
          // both for the same field and for different ones.
          if (t % 2 == 0) {
            ++s.MaxFilelist;
          } else {
            ++s.MaxConnections;
          }
        });
        // Reads while the others write: a field nobody changes must be intact in every snapshot.
        EXPECT_FALSE(server->Settings()->AuthRealm.empty());
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Two threads with 200 changes each add 400: 1000 becomes 1400, and MaxConnections goes from its
  // default 0 to 400.
  EXPECT_EQ(server->Settings()->MaxFilelist, 1000 + kThreads / 2 * kChanges);
  EXPECT_EQ(server->Settings()->MaxConnections, kThreads / 2 * kChanges);
  // The listener's own copy of the limit has to end up at the same number as the snapshot.
  EXPECT_EQ(server->MaxConnections, kThreads / 2 * kChanges);
}

TEST(WithTrailingSlashTest, AppendsOneSlashOnlyWhenMissing) {
  // An empty name becomes the root folder, which is how an empty RootDir line loads as "/".
  EXPECT_EQ(WithTrailingSlash(""), "/");
  EXPECT_EQ(WithTrailingSlash("/a"), "/a/");
  EXPECT_EQ(WithTrailingSlash("/a/"), "/a/");
}

}  // namespace
}  // namespace hearth

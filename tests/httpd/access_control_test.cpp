#include "httpd/access_control.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "http/base64.h"
#include "tests/support/scratch_folder.h"

namespace hearth {
namespace {

using support_test::ScratchFolder;

TOakAuthorization Credentials(const std::string& user, const std::string& password) {
  TOakAuthorization auth;
  auth.User = user;
  auth.Password = password;
  auth.Present = true;
  return auth;
}

const TOakAuthorization kNobody;

TEST(ParseCredentials, ReadsBasicCredentials) {
  struct Case {
    std::string header;  // the "Authorization" value; "-" for no field
    bool present;
    std::string user;
    std::string password;
  };
  const std::string long_password(5000, 'p');
  const std::vector<Case> cases = {
      {"Basic " + Base64Encode("alice:secret"), true, "alice", "secret"},
      {"Basic \t " + Base64Encode("alice:secret") + " \r", true, "alice", "secret"},
      {"Basic " + Base64Encode("a:b:c"), true, "a", "b:c"},
      // "Basic" counts wherever it stands; only those five bytes go.
      {Base64Encode("alice:secret") + "Basic", true, "alice", "secret"},
      {"Basic Og==", true, "", ""},
      {"Basic " + Base64Encode("u:" + long_password), true, "u", long_password.substr(0, 4095)},
      {"Basic " + Base64Encode("no colon"), false, "", ""},
      {"basic " + Base64Encode("alice:secret"), false, "", ""},
      {"Bearer abc", false, "", ""},
      {"", false, "", ""},
      {"-", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    TOakHeaders headers;
    headers.Add("Host", "x");
    if (c.header != "-") headers.Add("Authorization", c.header);
    TOakAuthorization auth = ParseCredentials(headers);
    EXPECT_EQ(auth.Present, c.present);
    if (c.present) {
      EXPECT_EQ(auth.User, c.user);
      EXPECT_EQ(auth.Password, c.password);
    }
  }
}

TEST(ParseRights, LettersAnywhereLowerCaseOnly) {
  struct Case {
    std::string rest;
    AccessRights rights;
  };
  const std::vector<Case> cases = {
      {"@", arMatched},
      {"@r", arMatched | arRead},
      {"@ru", arMatched | arRead | arUpload},
      {"ru@", arMatched | arRead | arUpload},
      {"f@d", arMatched | arMakeFolder | arDelete},
      {"@rwadfu", kAllRights},
      {"@RUWADF", arMatched},
      {"@ x r", arMatched | arRead},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseRights(c.rest), c.rights) << c.rest;
  }
}

class AccessFileTest : public ::testing::Test {
 protected:
  std::string File(const std::string& name, const std::string& text) {
    dir_.Write(name, text);
    return dir_.Path(name);
  }

  THearthSettings Settings() const {
    THearthSettings settings;
    settings.AdminUsername = "admin";
    settings.AdminPassword = TAdminPassword::FromPassword("adminpw");
    return settings;
  }

  ScratchFolder dir_;
};

struct DecisionCase {
  std::string file;  // access-file text; "-" for none
  TOakAuthorization auth;
  AccessRights rights;
  bool challenge;
};

TEST_F(AccessFileTest, DecidesFromTheFirstMatchingLine) {
  const std::string user_then_wildcard = "alice\tsecret\t@ru\n*\t*\n";
  const std::string user_only = "alice\tsecret\n";
  const std::vector<DecisionCase> cases = {
      // A user line before the wildcard line.
      {user_then_wildcard, kNobody, arRead | arMatched, false},
      {user_then_wildcard, Credentials("alice", "secret"), arRead | arUpload | arMatched, true},
      {user_then_wildcard, Credentials("alice", "wrong"), arRead | arMatched, false},
      {user_then_wildcard, Credentials("Alice", "secret"), arRead | arMatched, false},
      // Only a user line: nobody else gets anything, and is asked.
      {user_only, kNobody, 0, true},
      {user_only, Credentials("bob", "x"), 0, true},
      {user_only, Credentials("alice", "secret"), arRead | arMatched, true},
      // A wildcard line without the read right asks nobody.
      {"*\t*\t@u\n", kNobody, arUpload | arMatched, false},
      // The first match decides.
      {"*\t*\t@\nalice\tsecret\t@r\n", Credentials("alice", "secret"), arMatched, false},
      // Letters without "@" give read only.
      {"alice\tsecret\tuwd\n", Credentials("alice", "secret"), arRead | arMatched, true},
      // A line without a user never matches, not even empty credentials.
      {"\n", Credentials("", ""), 0, true},
      {"\n*\t*\t@u\n", Credentials("", ""), arUpload | arMatched, false},
      {"\tpw\t@rwadf\n", Credentials("", "pw"), 0, true},
      // Only "*" in both fields is the wildcard.
      {"*\tpw\n", kNobody, 0, true},
      {"*\tpw\n", Credentials("*", "pw"), arRead | arMatched, true},
      // CR LF and lone CR end lines; a NUL ends the file.
      {"alice\tsecret\r\n*\t*\t@u\r\n", kNobody, arUpload | arMatched, false},
      {"alice\tsecret\r*\t*\r", kNobody, arRead | arMatched, false},
      {std::string("alice\tsecret\n\0*\t*\n", 18), kNobody, 0, true},
      // An empty file matches nobody.
      {"", kNobody, 0, true},
      // No access file: read for everyone.
      {"-", kNobody, arRead, false},
      {"-", Credentials("alice", "secret"), arRead, false},
  };
  const THearthSettings settings = Settings();
  int n = 0;
  for (const DecisionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << n << ": " << c.file);
    const std::string path = c.file == "-" ? dir_.Path("missing.txt")
                                           : File("auth" + std::to_string(n) + ".txt", c.file);
    ++n;
    TAccessDecision decision = DecideRights(settings, c.auth, path);
    EXPECT_EQ(decision.Rights, c.rights);
    EXPECT_EQ(decision.Challenge, c.challenge);
    EXPECT_TRUE(decision.Readable);
    if (c.file == "-") continue;
    AccessRights rights = 0x80;  // kept when nothing matches
    bool readable = false;
    bool challenge = CheckAccessFile(path, c.auth, rights, &readable);
    EXPECT_TRUE(readable);
    EXPECT_EQ(challenge, c.challenge);
    EXPECT_EQ(rights, c.rights == 0 ? 0x80 : c.rights);
  }
}

TEST_F(AccessFileTest, TellsWhatTheCredentialsProved) {
  struct Case {
    std::string file;
    TOakAuthorization auth;
    bool matched;
    bool guessed;
  };
  const std::string text = "alice\tsecret\t@ru\nalice\tsecond\nbob\tpw\n*\t*\n";
  const std::vector<Case> cases = {
      {text, Credentials("alice", "secret"), true, false},
      {text, Credentials("alice", "second"), true, false},  // her second line
      {text, Credentials("alice", "wrong"), false, true},   // let in by the wildcard, a guess
      {text, Credentials("carol", "x"), false, false},      // nobody's: not checked
      {text, kNobody, false, false},
      {"bob\tpw\n", Credentials("bob", "nope"), false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << n);
    const std::string path = File("proof" + std::to_string(n++) + ".txt", c.file);
    AccessRights rights = 0;
    TLoginProof proof;
    CheckAccessFile(path, c.auth, rights, nullptr, nullptr, &proof);
    EXPECT_EQ(proof.UserMatched, c.matched);
    EXPECT_EQ(proof.WrongPassword, c.guessed);
    const TAccessDecision decision = DecideRights(Settings(), c.auth, path);
    EXPECT_EQ(decision.UserMatched, c.matched);
    EXPECT_EQ(decision.WrongPassword, c.guessed);
  }
}

TEST_F(AccessFileTest, AdministratorHasEveryRightEverywhere) {
  const THearthSettings settings = Settings();
  const std::vector<std::string> files = {
      "alice\tsecret\n",     // only a user line
      "*\t*\t@\n",           // nobody may read
      "admin\tother\t@r\n",  // the administrator's name with another password
      "*\t*\t@u\n",
  };
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const std::string path = File("auth" + std::to_string(i) + ".txt", files[i]);
    TAccessDecision admin = DecideRights(settings, Credentials("admin", "adminpw"), path);
    EXPECT_EQ(admin.Rights, kAllRights);
    EXPECT_FALSE(admin.Challenge);
    // Name and password count byte for byte; anything else is the file's.
    for (const TOakAuthorization& auth :
         {Credentials("Admin", "adminpw"), Credentials("admin", "ADMINPW"),
          Credentials("admin", "")}) {
      TAccessDecision other = DecideRights(settings, auth, path);
      EXPECT_NE(other.Rights, kAllRights);
    }
  }
  TAccessDecision without_file = DecideRights(settings, Credentials("admin", "adminpw"), "");
  EXPECT_EQ(without_file.Rights, kAllRights);
  TOakAuthorization not_present = Credentials("admin", "adminpw");
  not_present.Present = false;
  EXPECT_EQ(DecideRights(settings, not_present, "").Rights, arRead);
}

// An access file that is there but can't be used denies everyone but the
// administrator; nothing that isn't a regular file is ever opened.
TEST_F(AccessFileTest, UnusableAccessFileDenies) {
  struct Case {
    std::string name;
    AccessFileFault fault;  // kNone: usable
  };
  const std::string line = "*\t*\n";
  dir_.Write("limit.txt", line + std::string(kMaxAccessFileBytes - line.size(), '#'));
  dir_.Write("oversize.txt", line + std::string(kMaxAccessFileBytes, '#'));
  ASSERT_EQ(mkfifo(dir_.Path("fifo.txt").c_str(), 0644), 0);
  std::filesystem::create_symlink(dir_.Path("nowhere"), dir_.Path("dangling.txt"));
  std::filesystem::create_symlink(dir_.Path("loop.txt"), dir_.Path("loop.txt"));
  std::filesystem::create_symlink(dir_.Path("fifo.txt"), dir_.Path("to-fifo.txt"));
  dir_.MakeFolder("folder.txt");
  dir_.MakeFolder("unlisted");
  const std::vector<Case> cases = {
      {"limit.txt", AccessFileFault::kNone},
      {"oversize.txt", AccessFileFault::kTooLarge},
      {"fifo.txt", AccessFileFault::kNotAFile},
      {"to-fifo.txt", AccessFileFault::kNotAFile},
      {"dangling.txt", AccessFileFault::kDangling},
      {"loop.txt", AccessFileFault::kDangling},
      {"folder.txt", AccessFileFault::kNotAFile},
      // A folder path stands for a folder whose names couldn't be read.
      {"unlisted/", AccessFileFault::kFolderUnread},
  };
  const THearthSettings settings = Settings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Path(c.name);
    AccessRights rights = arUpload;
    bool readable = false;
    AccessFileFault fault = AccessFileFault::kUnreadable;
    const bool challenge = CheckAccessFile(path, kNobody, rights, &readable, &fault);
    EXPECT_EQ(fault, c.fault);
    EXPECT_EQ(readable, c.fault == AccessFileFault::kNone);
    EXPECT_EQ(rights, c.fault == AccessFileFault::kNone ? (arRead | arMatched) : 0);
    EXPECT_FALSE(challenge);
    TAccessDecision decision = DecideRights(settings, kNobody, path);
    EXPECT_EQ(decision.Readable, c.fault == AccessFileFault::kNone);
    EXPECT_EQ(decision.Fault, c.fault);
    if (c.fault != AccessFileFault::kNone) {
      EXPECT_EQ(decision.Rights, 0);
      EXPECT_EQ(decision.FaultFile, path);
      EXPECT_FALSE(DescribeAccessFileFault(c.fault).empty());
    }
    EXPECT_EQ(DecideRights(settings, Credentials("admin", "adminpw"), path).Rights, kAllRights);
  }
  // No entry of that name at all: no access file, read for everyone.
  AccessRights rights = arUpload;
  bool readable = false;
  EXPECT_FALSE(CheckAccessFile(dir_.Path("missing.txt"), kNobody, rights, &readable));
  EXPECT_TRUE(readable);
  EXPECT_EQ(rights, arUpload);
}

TEST_F(AccessFileTest, FileWithoutReadPermissionDenies) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads a file of mode 000";
  const std::string path = File("locked.txt", "*\t*\n");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  TAccessDecision decision = DecideRights(Settings(), kNobody, path);
  EXPECT_FALSE(decision.Readable);
  EXPECT_EQ(decision.Fault, AccessFileFault::kUnreadable);
  EXPECT_EQ(decision.Rights, 0);
}

// A path that a link led to another governed place inside the public folder
// gets only what both access files grant.
TEST_F(AccessFileTest, BothPlacesDecide) {
  struct Case {
    std::string walked;  // AuthFile text; "-" for none
    std::string real;    // RealAuthFile text; "-" for none
    TOakAuthorization auth;
    AccessRights rights;
    bool challenge;
    bool readable;
  };
  const std::string open_upload = "*\t*\t@ru\n";
  const std::string alice_only = "alice\tsecret\t@ru\n";
  const std::vector<Case> cases = {
      // The walked place lets everyone read; the real one only alice.
      {"-", alice_only, kNobody, 0, true, true},
      {open_upload, alice_only, kNobody, 0, true, true},
      {open_upload, alice_only, Credentials("alice", "secret"), arRead | arUpload | arMatched, true,
       true},
      // No access file over the real place: read for everyone, and no more.
      {open_upload, "-", kNobody, arRead, false, true},
      {alice_only, "-", Credentials("alice", "secret"), arRead, true, true},
      {alice_only, "-", kNobody, 0, true, true},
      // An unusable file on either side ends the request.
      {"FIFO", open_upload, kNobody, 0, false, false},
      {open_upload, "FIFO", kNobody, 0, false, false},
  };
  ASSERT_EQ(mkfifo(dir_.Path("fifo").c_str(), 0644), 0);
  const THearthSettings settings = Settings();
  int n = 0;
  auto place = [&](const std::string& text) -> std::string {
    if (text == "-") return "";
    if (text == "FIFO") return dir_.Path("fifo");
    return File("place" + std::to_string(n++) + ".txt", text);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.walked << " / " << c.real << " / " << c.auth.User);
    TOakPathInfo info;
    info.AuthFile = place(c.walked);
    info.OtherRealPlace = true;
    info.RealAuthFile = place(c.real);
    TAccessDecision decision = DecidePathRights(settings, c.auth, info);
    EXPECT_EQ(decision.Rights, c.rights);
    EXPECT_EQ(decision.Challenge, c.challenge);
    EXPECT_EQ(decision.Readable, c.readable);
    EXPECT_EQ(DecidePathRights(settings, Credentials("admin", "adminpw"), info).Rights, kAllRights);
    // Without OtherRealPlace only the walked place counts.
    info.OtherRealPlace = false;
    TAccessDecision walked = DecidePathRights(settings, c.auth, info);
    TAccessDecision alone = DecideRights(settings, c.auth, info.AuthFile);
    EXPECT_EQ(walked.Rights, alone.Rights);
    EXPECT_EQ(walked.Readable, alone.Readable);
  }
}

}  // namespace
}  // namespace hearth

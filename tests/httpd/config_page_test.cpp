// The configuration page through whole requests: its login, its head and
// form, a sent form applied and saved, the round trip of every value the page
// shows, and the changes it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "http/base64.h"
#include "tree/settings_table.h"
#include "support/savefile.h"
#include "tests/httpd/connection_fixture.h"
#include "tests/support/scratch_folder.h"

namespace hearth::httpd_test {
namespace {

namespace fs = std::filesystem;

using TFormFields = std::vector<std::pair<std::string, std::string>>;

// SetUp stores this Base64-encoded, while Credentials puts the plain text into the login.
// OnlyTheAdministratorGetsThePage repeats it as a literal, once with a capital S as a wrong
// password and once to look for it in the page, so a change here has to be made there too.
const std::string kPassword = "secret";

// 設定を変更しました。 / 他のサイトから送られた変更なので、設定は変更していません。
const std::string kChanged =
    "<EM>\x90\xdd\x92\xe8\x82\xf0\x95\xcf\x8dX\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42</EM><HR>";
// Only the first bytes of the sentence, enough for find(). kChanged has to run to its end, because
// kNotSaved starts with the same bytes and differs only after \x82\xbd; cut shorter, kChanged
// would also be found in a page that reports a failed save.
const std::string kCrossSite = "<EM>\x91\xbc\x82\xcc\x83T\x83\x43\x83g\x82\xa9\x82\xe7";
// 設定を変更しましたが、設定ファイルに保存できませんでした。
const std::string kNotSaved =
    "<EM>\x90\xdd\x92\xe8\x82\xf0\x95\xcf\x8dX\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x82\xaa";
// 公開フォルダには、既にあるフォルダを...
const std::string kNoSuchFolder =
    "<EM>\x8c\xf6\x8aJ\x83t\x83H\x83\x8b\x83_\x82\xc9\x82\xcd\x81\x41";
// アップロードの最大サイズは1MB以上に...
const std::string kPostSizeRefused =
    "<EM>\x83\x41\x83\x62\x83v\x83\x8d\x81[\x83h\x82\xcc\x8d\xc5\x91\xe5\x83T\x83\x43\x83Y\x82\xcd";

// Gives a complete header line with its line break, so that further lines can simply be appended
// to it, as in kAdmin + "Origin: ...\r\n".
std::string Credentials(const std::string& user, const std::string& password) {
  return "Authorization: Basic " + Base64Encode(user + ":" + password) + "\r\n";
}
// Must stay below kPassword: objects at namespace scope are initialized in the order they are
// defined, and this one reads the other.
const std::string kAdmin = Credentials("admin", kPassword);

// `fields` is empty or whole lines that each end in CR LF, since the "\r\n" added here is the
// blank line that closes the head. An empty string sends no login. The Host value is what the
// Origin and Referer of the same-site posts have to agree with.
std::string Get(const std::string& target, const std::string& fields = kAdmin) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n";
}

std::string PostTo(const std::string& target, const std::string& body,
                   const std::string& fields = kAdmin) {
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields +
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Post(const std::string& body, const std::string& fields = kAdmin) {
  return PostTo("/?func=config", body, fields);
}

// Text of the page as a browser reads it and sends it back in a Shift_JIS
// form: entities decoded, and a no-break blank (which Shift_JIS lacks) sent
// as "&#160;".
std::string AsBrowserSends(const std::string& html) {
  // One pass, and decoded text is not looked at again, so "&amp;nbsp;" becomes "&nbsp;" and not
  // "&#160;". That difference is what lets the round trip tell a typed entity from a blank.
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", "&#160;"}};
  std::string out;
  for (size_t i = 0; i < html.size();) {
    bool decoded = false;
    for (const auto& [entity, text] : kEntities) {
      if (html.compare(i, std::char_traits<char>::length(entity), entity) == 0) {
        out += text;
        i += std::char_traits<char>::length(entity);
        decoded = true;
        break;
      }
    }
    // Going byte by byte is fine in Shift_JIS text: the second byte of a character is 0x40 or
    // higher, so it can't be mistaken for "&" (0x26).
    if (!decoded) out += html[i++];
  }
  return out;
}

// What a browser sends for the page's form unchanged: text fields and the
// text area as shown (entities decoded), ticked boxes only, the selected
// option, and the submit button.
TFormFields FormAsSent(const std::string& page) {
  TFormFields fields;
  // One alternative for each kind of control, with its own pair of groups: 1 and 2 text, 3 and 4
  // tick box, 5 and 6 text area, 7 and 8 selection, 9 and 10 submit button. The reset button has
  // no name and matches none. "." stops at a line break, so a SELECT is found only if its selected
  // option is on the same line.
  static const std::regex control(
      "<INPUT type=\"text\" name=\"([a-z]+)\" value=\"([^\"]*)\"|"
      "<INPUT type=\"checkbox\" name=\"([a-z]+)\" (checked)?|"
      "<TEXTAREA name=\"([a-z]+)\" size=\"100\">([^<]*)</TEXTAREA>|"
      "<SELECT name=\"([a-z]+)\">.*?<OPTION value=\"([0-9]+)\" selected>|"
      "<INPUT type=\"submit\" name=\"([a-z]+)\" value=\"([^\"]*)\"");
  for (std::sregex_iterator it(page.begin(), page.end(), control), end; it != end; ++it) {
    const std::smatch& m = *it;
    if (m[1].matched) fields.emplace_back(m[1], AsBrowserSends(m[2].str()));
    // An unticked box still matches, with group 4 unset, and adds no field, just as a browser
    // leaves it out.
    if (m[3].matched && m[4].matched) fields.emplace_back(m[3], "true");
    if (m[5].matched) fields.emplace_back(m[5], AsBrowserSends(m[6].str()));
    if (m[7].matched) fields.emplace_back(m[7], m[8]);
    if (m[9].matched) fields.emplace_back(m[9], m[10]);
  }
  return fields;
}

// application/x-www-form-urlencoded of the bytes, as a browser encodes them.
std::string Encode(const TFormFields& fields) {
  // Names go out as they are, so they must need no encoding. An empty name gives "=value"; the
  // rootdir tests use that with substr(1) to get one encoded value alone. For example {"", "/a b"}
  // becomes "=%2Fa+b".
  static const char* const kHex = "0123456789ABCDEF";
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += name + "=";
    // unsigned, because a Shift_JIS byte such as 0x83 would be negative where char is signed,
    // which neither isalnum nor the index into kHex allows. Here it gives kHex[8] and kHex[3],
    // "%83".
    for (unsigned char c : value) {
      if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
        body += static_cast<char>(c);
      } else if (c == ' ') {
        body += '+';
      } else {
        body += '%';
        body += kHex[c >> 4];
        body += kHex[c & 15];
      }
    }
  }
  return body;
}

// Every key the server saves, as the file would hold it.
std::string Saved(const THearthSettings& s) {
  // Starts from an empty savefile on each call, so two equal texts mean that the settings agree in
  // everything WriteKeys puts out.
  TOakenSavefile file;
  WriteKeys(HearthSettingKeys(), s, file);
  return file.Text();
}

class ConfigPageTest : public ConnectionFixture {
 protected:
  // The base set-up comes first, as AddSettings adds to what it has laid out. Without the switch
  // the page isn't served at all, as ConfigPageOffTest shows.
  void SetUp() override {
    ConnectionFixture::SetUp();
    AddSettings("UseRemoteConfig\t1\r\nAdminPassword\t" + Base64Encode(kPassword) + "\r\n");
  }

  // The file on disk, as opposed to Server().Settings(), the values in force. Tests of refused
  // changes compare both, since either could change without the other.
  std::string SettingsFile() const {
    return support_test::ScratchFolder::Read(BasePath("conf/server.ini"));
  }
};

TEST_F(ConfigPageTest, OnlyTheAdministratorGetsThePage) {
  const std::string challenge = "WWW-Authenticate: Basic realm=\"hearth server\"\r\n";
  // No login, a password and then a user name in the wrong case, an empty password, and
  // credentials that aren't Base64: all get the same challenge.
  for (const std::string& fields :
       {std::string(), Credentials("admin", "Secret"), Credentials("Admin", kPassword),
        Credentials("admin", ""), std::string("Authorization: Basic !!!\r\n")}) {
    const TExchange x = Exchange(Get("/?func=config", fields));
    // rfind with position 0 tries the start only, so this reads "starts with"; the other tests use
    // it the same way.
    EXPECT_EQ(x.Head.rfind("HTTP/1.1 401 Unauthorized\r\n" + challenge, 0), 0u) << fields;
  }
  // The value of func is matched whatever its case, while the user name and password above are
  // not.
  const TExchange x = Exchange(Get("/?func=CONFIG"));
  EXPECT_EQ(x.Head,
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nCache-Control: no-cache\r\n"
            "Content-Length: " +
                std::to_string(x.Body.size()) +
                "\r\nDate: <date>\r\nServer: hearth 20070912  Moonstone 3\r\n"
                "Connection: close\r\n\r\n");
  EXPECT_NE(x.Body.find("  <DIV class=\"clconfigpostform\">\r\n"
                        "    <FORM method=\"post\" action=\"/?func=config\">\r\n"),
            std::string::npos);
  EXPECT_NE(x.Body.find("<SELECT name=\"inserthtmlpos\"><OPTION value=\"0\" selected>"),
            std::string::npos);
  EXPECT_NE(
      x.Body.find("      <INPUT type=\"submit\" name=\"updateconfig\" value=\"\x8dX\x90V\">"
                  "<INPUT type=\"reset\"><BR>\r\n    </FORM>\r\n    <HR>\r\n  </DIV>\r\n"
                  "  <DIV class=\"clback\"><A href=\"./\">\x96\xdf\x82\xe9</A></DIV><BR>\r\n"),
      std::string::npos);
  EXPECT_EQ(x.Body.find("secret"), std::string::npos);
}

TEST_F(ConfigPageTest, AnyPathAheadOfItsAccessFile) {
  // The folder asks for guest's login, but the request carries only the administrator's. Getting
  // the form shows that the configuration request is answered before the folder's access file has
  // its say.
  WritePublic("locked/hearthauth.txt", "guest\tdemo\r\n");
  const TExchange x = Exchange(Get("/locked/?func=config"));
  EXPECT_EQ(x.Head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_NE(x.Body.find("clconfigpostform"), std::string::npos);
}

using ConfigPageOffTest = ConnectionFixture;

// This suite adds neither the switch nor a password, so the same address without a login gives a
// plain 200 page instead of the 401 challenge.
TEST_F(ConfigPageOffTest, WithoutTheSwitchTheRequestIsAnOrdinaryOne) {
  const TExchange x = Exchange(Get("/?func=config", ""));
  EXPECT_EQ(x.Head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(x.Body.find("clconfigpostform"), std::string::npos);
}

TEST_F(ConfigPageTest, HeadChangesNothing) {
  // The server is brought up before the file is read, so that anything its start may write is
  // already in `before` and isn't taken for the work of the request.
  Server();
  const std::string before = SettingsFile();
  const TExchange x =
      Exchange("HEAD /?func=config&updateconfig=1&port=8080 HTTP/1.1\r\n" + kAdmin + "\r\n");
  // Date follows Cache-Control directly: the answer to a HEAD carries no Content-Length here,
  // unlike the GET above.
  EXPECT_EQ(
      x.Head.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nCache-Control: no-cache\r\nDate:",
                   0),
      0u);
  EXPECT_TRUE(x.Body.empty());
  EXPECT_EQ(Server().Settings()->Port, 80);
  EXPECT_EQ(SettingsFile(), before);
}

TEST_F(ConfigPageTest, EveryValueThePageShowsSurvivesTheFormSentUnchanged) {
  // Values that a careless form would damage: blanks (sent back as "&#160;"
  // had they been shown as "&nbsp;"), entities, quotes, a folder with a blank
  // and a name outside Shift_JIS, negative and unsigned numbers.
  Server().ChangeSettings([this](THearthSettings& s) {
    // Walks the settings table instead of naming keys, so a setting newly given to the page is
    // covered at once. The pointer type asked of std::get has to fit the key's Kind, and a kind
    // without a case fails the test in the default branch.
    for (const THearthSettingKey& k : HearthSettingKeys()) {
      if (k.Writer != TSettingWriter::kConfigPage) continue;
      switch (k.Kind) {
        case TSettingKind::kText:
          s.*std::get<std::string THearthSettings::*>(k.Field) =
              "<P class=\"x\">AT&amp;T&nbsp;two  blanks & \x83\x5c\x83t\x83g</P>";
          break;
        case TSettingKind::kPath:
          s.*std::get<std::string THearthSettings::*>(k.Field) =
              BasePath("my share/caf\xc3\xa9 \xe3\x83\x95\xe3\x82\xa9/");
          // The folder has to exist, or the page would refuse the whole form when it is sent back.
          fs::create_directories(s.*std::get<std::string THearthSettings::*>(k.Field));
          break;
        case TSettingKind::kInt32:
          s.*std::get<int32_t THearthSettings::*>(k.Field) = -5;
          break;
        case TSettingKind::kUInt32:
          s.*std::get<uint32_t THearthSettings::*>(k.Field) = 2;
          break;
        case TSettingKind::kWide32:
          // A whole number of megabytes, because the form carries the upload limit in that unit
          // (maxpostsizemb) and couldn't bring back the odd bytes of any other value.
          s.*std::get<int64_t THearthSettings::*>(k.Field) = 3 * 1048576;
          break;
        case TSettingKind::kBool:
          s.*std::get<bool THearthSettings::*>(k.Field) = true;
          break;
        default:
          ADD_FAILURE() << "no test value for " << k.Key;
      }
    }
  });
  const std::string before = Saved(*Server().Settings());
  const TExchange shown = Exchange(Get("/?func=config"));
  const TFormFields form = FormAsSent(shown.Body);
  // The submit button is one of the 13. The exact number guards the test itself: a control that
  // the pattern in FormAsSent missed would otherwise go unchecked. It has to be adapted when the
  // form gains or loses a field.
  ASSERT_EQ(form.size(), 13u);
  const TExchange sent = Exchange(Post(Encode(form), kAdmin + "Origin: http://127.0.0.1\r\n"));
  EXPECT_NE(sent.Body.find(kChanged), std::string::npos);
  EXPECT_EQ(Saved(*Server().Settings()), before);

  // Off again, by sending the form without the ticks.
  TFormFields unticked;
  for (const auto& field : form) {
    // Only ticked boxes have the value "true", as none of the texts and numbers set above is that
    // word.
    if (field.second != "true") unticked.push_back(field);
  }
  Exchange(Post(Encode(unticked)));
  EXPECT_FALSE(Server().Settings()->UseChat);
  EXPECT_FALSE(Server().Settings()->UseFuncFind);
  EXPECT_FALSE(Server().Settings()->UseFuncFilelist);
}

TEST_F(ConfigPageTest, AGetWithTheFieldsOnlyShowsTheForm) {
  // A link or another site's image sends a GET with the cached login and
  // neither Origin nor Referer: only a POST changes settings.
  Server();
  const std::string before = SettingsFile();
  const TExchange x =
      Exchange(Get("/?func=config&updateconfig=1&port=8080&rootdir=%2Fetc%2F&usechat=true"));
  EXPECT_EQ(x.Head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  // No notice of any kind, neither a confirmation nor a refusal: the fields are passed over, not
  // turned down.
  EXPECT_EQ(x.Body.find("<EM>"), std::string::npos);
  EXPECT_NE(x.Body.find("clconfigpostform"), std::string::npos);
  EXPECT_EQ(Server().Settings()->Port, 80);
  EXPECT_EQ(Server().Settings()->RootDir, BasePath("public/"));
  EXPECT_EQ(SettingsFile(), before);
}

TEST_F(ConfigPageTest, APostWithTheFieldsChangesAndSaves) {
  // With the login and neither Origin nor Referer (curl, a script), from any
  // path, with the fields in the query as well as in the body.
  AddSettings(
      "UseChat\t1\r\nServerIPAddress\tfiles.example\r\nAddressCheckHost\t127.0.0.1\r\n"
      "MaxPostSize\t10485761\r\nInsertHtml\t100%25 a+b\r\n");
  const TExchange x = Exchange(
      PostTo("/sub/?func=config&updateconfig=1&port=8080", "maxfilelist=abc&authrealm=a%0D%0Ab"));
  EXPECT_NE(x.Body.find(kChanged), std::string::npos);
  const THearthSettingsPtr s = Server().Settings();
  EXPECT_EQ(s->Port, 8080);
  // "abc" is no number, so the setting isn't overwritten, not even with 0.
  EXPECT_EQ(s->MaxFilelist, 1000);
  EXPECT_FALSE(s->UseChat);       // an absent box reads as unticked
  EXPECT_EQ(s->AuthRealm, "ab");  // no line break in a header field
  EXPECT_EQ(s->ServerIPAddress, "files.example");
  // Fields left out keep their values as they are.
  EXPECT_EQ(s->MaxPostSize, 10485761);
  // Both values would show a rewrite. 10485761 is one byte over 10 MB and would come back from a
  // megabyte field as 10485760; this text, decoded as form data, would turn into "100% a b".
  EXPECT_EQ(s->InsertHtml, "100%25 a+b");
  // Loaded afresh from disk, to show that the change was saved and not only put in force.
  TOakenSavefile file(BasePath("conf/server.ini"));
  ASSERT_TRUE(file.Load());
  EXPECT_EQ(file.ReadInteger("Port", 0), 8080);
  EXPECT_EQ(file.ReadString("ServerIPAddress", ""), "files.example");
  // Read, never written.
  EXPECT_EQ(file.IndexOfKey("MakerSite"), -1);
  EXPECT_EQ(file.IndexOfKey("AddressCheckPort"), -1);
  EXPECT_EQ(file.ReadString("AddressCheckHost", ""), "127.0.0.1");  // its own line stays
}

TEST_F(ConfigPageTest, AnUploadLimitOfNoBytesIsRefused) {
  struct Case {
    const char* megabytes;
    int64_t limit;
    bool refused;
  };
  // The expected limits are those of a signed 32-bit byte count. 2047 MB is 2146435072 and still
  // fits; 2048 MB is 2^31, which turns negative and is refused; 4097 MB is 2^32 + 1048576, of
  // which 1048576 remains. "abc" leaves the limit alone without a refusal.
  const Case cases[] = {{"10", 10485760, false},     {"0", 10485760, true},
                        {"-1", 10485760, true},      {"2048", 10485760, true},
                        {"2047", 2146435072, false}, {"4097", 1048576, false},
                        {"abc", 10485760, false}};
  for (const Case& c : cases) {
    // Set anew for each case, since the accepted ones change the limit and the refused ones are
    // expected to leave 10485760.
    Server().ChangeSettings([](THearthSettings& s) { s.MaxPostSize = 10485760; });
    const TExchange x = Exchange(Post(std::string("updateconfig=1&maxpostsizemb=") + c.megabytes));
    EXPECT_EQ(Server().Settings()->MaxPostSize, c.limit) << c.megabytes;
    // A refused limit doesn't hold up the rest of the form, so the confirmation appears beside the
    // refusal. A bad public folder, in contrast, stops the whole save.
    EXPECT_NE(x.Body.find(kChanged), std::string::npos) << c.megabytes;
    EXPECT_EQ(x.Body.find(kPostSizeRefused) != std::string::npos, c.refused) << c.megabytes;
  }
}

TEST_F(ConfigPageTest, AChangeFromAnotherSiteChangesNothing) {
  Server();
  const std::string before = SettingsFile();
  const std::string body = "port=8080&usechat=true&updateconfig=1";
  // The login is valid each time, and each of these fields is enough on its own to have the change
  // refused.
  for (const std::string& fields :
       {std::string("Origin: http://evil.example\r\n"), std::string("Origin: null\r\n"),
        std::string("Referer: http://evil.example/x.html\r\n"),
        std::string("Sec-Fetch-Site: cross-site\r\n")}) {
    const TExchange x = Exchange(Post(body, kAdmin + fields));
    EXPECT_NE(x.Body.find(kCrossSite), std::string::npos) << fields;
    EXPECT_NE(x.Body.find("clconfigpostform"), std::string::npos) << fields;
    EXPECT_EQ(Server().Settings()->Port, 80) << fields;
    EXPECT_EQ(SettingsFile(), before) << fields;
  }
  // The same body with all three fields naming this server is accepted, which shows that the
  // refusals above came from the fields and not from the form.
  const TExchange same = Exchange(
      Post(body, kAdmin + "Origin: http://127.0.0.1\r\nReferer: http://127.0.0.1/?func=config\r\n"
                          "Sec-Fetch-Site: same-origin\r\n"));
  EXPECT_NE(same.Body.find(kChanged), std::string::npos);
  EXPECT_EQ(Server().Settings()->Port, 8080);
}

TEST_F(ConfigPageTest, APublicFolderThatIsNoFolderRefusesTheWholeSave) {
  // An empty value would publish "/". Nothing of the save is applied.
  WritePublic("a.txt", "a");
  Server();
  const std::string before = SettingsFile();
  // Nothing at all, line breaks only, a folder that doesn't exist, and an existing path that is a
  // file.
  for (const std::string& rootdir :
       {std::string(""), std::string("%0D%0A"), std::string("%2Fno%2Fsuch%2Ffolder%2F"),
        Encode({{"", BasePath("public/a.txt")}}).substr(1)}) {
    SCOPED_TRACE(rootdir);
    const TExchange x = Exchange(Post("updateconfig=1&port=8080&usechat=true&rootdir=" + rootdir));
    EXPECT_NE(x.Body.find(kNoSuchFolder), std::string::npos);
    EXPECT_EQ(x.Body.find(kChanged), std::string::npos);
    EXPECT_NE(x.Body.find("clconfigpostform"), std::string::npos);
    // port and usechat are valid and stand ahead of rootdir in the body, so a save that applied
    // fields one at a time would show here.
    EXPECT_EQ(Server().Settings()->Port, 80);
    EXPECT_FALSE(Server().Settings()->UseChat);
    EXPECT_EQ(Server().Settings()->RootDir, BasePath("public/"));
    EXPECT_EQ(SettingsFile(), before);
  }
  // An existing folder, with or without its trailing "/", is taken.
  fs::create_directory(BasePath("other"));
  const TExchange x =
      Exchange(Post("updateconfig=1&rootdir=" + Encode({{"", BasePath("other")}}).substr(1)));
  EXPECT_NE(x.Body.find(kChanged), std::string::npos);
  // Sent without the "/", stored with it.
  EXPECT_EQ(Server().Settings()->RootDir, BasePath("other/"));
}

TEST_F(ConfigPageTest, AFailedSaveIsSaidInsteadOfTheConfirmation) {
  Server();
  // The server is already up at this point, so it has read its settings. A folder in the place of
  // the file then makes the write fail.
  fs::remove(BasePath("conf/server.ini"));
  fs::create_directory(BasePath("conf/server.ini"));
  const TExchange x = Exchange(Post("updateconfig=1&port=8080"));
  EXPECT_NE(x.Body.find(kNotSaved), std::string::npos);
  EXPECT_EQ(x.Body.find(kChanged), std::string::npos);
  EXPECT_EQ(Server().Settings()->Port, 8080);  // in force until the next start
}

}  // namespace
}  // namespace hearth::httpd_test

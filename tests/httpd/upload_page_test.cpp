// The upload form through whole requests: its head and page byte for byte,
// the size limit it names, and the done line of a stored file.
#include "httpd/upload_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "httpd/page_frame.h"
#include "tests/httpd/connection_fixture.h"

namespace hearth::httpd_test {
namespace {

constexpr std::string_view kTitle =  // アップロードフォーム
    "\x83\x41\x83\x62\x83\x76\x83\x8d\x81\x5b\x83\x68\x83\x74\x83\x48\x81\x5b\x83\x80";
constexpr std::string_view kUpload =  // アップロード
    "\x83\x41\x83\x62\x83\x76\x83\x8d\x81\x5b\x83\x68";

// Builds the expected inner markup, so that a single changed byte fails the comparison. `done` is
// either empty or a whole line with its own line end, because it is put in directly before the
// path line.
std::string FormBody(const std::string& done, const std::string& path, const std::string& mb) {
  return "  <DIV class=\"clfindform\">\r\n  <BLOCKQUOTE>\r\n    <P>\r\n" + done + "      " + path +
         "<BR>\x82\xc9\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0" + std::string(kUpload) +
         "\x82\xc5\x82\xab\x82\xdc\x82\xb7\x81\x42\r\n"  // にファイルをアップロードできます。
         "      (\x82\xa8\x82\xa8\x82\xe6\x82\xbb" +
         mb +
         "MB\x82\xdc\x82\xc5)\r\n"  // (おおよそ MBまで)
         "    </P>\r\n"
         "    <FORM method=\"post\" enctype=\"multipart/form-data\" action=\"./?func=upload\">\r\n"
         "      <INPUT type=\"file\" name=\"filedata\" accesskey=\"f\" tabindex=\"0\">\r\n"
         "      <INPUT type=\"submit\" value=\"" +
         std::string(kUpload) +
         "\" accesskey=\"s\" tabindex=\"1\">\r\n"
         "    </FORM>\r\n"
         "  <DIV class=\"clback\"><A href=\"./\">\x96\xdf\x82\xe9</A></DIV>\r\n"  // 戻る
         "  </BLOCKQUOTE>\r\n  </DIV>\r\n";
}

class UploadPageTest : public ConnectionFixture {
 protected:
  void SetUp() override {
    ConnectionFixture::SetUp();
    // Written here rather than in a test, so that the loop that calls SetUp again gets the file
    // back on each pass.
    WritePublic("up/hearthauth.txt", "*\t*\t@ru\r\n");
  }
  // Puts the expected body through the real WrapPage, so these tests pin the form and not the
  // frame around it. The body is taken by value because WrapPage changes it in place. `target`
  // should match the target of the request, since the frame is given the parsed URI.
  std::string Wrapped(std::string body, const std::string& target) {
    TOakURI uri;
    uri.Parse(target);
    WrapPage(*Server().Settings(), body, kTitle, true, &uri);
    return body;
  }
};

TEST_F(UploadPageTest, TheFormNamesTheLimitInWholeMebibytes) {
  struct Case {
    const char* limit;
    const char* shown;
  };
  // The limit is divided by 1048576 and cut, not rounded: 1572864 is 1.5 and shows 1, while
  // 1048575 is one byte short and shows 0. With no setting, 10 is shown.
  for (const Case c : {Case{nullptr, "10"}, Case{"1572864", "1"}, Case{"1048575", "0"}}) {
    // The framework has already run SetUp once, so each pass ends that state before it starts
    // afresh. Otherwise the MaxPostSize of one case would still be in the settings of the next.
    TearDown();
    SetUp();
    if (c.limit != nullptr) AddSettings(std::string("MaxPostSize\t") + c.limit + "\r\n");
    const TExchange x = Exchange("GET /up/?func=uploadform HTTP/1.1\r\n\r\n");
    const std::string page = Wrapped(FormBody("", "/up/", c.shown), "/up/?func=uploadform");
    EXPECT_EQ(x.Head,
              "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nCache-Control: no-cache\r\n"
              "Content-Length: " +
                  std::to_string(page.size()) +
                  "\r\nDate: <date>\r\nServer: hearth 20070912  Moonstone 3\r\n"
                  "Connection: close\r\n\r\n");
    EXPECT_EQ(x.Body, page);
  }
}

// The head matches that of the GET except for Content-Length, which is left out here.
TEST_F(UploadPageTest, HeadGetsTheFieldsOnly) {
  const TExchange x = Exchange("HEAD /up/?func=uploadform HTTP/1.1\r\n\r\n");
  EXPECT_EQ(x.Head,
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nCache-Control: no-cache\r\n"
            "Date: <date>\r\nServer: hearth 20070912  Moonstone 3\r\n"
            "Connection: close\r\n\r\n");
  EXPECT_EQ(x.Body, "");
}

TEST_F(UploadPageTest, TheDoneLineNamesTheStoredFileAndTheFormFollows) {
  // Takes the name beforehand, so the upload has to move to the first numbered one: a.txt is in
  // use, so number 0 gives a0.txt.
  WritePublic("up/a.txt", "first");
  const std::string body =
      "--b\r\nContent-Disposition: form-data; name=\"filedata\"; filename=\"a.txt\"\r\n\r\n"
      "second\r\n--b--\r\n";
  // Content-Length covers the whole multipart body, boundary lines included, not just the six
  // bytes of file data.
  const TExchange x = Exchange(
      "POST /up/?func=upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body);
  const std::string done =
      "      \x83\x41\x83\x62\x83\x76\x83\x8d\x81\x5b\x83\x68\x8a\xae\x97\xb9"  // アップロード完了
      "&nbsp;[&nbsp;a0.txt&nbsp;]<BR><BR>\r\n";
  EXPECT_EQ(x.Body, Wrapped(FormBody(done, "/up/", "10"), "/up/?func=upload"));
  // The page could name a file that was never written, so the folder is checked as well.
  EXPECT_TRUE(std::filesystem::exists(BasePath("public/up/a0.txt")));
}

TEST_F(UploadPageTest, AnUploadThatIsNoPostGets500) {
  const TExchange x = Exchange("GET /up/?func=upload HTTP/1.1\r\n\r\n");
  // Cuts the head at its first line end, so only the status line is compared.
  EXPECT_EQ(x.Head.substr(0, x.Head.find("\r\n")), "HTTP/1.1 500 Internal Server Error");
}

}  // namespace
}  // namespace hearth::httpd_test

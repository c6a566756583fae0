// The file list through whole requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/httpd/connection_fixture.h"
#include "tests/support/shell_link_bytes.h"

namespace hearth::httpd_test {
namespace {

namespace fs = std::filesystem;
using support_test::ShellLinkBytes;

constexpr std::string_view kScheduleUtf8 = "\xe4\xba\x88\xe5\xae\x9a\xe8\xa1\xa8";  // 予定表

std::vector<std::string> LinesOf(const std::string& body) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < body.size();) {
    const size_t end = body.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back("unended: " + body.substr(at));
      break;
    }
    lines.push_back(body.substr(at, end - at));
    at = end + 2;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

class FileListTest : public ConnectionFixture {
 protected:
  void SetUp() override {
    ConnectionFixture::SetUp();
    AddSettings("UseFuncFilelist\t1\r\n");
  }
  TExchange List(const std::string& folder) {
    return Exchange("GET " + folder + "?func=filelist HTTP/1.1\r\nHost: x\r\n\r\n");
  }
};

TEST_F(FileListTest, TheFilesOfTheFolderAsURLs) {
  AddSettings("ServerIPAddress\t192.0.2.7\r\nPort\t8080\r\n");
  WritePublic("dir/a b.txt", "1");
  WritePublic("dir/" + std::string(kScheduleUtf8) + ".xls", "2");
  WritePublic("dir/sub/inner.txt", "3");
  WritePublic("dir/.hidden", "4");
  WritePublic("dir/hearthauth.txt", "*\t*\t@r\n");
  WritePublic("dir/page.url", "[InternetShortcut]\r\nURL=http://example.invalid/\r\n");
  WritePublic("dir/file.lnk", ShellLinkBytes(BasePath("public/dir/sub/inner.txt")));
  WritePublic("dir/folder.lnk", ShellLinkBytes(BasePath("public/dir/sub")));
  fs::create_symlink(BasePath("public/none"), BasePath("public/dir/dangling"));
  fs::create_symlink(BasePath("public/dir/sub"), BasePath("public/dir/linked_folder"));

  const TExchange answer = List("/dir/");
  EXPECT_EQ(answer.Head, "HTTP/1.1 200 OK\r\nContent-Disposition: inline; filename=\"filelist.txt\"\r\n"
                         "Content-Type: application/octet-stream\r\nCache-Control: no-cache\r\n"
                         "Content-Length: " + std::to_string(answer.Body.size()) +
                         "\r\nDate: <date>\r\nServer: hearth 20070912  Moonstone 3\r\n"
                         "Connection: close\r\n\r\n");
  // Folders, the access file, and what leads to a folder or to nothing, have
  // no line.
  const std::vector<std::string> expected = {
      "http://192.0.2.7:8080/dir/%97%5C%92%E8%95%5C.xls",
      "http://192.0.2.7:8080/dir/a%20b.txt",
      "http://192.0.2.7:8080/dir/file.lnk",
      "http://192.0.2.7:8080/dir/page.url",
  };
  EXPECT_EQ(LinesOf(answer.Body), expected);

  const TExchange head = Exchange("HEAD /dir/?func=filelist HTTP/1.1\r\n\r\n");
  EXPECT_EQ(head.Body, "");
  EXPECT_EQ(head.Head.find("Content-Length"), std::string::npos);
  EXPECT_NE(head.Head.find("filelist.txt"), std::string::npos);
}

TEST_F(FileListTest, AnEmptyFolderGivesAnEmptyList) {
  fs::create_directories(BasePath("public/empty/sub"));
  const TExchange answer = List("/empty/");
  EXPECT_EQ(answer.Body, "");
  EXPECT_NE(answer.Head.find("\r\nContent-Length: 0\r\n"), std::string::npos);
}

TEST_F(FileListTest, TheAddressOfTheSettingsInForce) {
  WritePublic("d/f.txt", "f");
  // As the address check replaces the settings while the server runs.
  auto changed = std::make_shared<THearthSettings>(*Server().Settings());
  changed->ServerIPAddress = "198.51.100.9";
  Server().ReplaceSettings(changed);
  EXPECT_EQ(List("/d/").Body, "http://198.51.100.9/d/f.txt\r\n");
}

struct BaseCase {
  std::string settings;
  std::string line;  // of /d/f.txt
};

class FileListBaseTest : public FileListTest, public ::testing::WithParamInterface<BaseCase> {};

TEST_P(FileListBaseTest, TheBaseURLFromTheSettings) {
  AddSettings(GetParam().settings);
  WritePublic("d/f.txt", "f");
  EXPECT_EQ(List("/d/").Body, GetParam().line + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Settings, FileListBaseTest,
    ::testing::Values(BaseCase{"", "http://localhost/d/f.txt"},
                      BaseCase{"Port\t80\r\nServerIPAddress\thost.example\r\n", "http://host.example/d/f.txt"},
                      BaseCase{"Port\t8081\r\n", "http://localhost:8081/d/f.txt"},
                      BaseCase{"UseFixedAddress\t1\r\nFixedAddress\thttp://fixed.example/\r\n",
                               "http://fixed.example/d/f.txt"},
                      BaseCase{"UseFixedAddress\t1\r\nFixedAddress\thttp://fixed.example\r\n",
                               "http://fixed.example/d/f.txt"},
                      BaseCase{"UseFixedAddress\t1\r\nFixedAddress\t\r\n", "/d/f.txt"},
                      BaseCase{"UseFixedAddress\t0\r\nFixedAddress\thttp://fixed.example/\r\n",
                               "http://localhost/d/f.txt"}));

struct LimitCase {
  int max;
  size_t lines;
};

class FileListLimitTest : public FileListTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(FileListLimitTest, AtMostOneLineMoreThanTheLimit) {
  AddSettings("MaxFilelist\t" + std::to_string(GetParam().max) + "\r\n");
  for (int i = 0; i < 10; ++i) WritePublic("ten/f" + std::to_string(i), "f");
  EXPECT_EQ(LinesOf(List("/ten/").Body).size(), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Limits, FileListLimitTest,
                         ::testing::Values(LimitCase{3, 4}, LimitCase{0, 1}, LimitCase{9, 10},
                                           LimitCase{10, 10}, LimitCase{1000, 10}));

}  // namespace
}  // namespace hearth::httpd_test

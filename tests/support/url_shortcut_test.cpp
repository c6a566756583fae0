/*
 * Pins how a URL is pulled out of shortcut text, first on in-memory strings and then through real
 * files in a scratch folder.
 */
#include "support/url_shortcut.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scratch_folder.h"

namespace hearth {
namespace {

using support_test::ScratchFolder;

std::string Lines(int filler, const std::string& last, const char* eol = "\r\n") {
  std::string text;
  for (int i = 0; i < filler; ++i) text += "Key" + std::to_string(i) + "=v" + eol;
  return text + last + eol;
}

// Byte 0x1A ends the text, while a lone CR stays in the value. A letter after \x1A must not be a
// hex digit, or the escape would absorb it.
TEST(UrlShortcut, FirstUrlLineOfTheFirstTen) {
  const struct {
    std::string text, url;
  } cases[] = {
      {"[InternetShortcut]\r\nURL=http://example.invalid/a\r\n", "http://example.invalid/a"},
      {"[InternetShortcut]\nURL=http://example.invalid/lf\n", "http://example.invalid/lf"},
      {"URL=no-line-end", "no-line-end"},
      {"URL=first\r\nURL=second\r\n", "first"},
      {"URL=\r\n", ""},
      {Lines(9, "URL=tenth"), "tenth"},
      {Lines(10, "URL=eleventh"), ""},
      {Lines(3, "URL=lf-only", "\n"), "lf-only"},
      {"url=x\r\n", ""},
      {"Url=x\r\n", ""},
      {" URL=x\r\n", ""},
      {"[InternetShortcut]\r\n\x1AURL=after-eof\r\n", ""},
      {"URL=cut\x1Aoff\r\n", "cut"},
      {"URL=lone\rcr\r\n", "lone\rcr"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlFromShortcutText(c.text), c.url) << c.text;
}

TEST(UrlShortcut, UrlCappedAt65535Bytes) {
  // The cap counts the value without its "URL=" prefix: 70000 bytes lose the last 4465.
  std::string url(70000, 'u');
  EXPECT_EQ(UrlFromShortcutText("URL=" + url + "\r\n"), url.substr(0, 65535));
}

TEST(UrlShortcut, ReadsTheFile) {
  ScratchFolder dir;
  dir.Write("site.url",
            "[InternetShortcut]\r\nURL=http://example.invalid/page?x=1\r\nIconIndex=0\r\n");
  // A folder bearing a shortcut's name gives the same empty result as a missing file.
  dir.MakeFolder("folder.url");
  EXPECT_EQ(ReadUrlShortcut(dir.Path("site.url")), "http://example.invalid/page?x=1");
  EXPECT_EQ(ReadUrlShortcut(dir.Path("missing.url")), "");
  EXPECT_EQ(ReadUrlShortcut(dir.Path("folder.url")), "");
}

}  // namespace
}  // namespace hearth

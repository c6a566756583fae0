#include "httpd/content_disposition.h"

#include <gtest/gtest.h>

#include <string>

namespace hearth {
namespace {

// The UTF-8 form comes first: a Shift_JIS `filename` may end in 0x5C before
// its closing quote, which a parser of RFC quoted strings reads as an escape.
TEST(ContentDisposition, Utf8FormFirstOnlyForNamesAboveAscii) {
  struct Case {
    std::string wire;
    std::string disk;
    std::string value;
  };
  // 写真アルバム.zip in Shift_JIS and in UTF-8.
  const std::string album_sjis = "\x8e\xca\x90^\x83\x41\x83\x8b\x83o\x83\x80.zip";
  const std::string album_utf8 =
      "\xe5\x86\x99\xe7\x9c\x9f\xe3\x82\xa2\xe3\x83\xab\xe3\x83\x90\xe3\x83\xa0.zip";
  const std::string album_ext = "%E5%86%99%E7%9C%9F%E3%82%A2%E3%83%AB%E3%83%90%E3%83%A0.zip";
  const Case cases[] = {
      {"report.pdf", "", "inline; filename=\"report.pdf\""},
      {"a'(b)*c.txt", "", "inline; filename=\"a'(b)*c.txt\""},
      {album_sjis, "", "inline; filename*=UTF-8''" + album_ext + "; filename=\"" + album_sjis + "\""},
      {album_sjis, album_utf8,
       "inline; filename*=UTF-8''" + album_ext + "; filename=\"" + album_sjis + "\""},
      // With UTF-8 names on the wire, `filename` holds the disk name too.
      {album_utf8, album_utf8,
       "inline; filename*=UTF-8''" + album_ext + "; filename=\"" + album_utf8 + "\""},
      // 一覧表: its last byte before the closing quote is 0x5C.
      {"\x88\xea\x97\x97\x95\x5c", "一覧表",
       "inline; filename*=UTF-8''%E4%B8%80%E8%A6%A7%E8%A1%A8; filename=\"\x88\xea\x97\x97\x95\x5c\""},
      // café.txt: Shift_JIS lacks é, so the wire carries the disk bytes,
      // which also read as half-width katakana; the disk name decides.
      {"caf\xc3\xa9 (1).txt", "caf\xc3\xa9 (1).txt",
       "inline; filename*=UTF-8''caf%C3%A9%20%281%29.txt; filename=\"caf\xc3\xa9 (1).txt\""},
      // A disk name that is no UTF-8 has no UTF-8 form to give.
      {"\xff\xfe.bin", "\xff\xfe.bin", "inline; filename=\"\xff\xfe.bin\""},
      // Quotes and control bytes stay out of both forms.
      {album_sjis + "\"\r\n", album_utf8 + "\"\r\n",
       "inline; filename*=UTF-8''" + album_ext + "; filename=\"" + album_sjis + "\""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatContentDisposition(c.wire, c.disk), c.value);
}

TEST(ContentDisposition, ExtValueKeepsOnlyAttrChars) {
  EXPECT_EQ(EncodeExtValue("aZ09!#$&+-.^_`|~"), "aZ09!#$&+-.^_`|~");
  EXPECT_EQ(EncodeExtValue(" \"%'()*,/:;<=>?@[\\]{}"),
            "%20%22%25%27%28%29%2A%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%7B%7D");
}

}  // namespace
}  // namespace hearth

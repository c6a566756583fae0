#include "httpd/form_names.h"

#include <gtest/gtest.h>

#include <string>

namespace hearth {
namespace {

TEST(FormNames, ReferencesDecodedAndTheRestReadAsAClientName) {
  struct Case {
    std::string sent;
    std::string disk;
  };
  const Case cases[] = {
      {"caf&#233;_&#128512;.txt", "café_😀.txt"},
      {"&#54620;&#44397;&#50612;.txt", "한국어.txt"},
      {"&#x1F600;&#XE9;", "😀é"},
      // 報告書.txt and 予定表&#233; in Shift_JIS.
      {"\x95\xf1\x8d\x90\x8f\x91.txt", "報告書.txt"},
      {"\x97\x5c\x92\xe8\x95\x5c&#233;", "予定表é"},
      // UTF-8 from a client that sends it stays UTF-8.
      {"中身.txt", "中身.txt"},
      // What is no usable reference stays as it is.
      {"a&#;b&#x;c&#65d&#0;&#55296;&#1114112;&amp;", "a&#;b&#x;c&#65d&#0;&#55296;&#1114112;&amp;"},
      {"&#12345678;", "&#12345678;"},
      {"&#47;..&#47;x", "/../x"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormNameToDiskName(c.sent), c.disk) << c.sent;
}

}  // namespace
}  // namespace hearth

/*
 * Checks the pieces of the configuration form in both directions: the HTML written for a value,
 * and the value read back from what the browser sends. Readers get the current setting and return
 * it when a field is absent or unusable, except for checkboxes. Paths are converted between UTF-8
 * on disk and Shift_JIS on the page.
 */
#include "httpd/config_form.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace hearth {
namespace {

TEST(ConfigFormTest, FieldsByteForByte) {
  EXPECT_EQ(FormTextField("L", "authrealm", "my \"big\" <server> & co"),
            "      L<BR><INPUT type=\"text\" name=\"authrealm\" value=\"my &quot;big&quot; "
            "&lt;server&gt; &amp; co\" size=\"100\"><BR>\r\n");
  // The number is printed as unsigned 32-bit, so -1 appears as 2^32 - 1.
  EXPECT_EQ(
      FormNumberField("L", "port", -1),
      "      L<BR><INPUT type=\"text\" name=\"port\" value=\"4294967295\" size=\"100\"><BR>\r\n");
  EXPECT_EQ(FormCheckbox("L", "usechat", true),
            "      <INPUT type=\"checkbox\" name=\"usechat\" checked value=\"true\" "
            "size=\"100\">L<BR>\r\n");
  EXPECT_EQ(
      FormCheckbox("L", "usechat", false),
      "      <INPUT type=\"checkbox\" name=\"usechat\"  value=\"true\" size=\"100\">L<BR>\r\n");
  EXPECT_EQ(FormTextArea("L", "inserthtml", "<B>a&nbsp;b</B>"),
            "      L<BR><TEXTAREA name=\"inserthtml\" size=\"100\">&lt;B&gt;a&amp;nbsp;b&lt;/B&gt;"
            "</TEXTAREA><BR>\r\n");
  // There is one label more than there are values; options stop at the shorter list, so "c" is
  // left out.
  const std::array<std::string_view, 3> labels = {"a", "b", "c"};
  const std::array<std::string_view, 2> values = {"0", "1"};
  EXPECT_EQ(
      FormSelect("", "pos", labels, values, 1),
      "<SELECT name=\"pos\"><OPTION value=\"0\" >a<OPTION value=\"1\" selected>b</SELECT><BR>\r\n");
  // Index 5 lies past the options, so none is marked as selected.
  EXPECT_EQ(
      FormSelect("C", "pos", labels, values, 5),
      "C<BR><SELECT name=\"pos\"><OPTION value=\"0\" >a<OPTION value=\"1\" >b</SELECT><BR>\r\n");
}

TEST(ConfigFormTest, ReadersTakeWhatWasSentOrKeepTheCurrentValue) {
  TOakHeaders f;
  // Field names are matched without regard to case: this one is read below as "authrealm".
  f.Add("AuthRealm", "my+server%21");
  f.Add("maxfilelist", "abc");
  f.Add("port", "8080");
  f.Add("usechat", "TRUE");
  f.Add("usefuncfind", "on");
  EXPECT_EQ(ReadTextField(f, "authrealm", "old"), "my server!");
  // An absent field keeps its value as it is, "+" and "%" included.
  EXPECT_EQ(ReadTextField(f, "inserthtml", "a+b%20"), "a+b%20");
  EXPECT_EQ(ReadNumberField(f, "maxfilelist", 7), 7);
  EXPECT_EQ(ReadNumberField(f, "port", 80), 8080);
  EXPECT_EQ(ReadNumberField(f, "maxconnections", 3), 3);
  EXPECT_TRUE(ReadCheckbox(f, "usechat"));
  EXPECT_FALSE(ReadCheckbox(f, "usefuncfind"));
  // Browsers send nothing for an unticked box, so absence has to mean false and not the old value.
  EXPECT_FALSE(ReadCheckbox(f, "usefuncfilelist"));
}

TEST(ConfigFormTest, PostSizeIsThe32BitProduct) {
  struct Case {
    int32_t megabytes;
    int64_t bytes;
  };
  // The product wraps as a signed 32-bit number: 2048 * 1048576 is 2^31 and becomes -2^31, while
  // 4097 gives 2^32 + 1048576 and leaves 1048576.
  const Case cases[] = {{10, 10485760}, {1, 1048576},   {2047, 2146435072}, {2048, -2147483648LL},
                        {0, 0},         {-1, -1048576}, {4097, 1048576},    {2147483647, -1048576}};
  for (const Case& c : cases) EXPECT_EQ(PostSizeFromMegabytes(c.megabytes), c.bytes) << c.megabytes;
}

TEST(ConfigFormTest, PathsBetweenDiskAndPage) {
  // フォルダ in UTF-8 and in Shift_JIS.
  const std::string utf8 = "/srv/my share/\xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab\xe3\x83\x80/";
  const std::string sjis = "/srv/my share/\x83t\x83H\x83\x8b\x83_/";
  EXPECT_EQ(PathToPage(utf8), sjis);
  EXPECT_EQ(PageToPath(sjis), utf8);
  // é has no Shift_JIS form: the page shows a reference, the browser sends it
  // back as one.
  EXPECT_EQ(PathToPage("/srv/caf\xc3\xa9/"), "/srv/caf&#233;/");
  EXPECT_EQ(PageToPath("/srv/caf&#233;/"), "/srv/caf\xc3\xa9/");
  EXPECT_EQ(PathToPage("/srv/a&b\"/"), "/srv/a&amp;b&quot;/");
  // A reference without digits or with the value 0 names no usable character, so it stays as text.
  EXPECT_EQ(PageToPath("/srv/a&b/&#;/&#0;"), "/srv/a&b/&#;/&#0;");
}

}  // namespace
}  // namespace hearth

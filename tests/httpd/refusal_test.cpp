/*
 * Runs a table of status codes and refusal reasons through BuildModernStatusPage and searches each
 * page, converted to UTF-8, for its title, a piece of its text and its link back.
 */
#include "httpd/refusal.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text_codec.h"
#include "tree/hearth_settings.h"

namespace hearth {
namespace {

// The status pages of ModernPages: the code in the title, the reason in
// Japanese (valid Shift_JIS), and the way back.
TEST(ModernStatusPageTest, TitleTextAndLinkBack) {
  struct Case {
    int code;
    TRefusalReason why;
    const char* title;  // UTF-8
    const char* text;   // a piece of the text, UTF-8
    const char* back;
  };
  THearthSettings s;
  // 3145733 bytes, five past three mebibytes: the kBodyTooLarge row expects a plain "3MB", so the
  // odd bytes must not show.
  s.MaxPostSize = 3 * 1048576 + 5;
  for (const Case& c : {
           // With kNone the code alone picks the wording; the 500 rows differ by reason while the
           // number stays. 401 and 404 link to the root, the others to the current folder.
           Case{401, TRefusalReason::kNone, "401 ログインが必要です",
                "ユーザー名とパスワードが必要です", "<A href=\"/\">トップに戻る</A>"},
           Case{404, TRefusalReason::kNone, "404 見つかりません", "見つかりませんでした",
                "<A href=\"/\">トップに戻る</A>"},
           Case{500, TRefusalReason::kNone, "500 処理できませんでした", "問題が起きた",
                "<A href=\"./\">フォルダに戻る</A>"},
           Case{413, TRefusalReason::kNone, "413 受け付けられませんでした",
                "受け付けられませんでした", "<A href=\"./\">フォルダに戻る</A>"},
           Case{500, TRefusalReason::kBodyTooLarge, "500 アップロードできませんでした",
                "一度に送れるのはおおよそ3MBまでです。", "<A href=\"./\">フォルダに戻る</A>"},
           Case{500, TRefusalReason::kTempFile, "500 アップロードできませんでした",
                "一時フォルダに書き込めない", "<A href=\"./\">フォルダに戻る</A>"},
           Case{500, TRefusalReason::kBadName, "500 アップロードできませんでした", "名前を変えて",
                "<A href=\"./\">フォルダに戻る</A>"},
           Case{500, TRefusalReason::kTooManyParts, "500 受け付けられませんでした",
                "部分が多すぎる", "<A href=\"./\">フォルダに戻る</A>"},
       }) {
    const std::string page = BuildModernStatusPage(s, c.code, c.why);
    const TextConversion utf8 = SjisToUtf8(page);
    // A lossy conversion ends the whole test here, since searching damaged text would only give
    // misleading failures.
    ASSERT_TRUE(utf8.lossless) << c.code;
    // Both tags are part of the search, so the title must match whole, with nothing before or
    // after it.
    EXPECT_NE(utf8.text.find(std::string("<TITLE>") + c.title + "</TITLE>"), std::string::npos)
        << utf8.text;
    EXPECT_NE(utf8.text.find(c.text), std::string::npos) << utf8.text;
    EXPECT_NE(utf8.text.find(c.back), std::string::npos) << utf8.text;
  }
}

}  // namespace
}  // namespace hearth

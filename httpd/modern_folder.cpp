/*
 * Builds the HTML block of search box, upload form and configuration link as one string of
 * Shift_JIS bytes. The flags in TModernFolderParts choose the pieces independently, and the
 * settings supply only MaxPostSize. The upload form works as plain HTML; its data attributes carry
 * the size limit and the messages for the script.
 */
#include "httpd/modern_folder.h"

#include <cstdint>
#include <string_view>

namespace hearth {
namespace {

// Shift_JIS texts of the block; the script shows those it needs from the
// upload area's data attributes, so it holds no text of its own.
// clang-format off
// 検索
constexpr std::string_view kTextSearch = "\x8c\x9f\x8d\xf5";
// ファイル名の一部
constexpr std::string_view kTextKeyword =
    "\x83t\x83@\x83" "C\x83\x8b\x96\xbc\x82\xcc\x88\xea\x95\x94";
// アップロード
constexpr std::string_view kTextUpload = "\x83" "A\x83" "b\x83v\x83\x8d\x81[\x83h";
// ファイルをここにドロップできます。いくつでも一度に送れます(1つにつき、おおよそ
constexpr std::string_view kTextDropHead =
    "\x83t\x83@\x83" "C\x83\x8b\x82\xf0\x82\xb1\x82\xb1\x82\xc9\x83h\x83\x8d\x83" "b\x83v\x82"
    "\xc5\x82\xab\x82\xdc\x82\xb7\x81" "B\x82\xa2\x82\xad\x82\xc2\x82\xc5\x82\xe0\x88\xea\x93"
    "x\x82\xc9\x91\x97\x82\xea\x82\xdc\x82\xb7(1\x82\xc2\x82\xc9\x82\xc2\x82\xab\x81" "A\x82"
    "\xa8\x82\xa8\x82\xe6\x82\xbb";
// 大きすぎるので送りません(おおよそ
constexpr std::string_view kTextTooLargeHead =
    "\x91\xe5\x82\xab\x82\xb7\x82\xac\x82\xe9\x82\xcc\x82\xc5\x91\x97\x82\xe8\x82\xdc\x82\xb9"
    "\x82\xf1(\x82\xa8\x82\xa8\x82\xe6\x82\xbb";
// 送信中
constexpr std::string_view kTextSending = "\x91\x97\x90M\x92\x86";
// 完了
constexpr std::string_view kTextDone = "\x8a\xae\x97\xb9";
// 失敗しました
constexpr std::string_view kTextFailed = "\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd";
// 一覧を更新
constexpr std::string_view kTextRefresh = "\x88\xea\x97\x97\x82\xf0\x8dX\x90V";
// 設定ページ
constexpr std::string_view kTextConfig = "\x90\xdd\x92\xe8\x83y\x81[\x83W";
// MBまで)
constexpr std::string_view kTextUpToMb = "MB\x82\xdc\x82\xc5)";
// clang-format on

constexpr int64_t kBytesPerMebibyte = 1048576;

}  // namespace

std::string ModernFolderBlock(const THearthSettings& settings, const TModernFolderParts& parts) {
  std::string block;
  // With no piece to show the result is empty, so the page gets no empty DIV.
  if (!parts.search_on && !parts.upload_allowed && !parts.config_link) return block;
  // Whole mebibytes, rounded down: 10485760 gives "10" and 1572864 gives "1". Only the visible
  // texts use it.
  const std::string mb = std::to_string(settings.MaxPostSize / kBytesPerMebibyte);
  block += "      <DIV class=\"clmodern\">\r\n";
  if (parts.search_on) {
    block += "      <FORM class=\"clsearchbox\" method=\"get\" action=\"./\">";
    // A GET form replaces the query of its action with its fields, so func has to travel as a
    // hidden input. The upload form is a POST and can keep func in its action.
    block += "<INPUT type=\"hidden\" name=\"func\" value=\"findresult\">";
    block += "<INPUT type=\"search\" name=\"keyword\" placeholder=\"";
    // The texts go into quoted attributes unescaped. That holds while they contain no quote or
    // ampersand; the second byte of a Shift_JIS character is 0x40 or above, so it can't be
    // mistaken for either.
    block += kTextKeyword;
    block += "\"><INPUT type=\"submit\" value=\"";
    block += kTextSearch;
    block += "\"></FORM>\r\n";
  }
  if (parts.upload_allowed) {
    block += "      <FORM class=\"cluploadarea\" method=\"post\" enctype=\"multipart/form-data\"";
    block += " action=\"./?func=upload\" data-maxpost=\"";
    // The exact byte count, unlike the rounded figure in the messages.
    block += std::to_string(settings.MaxPostSize);
    block += "\" data-drop=\"";
    // The head text opens a parenthesis that kTextUpToMb closes, so the three pieces belong
    // together in this order.
    block.append(kTextDropHead).append(mb).append(kTextUpToMb);
    block += "\" data-toolarge=\"";
    block.append(kTextTooLargeHead).append(mb).append(kTextUpToMb);
    block += "\" data-sending=\"";
    block += kTextSending;
    block += "\" data-done=\"";
    block += kTextDone;
    block += "\" data-failed=\"";
    block += kTextFailed;
    block += "\" data-refresh=\"";
    block += kTextRefresh;
    block += "\">";
    block += "<INPUT type=\"file\" name=\"filedata\"><INPUT type=\"submit\" value=\"";
    block += kTextUpload;
    block += "\"></FORM>\r\n";
  }
  if (parts.config_link) {
    // Starts at the root, so it is the same link from a folder at any depth, while the two forms
    // post to the current folder through "./".
    block += "      <DIV class=\"cllinkconfig\"><A href=\"/?func=config\">";
    block += kTextConfig;
    block += "</A></DIV>\r\n";
  }
  block += "      </DIV>\r\n";
  return block;
}

}  // namespace hearth

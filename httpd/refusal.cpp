#include "httpd/refusal.h"

#include <cstdint>
#include <string>

#include "httpd/page_frame.h"
#include "httpd/request_context.h"
#include "support/access_log.h"

namespace hearth {
namespace {

// Shift_JIS texts of the debug lines and the status pages.
// clang-format off
// 本文を受け取りません
constexpr std::string_view kLogBodyHead =
    "\x96{\x95\xb6\x82\xf0\x8e\xf3\x82\xaf\x8e\xe6\x82\xe8\x82\xdc\x82\xb9\x82\xf1";
// 発言を書き込みません
constexpr std::string_view kLogChatHead =
    "\x94\xad\x8c\xbe\x82\xf0\x8f\x91\x82\xab\x8d\x9e\x82\xdd\x82\xdc\x82\xb9\x82\xf1";
// 大きすぎる本文
constexpr std::string_view kLogTooLarge = "\x91\xe5\x82\xab\x82\xb7\x82\xac\x82\xe9\x96{\x95\xb6";
// 長すぎるフォーム
constexpr std::string_view kLogFormTooLarge =
    "\x92\xb7\x82\xb7\x82\xac\x82\xe9\x83t\x83H\x81[\x83\x80";
// 長さが数ではありません
constexpr std::string_view kLogBadLength =
    "\x92\xb7\x82\xb3\x82\xaa\x90\x94\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1";
// 部分が多すぎます
constexpr std::string_view kLogTooManyParts =
    "\x95\x94\x95\xaa\x82\xaa\x91\xbd\x82\xb7\x82\xac\x82\xdc\x82\xb7";
// 一時ファイルを作れません
constexpr std::string_view kLogTempFile =
    "\x88\xea\x8e\x9e\x83t\x83@\x83" "C\x83\x8b\x82\xf0\x8d\xec\x82\xea\x82\xdc\x82\xb9\x82"
    "\xf1";
// 一時ファイルに書き込めません
constexpr std::string_view kLogPartWrite =
    "\x88\xea\x8e\x9e\x83t\x83@\x83" "C\x83\x8b\x82\xc9\x8f\x91\x82\xab\x8d\x9e\x82\xdf\x82"
    "\xdc\x82\xb9\x82\xf1";
// 途中で切れた本文
constexpr std::string_view kLogPartCut =
    "\x93r\x92\x86\x82\xc5\x90\xd8\x82\xea\x82\xbd\x96{\x95\xb6";
// 長すぎる発言
constexpr std::string_view kLogChatTooLong = "\x92\xb7\x82\xb7\x82\xac\x82\xe9\x94\xad\x8c\xbe";
// 他のサイトからの発言
constexpr std::string_view kLogChatCrossSite =
    "\x91\xbc\x82\xcc\x83T\x83" "C\x83g\x82\xa9\x82\xe7\x82\xcc\x94\xad\x8c\xbe";
// 途中で切れた本文
constexpr std::string_view kLogChatBodyCut =
    "\x93r\x92\x86\x82\xc5\x90\xd8\x82\xea\x82\xbd\x96{\x95\xb6";
// 掲示板が開けません
constexpr std::string_view kLogChatCantOpen =
    "\x8c" "f\x8e\xa6\x94\xc2\x82\xaa\x8aJ\x82\xaf\x82\xdc\x82\xb9\x82\xf1";
// 掲示板に書き込めません
constexpr std::string_view kLogChatCantWrite =
    "\x8c" "f\x8e\xa6\x94\xc2\x82\xc9\x8f\x91\x82\xab\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1";
// ファイルが大きすぎるので、アップロードできませんでした。一度に送れるのはおおよそ
constexpr std::string_view kPageTooLarge =
    "\x83t\x83@\x83" "C\x83\x8b\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac\x82\xe9\x82\xcc\x82"
    "\xc5\x81" "A\x83" "A\x83" "b\x83v\x83\x8d\x81[\x83h\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82"
    "\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B\x88\xea\x93x\x82\xc9\x91\x97\x82\xea\x82\xe9\x82"
    "\xcc\x82\xcd\x82\xa8\x82\xa8\x82\xe6\x82\xbb";
// MBまでです。
constexpr std::string_view kPageUpToMb = "MB\x82\xdc\x82\xc5\x82\xc5\x82\xb7\x81" "B";
// 送られた内容が長すぎるので、受け付けられませんでした。
constexpr std::string_view kPageFormTooLarge =
    "\x91\x97\x82\xe7\x82\xea\x82\xbd\x93\xe0\x97" "e\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xe9"
    "\x82\xcc\x82\xc5\x81" "A\x8e\xf3\x82\xaf\x95t\x82\xaf\x82\xe7\x82\xea\x82\xdc\x82\xb9"
    "\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B";
// 送られた長さ(Content-Length)が数ではないので、受け付けられませんでした。
constexpr std::string_view kPageBadLength =
    "\x91\x97\x82\xe7\x82\xea\x82\xbd\x92\xb7\x82\xb3(Content-Length)\x82\xaa\x90\x94\x82\xc5"
    "\x82\xcd\x82\xc8\x82\xa2\x82\xcc\x82\xc5\x81" "A\x8e\xf3\x82\xaf\x95t\x82\xaf\x82\xe7"
    "\x82\xea\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B";
// 一度に送られた部分が多すぎるので、受け付けられませんでした。
constexpr std::string_view kPageTooManyParts =
    "\x88\xea\x93x\x82\xc9\x91\x97\x82\xe7\x82\xea\x82\xbd\x95\x94\x95\xaa\x82\xaa\x91\xbd"
    "\x82\xb7\x82\xac\x82\xe9\x82\xcc\x82\xc5\x81" "A\x8e\xf3\x82\xaf\x95t\x82\xaf\x82\xe7"
    "\x82\xea\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B";
// サーバーの一時フォルダに書き込めない(ディスクがいっぱいなど)ので、アップロードできませんでした。
constexpr std::string_view kPageTempFile =
    "\x83T\x81[\x83o\x81[\x82\xcc\x88\xea\x8e\x9e\x83t\x83H\x83\x8b\x83_\x82\xc9\x8f\x91\x82"
    "\xab\x8d\x9e\x82\xdf\x82\xc8\x82\xa2(\x83" "f\x83" "B\x83X\x83N\x82\xaa\x82\xa2\x82\xc1"
    "\x82\xcf\x82\xa2\x82\xc8\x82\xc7)\x82\xcc\x82\xc5\x81" "A\x83" "A\x83" "b\x83v\x83\x8d"
    "\x81[\x83h\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B";
// サーバーのディスクに書き込めなかった(いっぱいなど)ので、アップロードできませんでした。
constexpr std::string_view kPagePartWrite =
    "\x83T\x81[\x83o\x81[\x82\xcc\x83" "f\x83" "B\x83X\x83N\x82\xc9\x8f\x91\x82\xab\x8d\x9e"
    "\x82\xdf\x82\xc8\x82\xa9\x82\xc1\x82\xbd(\x82\xa2\x82\xc1\x82\xcf\x82\xa2\x82\xc8\x82"
    "\xc7)\x82\xcc\x82\xc5\x81" "A\x83" "A\x83" "b\x83v\x83\x8d\x81[\x83h\x82\xc5\x82\xab\x82"
    "\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B";
// このファイル名では保存できないので、アップロードできませんでした。名前を変えてもう一度送ってください。
constexpr std::string_view kPageBadName =
    "\x82\xb1\x82\xcc\x83t\x83@\x83" "C\x83\x8b\x96\xbc\x82\xc5\x82\xcd\x95\xdb\x91\xb6\x82"
    "\xc5\x82\xab\x82\xc8\x82\xa2\x82\xcc\x82\xc5\x81" "A\x83" "A\x83" "b\x83v\x83\x8d\x81["
    "\x83h\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B\x96\xbc"
    "\x91O\x82\xf0\x95\xcf\x82\xa6\x82\xc4\x82\xe0\x82\xa4\x88\xea\x93x\x91\x97\x82\xc1\x82"
    "\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81" "B";
// ファイルが途中までしか届かなかったので、保存しませんでした。もう一度送ってください。
constexpr std::string_view kPageCutShort =
    "\x83t\x83@\x83" "C\x83\x8b\x82\xaa\x93r\x92\x86\x82\xdc\x82\xc5\x82\xb5\x82\xa9\x93\xcd"
    "\x82\xa9\x82\xc8\x82\xa9\x82\xc1\x82\xbd\x82\xcc\x82\xc5\x81" "A\x95\xdb\x91\xb6\x82\xb5"
    "\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B\x82\xe0\x82\xa4\x88\xea\x93x"
    "\x91\x97\x82\xc1\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81" "B";
// ファイルをフォルダに保存できませんでした。同じ名前のフォルダがあるか、ディスクがいっぱいかもしれません。
constexpr std::string_view kPageStoreFailed =
    "\x83t\x83@\x83" "C\x83\x8b\x82\xf0\x83t\x83H\x83\x8b\x83_\x82\xc9\x95\xdb\x91\xb6\x82"
    "\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B\x93\xaf\x82\xb6\x96"
    "\xbc\x91O\x82\xcc\x83t\x83H\x83\x8b\x83_\x82\xaa\x82\xa0\x82\xe9\x82\xa9\x81" "A\x83" "f"
    "\x83" "B\x83X\x83N\x82\xaa\x82\xa2\x82\xc1\x82\xcf\x82\xa2\x82\xa9\x82\xe0\x82\xb5\x82"
    "\xea\x82\xdc\x82\xb9\x82\xf1\x81" "B";
// 送られた内容にファイルがありませんでした。
constexpr std::string_view kPageNoFileField =
    "\x91\x97\x82\xe7\x82\xea\x82\xbd\x93\xe0\x97" "e\x82\xc9\x83t\x83@\x83" "C\x83\x8b\x82"
    "\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B";
// このページを見るには、ユーザー名とパスワードが必要です。正しいユーザー名とパスワードでもう一度開いてください。
constexpr std::string_view kPageUnauthorized =
    "\x82\xb1\x82\xcc\x83y\x81[\x83W\x82\xf0\x8c\xa9\x82\xe9\x82\xc9\x82\xcd\x81" "A\x83\x86"
    "\x81[\x83U\x81[\x96\xbc\x82\xc6\x83p\x83X\x83\x8f\x81[\x83h\x82\xaa\x95K\x97v\x82\xc5"
    "\x82\xb7\x81" "B\x90\xb3\x82\xb5\x82\xa2\x83\x86\x81[\x83U\x81[\x96\xbc\x82\xc6\x83p\x83"
    "X\x83\x8f\x81[\x83h\x82\xc5\x82\xe0\x82\xa4\x88\xea\x93x\x8aJ\x82\xa2\x82\xc4\x82\xad"
    "\x82\xbe\x82\xb3\x82\xa2\x81" "B";
// お探しのページやファイルは見つかりませんでした。アドレスを確かめてください。
constexpr std::string_view kPageNotFound =
    "\x82\xa8\x92T\x82\xb5\x82\xcc\x83y\x81[\x83W\x82\xe2\x83t\x83@\x83" "C\x83\x8b\x82\xcd"
    "\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B"
    "\x83" "A\x83h\x83\x8c\x83X\x82\xf0\x8am\x82\xa9\x82\xdf\x82\xc4\x82\xad\x82\xbe\x82\xb3"
    "\x82\xa2\x81" "B";
// サーバーで問題が起きたので、処理できませんでした。
constexpr std::string_view kPageServerError =
    "\x83T\x81[\x83o\x81[\x82\xc5\x96\xe2\x91\xe8\x82\xaa\x8bN\x82\xab\x82\xbd\x82\xcc\x82"
    "\xc5\x81" "A\x8f\x88\x97\x9d\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82"
    "\xbd\x81" "B";
// このリクエストは受け付けられませんでした。
constexpr std::string_view kPageRefused =
    "\x82\xb1\x82\xcc\x83\x8a\x83N\x83G\x83X\x83g\x82\xcd\x8e\xf3\x82\xaf\x95t\x82\xaf\x82"
    "\xe7\x82\xea\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B";
// ログインが必要です
constexpr std::string_view kTitleUnauthorized =
    "\x83\x8d\x83O\x83" "C\x83\x93\x82\xaa\x95K\x97v\x82\xc5\x82\xb7";
// 見つかりません
constexpr std::string_view kTitleNotFound =
    "\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1";
// アップロードできませんでした
constexpr std::string_view kTitleUpload =
    "\x83" "A\x83" "b\x83v\x83\x8d\x81[\x83h\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5"
    "\x82\xb5\x82\xbd";
// 受け付けられませんでした
constexpr std::string_view kTitleRefused =
    "\x8e\xf3\x82\xaf\x95t\x82\xaf\x82\xe7\x82\xea\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5"
    "\x82\xbd";
// 処理できませんでした
constexpr std::string_view kTitleServerError =
    "\x8f\x88\x97\x9d\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd";
// フォルダに戻る
constexpr std::string_view kBackToFolder = "\x83t\x83H\x83\x8b\x83_\x82\xc9\x96\xdf\x82\xe9";
// トップに戻る
constexpr std::string_view kBackToTop = "\x83g\x83" "b\x83v\x82\xc9\x96\xdf\x82\xe9";

// アップロードはフォームから送ってください。
constexpr std::string_view kPageNotPost =
    "\x83" "A\x83" "b\x83v\x83\x8d\x81[\x83h\x82\xcd\x83t\x83H\x81[\x83\x80\x82\xa9\x82\xe7"
    "\x91\x97\x82\xc1\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81" "B";
// clang-format on

constexpr int kUnauthorized = 401;
constexpr int kNotFound = 404;
constexpr int kServerError = 500;
constexpr int64_t kBytesPerMebibyte = 1048576;

std::string_view BodyLogReason(TRefusalReason why) {
  switch (why) {
    case TRefusalReason::kBodyTooLarge:
      return kLogTooLarge;
    case TRefusalReason::kFormTooLarge:
      return kLogFormTooLarge;
    case TRefusalReason::kBadLength:
      return kLogBadLength;
    case TRefusalReason::kTooManyParts:
      return kLogTooManyParts;
    case TRefusalReason::kTempFile:
      return kLogTempFile;
    case TRefusalReason::kPartWrite:
      return kLogPartWrite;
    case TRefusalReason::kPartCut:
      return kLogPartCut;
    default:
      return {};
  }
}

std::string_view ChatLogReason(TChatRefusal why) {
  switch (why) {
    case TChatRefusal::kTooLong:
      return kLogChatTooLong;
    case TChatRefusal::kCrossSite:
      return kLogChatCrossSite;
    case TChatRefusal::kBodyCut:
      return kLogChatBodyCut;
    case TChatRefusal::kCantOpen:
      return kLogChatCantOpen;
    case TChatRefusal::kCantWrite:
      return kLogChatCantWrite;
  }
  return {};
}

// What the visitor is told, and the title above it.
struct TStatusText {
  std::string_view title;
  std::string text;
  bool back_to_folder = true;  // else back to TOP
};

TStatusText RefusalText(const THearthSettings& settings, TRefusalReason why) {
  switch (why) {
    case TRefusalReason::kBodyTooLarge: {
      std::string text(kPageTooLarge);
      text += std::to_string(settings.MaxPostSize / kBytesPerMebibyte);
      text += kPageUpToMb;
      return {kTitleUpload, text};
    }
    case TRefusalReason::kFormTooLarge:
      return {kTitleRefused, std::string(kPageFormTooLarge)};
    case TRefusalReason::kBadLength:
      return {kTitleRefused, std::string(kPageBadLength)};
    case TRefusalReason::kTooManyParts:
      return {kTitleRefused, std::string(kPageTooManyParts)};
    case TRefusalReason::kTempFile:
      return {kTitleUpload, std::string(kPageTempFile)};
    case TRefusalReason::kPartWrite:
      return {kTitleUpload, std::string(kPagePartWrite)};
    case TRefusalReason::kPartCut:
    case TRefusalReason::kCutShort:
      return {kTitleUpload, std::string(kPageCutShort)};
    case TRefusalReason::kBadName:
      return {kTitleUpload, std::string(kPageBadName)};
    case TRefusalReason::kStoreFailed:
      return {kTitleUpload, std::string(kPageStoreFailed)};
    case TRefusalReason::kNoFileField:
      return {kTitleUpload, std::string(kPageNoFileField)};
    case TRefusalReason::kNotPost:
      return {kTitleUpload, std::string(kPageNotPost)};
    case TRefusalReason::kNone:
      break;
  }
  return {};
}

TStatusText CodeText(int code) {
  switch (code) {
    case kUnauthorized:
      return {kTitleUnauthorized, std::string(kPageUnauthorized), false};
    case kNotFound:
      return {kTitleNotFound, std::string(kPageNotFound), false};
    case kServerError:
      return {kTitleServerError, std::string(kPageServerError), true};
    default:
      return {kTitleRefused, std::string(kPageRefused), true};
  }
}

}  // namespace

void RefuseBody(RequestContext& rc, TRefusalReason why, std::string_view detail) {
  rc.Refusal = why;
  std::string text(kLogBodyHead);
  text.append("(").append(BodyLogReason(why)).append(")");
  if (!detail.empty()) text.append(": ").append(detail);
  rc.Log.LogEvent(kLogDebug, {text});
}

void LogChatRefusal(RequestContext& rc, TChatRefusal why) {
  std::string text(kLogChatHead);
  text.append("(").append(ChatLogReason(why)).append(")");
  rc.Log.LogEvent(kLogDebug, {text});
}

std::string BuildModernStatusPage(const THearthSettings& settings, int code, TRefusalReason why) {
  TStatusText status = why == TRefusalReason::kNone ? CodeText(code) : RefusalText(settings, why);
  // The code stays in the title, so the page says what the status line says.
  std::string title = std::to_string(code);
  title += ' ';
  title += status.title;
  std::string page = "  <P class=\"clrefusal\">";
  page += status.text;
  page += "</P>\r\n  <DIV class=\"clback\"><A href=\"";
  page += status.back_to_folder ? "./" : "/";
  page += "\">";
  page += status.back_to_folder ? kBackToFolder : kBackToTop;
  page += "</A></DIV>";
  WrapPage(settings, page, title, false, nullptr);
  return page;
}

}  // namespace hearth

// Upload: the form of a folder and the storing of the file it sends. The
// part file the body was received into is moved, never copied through
// memory, under a free name, by a move that never replaces a file.
#include "httpd/upload_page.h"

#include <string>
#include <string_view>

#include "httpd/form_names.h"
#include "httpd/page_frame.h"
#include "httpd/page_handlers.h"
#include "httpd/page_names.h"
#include "httpd/part_disposition.h"
#include "httpd/refusal.h"
#include "httpd/response.h"
#include "httpd/upload_name.h"
#include "platform/entry_presence.h"
#include "platform/file_info.h"
#include "platform/file_stream.h"
#include "support/access_log.h"
#include "support/path_utils.h"

namespace hearth {
namespace {

// Shift_JIS texts of the page.
// アップロードフォーム
constexpr std::string_view kTextTitle =
    "\x83\x41\x83\x62\x83v\x83\x8d\x81[\x83h\x83t\x83H\x81[\x83\x80";
// "      アップロード完了&nbsp;[&nbsp;"
constexpr std::string_view kTextDoneHead =
    "      \x83\x41\x83\x62\x83v\x83\x8d\x81[\x83h\x8a\xae\x97\xb9&nbsp;[&nbsp;";
// "<BR>にファイルをアップロードできます。"
constexpr std::string_view kTextCanUpload =
    "<BR>\x82\xc9\x83t\x83@\x83\x43\x83\x8b\x82\xf0\x83\x41\x83\x62\x83v\x83\x8d\x81[\x83h\x82"
    "\xc5\x82\xab\x82\xdc\x82\xb7\x81\x42\r\n";
// "      (おおよそ"
constexpr std::string_view kTextAbout = "      (\x82\xa8\x82\xa8\x82\xe6\x82\xbb";
// "MBまで)"
constexpr std::string_view kTextUpToMb = "MB\x82\xdc\x82\xc5)\r\n";
constexpr std::string_view kTextDoneTail = "&nbsp;]<BR><BR>\r\n";
constexpr std::string_view kTextPageHead =
    "  <DIV class=\"clfindform\">\r\n  <BLOCKQUOTE>\r\n    <P>\r\n";
// The form and the way back; "アップロード" and "戻る" in Shift_JIS.
constexpr std::string_view kTextFormHead =
    "    </P>\r\n"
    "    <FORM method=\"post\" enctype=\"multipart/form-data\" action=\"./?func=upload\">\r\n"
    "      <INPUT type=\"file\" name=\"filedata\" accesskey=\"f\" tabindex=\"0\">\r\n"
    "      <INPUT type=\"submit\" value=\"\x83\x41\x83\x62\x83v\x83\x8d\x81[\x83h\" accesskey="
    "\"s\" tabindex=\"1\">\r\n"
    "    </FORM>\r\n"
    "  <DIV class=\"clback\"><A href=\"./\">\x96\xdf\x82\xe9</A></DIV>\r\n"
    "  </BLOCKQUOTE>\r\n"
    "  </DIV>\r\n";

// The head of the debug line of an upload that stored nothing, and its
// reasons.
// アップロードを保存しません
constexpr std::string_view kTextNotStored =
    "\x83\x41\x83\x62\x83v\x83\x8d\x81[\x83h\x82\xf0\x95\xdb\x91\xb6\x82\xb5\x82\xdc\x82\xb9"
    "\x82\xf1";
// 使えない名前
constexpr std::string_view kTextBadName = "\x8eg\x82\xa6\x82\xc8\x82\xa2\x96\xbc\x91O";
// 途中で切れたファイル
constexpr std::string_view kTextCutShort =
    "\x93r\x92\x86\x82\xc5\x90\xd8\x82\xea\x82\xbd\x83t\x83@\x83\x43\x83\x8b";
// 空き名がありません
constexpr std::string_view kTextNoFreeName =
    "\x8b\xf3\x82\xab\x96\xbc\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1";
// ファイルがありません
constexpr std::string_view kTextNoFile =
    "\x83t\x83@\x83" "C\x83\x8b\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1";
// POSTではありません
constexpr std::string_view kTextNotPost =
    "POST\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1";
// 移動に失敗
constexpr std::string_view kTextMoveFailed = "\x88\xda\x93\xae\x82\xc9\x8e\xb8\x94s";

constexpr std::string_view kFileField = "filedata";
constexpr int64_t kBytesPerMebibyte = 1048576;
constexpr int kServerError = 500;
// Names tried for one upload, numbered ones and those lost to a concurrent
// upload together: a folder full of numbered copies can't hold a request
// for ever.
constexpr int kMaxNameTries = 10000;

// What a candidate name is to an upload.
enum class TNameUse {
  kFree,
  kTaken,   // a file, a FIFO, a symlink to one, or a symlink leading nowhere
  kFolder,  // a folder (or a symlink to one)
};

// Only what is no folder counts as taken: a folder of that name ends the
// upload, as a move onto it would fail, rather than sending it on to
// another number.
TNameUse NameUse(const std::string& path) {
  switch (StatPath(path).kind) {
    case EntryKind::kFolder:
      return TNameUse::kFolder;
    case EntryKind::kFile:
    case EntryKind::kOther:
      return TNameUse::kTaken;
    case EntryKind::kNone:
      break;
  }
  // Nothing to follow to; the name itself may still be a symlink.
  return EntryAt(path) == EntryPresence::kPresent ? TNameUse::kTaken : TNameUse::kFree;
}

void LogNotStored(RequestContext& rc, TRefusalReason why, std::string_view reason,
                  std::string_view name) {
  rc.Refusal = why;
  std::string text(kTextNotStored);
  text.append("(").append(reason).append(")");
  if (!name.empty()) text.append(": ").append(name);
  rc.Log.LogEvent(kLogDebug, {text});
}

void SendUploadPage(RequestContext& rc, std::string_view stored_name) {
  SendPage(rc, [&] { return BuildUploadPage(*rc.Settings, rc.Uri, stored_name); });
}

// Moves the part file to the first free name of `name` in `folder`: the
// name itself, then with 0, 1, 2, ... A name that the move finds taken (by
// another upload between the look and the move, which never replaces) sends
// it on to the next number, whatever is there by the time anyone looks
// again; any other failure of the move ends the upload. The stored disk
// name, or empty when nothing was stored.
std::string StoreUnderFreeName(const std::string& part_file, const std::string& folder,
                               const TUploadName& name, std::string_view& failure) {
  int number = -1;
  for (int tries = 0; tries < kMaxNameTries; ++tries, ++number) {
    std::string candidate = name.WithNumber(number);
    const std::string target = folder + candidate;
    const TNameUse use = NameUse(target);
    if (use == TNameUse::kTaken) continue;
    if (use == TNameUse::kFolder) {
      failure = kTextMoveFailed;  // what the move would meet
      return {};
    }
    switch (MoveNoReplace(part_file, target)) {
      case MoveResult::kMoved:
        return candidate;
      case MoveResult::kTargetTaken:
        continue;
      case MoveResult::kFailed:
        failure = kTextMoveFailed;
        return {};
    }
  }
  failure = kTextNoFreeName;
  return {};
}

}  // namespace

std::string BuildUploadPage(const THearthSettings& settings, const TOakURI& uri,
                            std::string_view stored_name) {
  std::string page(kTextPageHead);
  if (!stored_name.empty()) {
    page += kTextDoneHead;
    page += DiskNameHtml(stored_name);
    page += kTextDoneTail;
  }
  page += "      ";
  page += RequestPathHtml(uri, LinkNameWire(settings));
  page += kTextCanUpload;
  page += kTextAbout;
  page += std::to_string(settings.MaxPostSize / kBytesPerMebibyte);
  page += kTextUpToMb;
  page += kTextFormHead;
  WrapPage(settings, page, kTextTitle, true, &uri);
  return page;
}

void ServeUploadForm(RequestContext& rc) {
  SendUploadPage(rc, {});
}

void ServeUpload(RequestContext& rc) {
  if (rc.Method != kMethodPost || rc.PartHeaders.size() != rc.TempFiles.size()) {
    if (rc.Method != kMethodPost) LogNotStored(rc, TRefusalReason::kNotPost, kTextNotPost, {});
    SendErrorPage(rc, kServerError);
    return;
  }
  for (size_t i = 0; i < rc.PartHeaders.size(); ++i) {
    const TPartDisposition disposition =
        ParsePartDisposition(rc.PartHeaders[i].GetValue("Content-Disposition"));
    if (disposition.Name != kFileField) continue;

    const std::string& filename = disposition.Filename;
    if (filename.empty() && disposition.FilenameClosed) {
      // The form sent without a chosen file.
      rc.ResponseHeaders.Clear();
      ServeUploadForm(rc);
      return;
    }
    // A part that did not end at its delimiter holds only what arrived.
    if (i >= rc.PartComplete.size() || !rc.PartComplete[i]) {
      LogNotStored(rc, TRefusalReason::kCutShort, kTextCutShort, filename);
      SendErrorPage(rc, kServerError);
      return;
    }
    // The name as the disk holds names, the browser's character references
    // decoded; the renaming and the free name go by that name.
    const std::string disk_name = FormNameToDiskName(UploadNamePart(filename));
    if (!disposition.FilenameClosed || !IsUsableUploadName(disk_name)) {
      LogNotStored(rc, TRefusalReason::kBadName, kTextBadName, filename);
      SendErrorPage(rc, kServerError);
      return;
    }
    const TUploadName name = RenameUpload(disk_name);
    std::string_view failure;
    const std::string stored = StoreUnderFreeName(
        TempFileName(rc, static_cast<int>(i)), WithBackslash(rc.PathInfo.LocalPath), name, failure);
    if (stored.empty()) {
      LogNotStored(rc, TRefusalReason::kStoreFailed, failure, filename);
      SendErrorPage(rc, kServerError);
      return;
    }
    SendUploadPage(rc, stored);
    return;
  }
  LogNotStored(rc, TRefusalReason::kNoFileField, kTextNoFile, {});
  SendErrorPage(rc, kServerError);
}

}  // namespace hearth

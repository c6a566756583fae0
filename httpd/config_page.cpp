// The configuration page ("func" config while UseRemoteConfig is on): its
// own administrator login, the form with the values in force, and a sent
// form applied to the running server and saved.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "httpd/access_control.h"
#include "httpd/config_fields.h"
#include "httpd/config_form.h"
#include "httpd/cross_site.h"
#include "httpd/forwarded_client.h"
#include "httpd/hearth_server.h"
#include "httpd/page_frame.h"
#include "httpd/page_handlers.h"
#include "httpd/response.h"
#include "platform/file_info.h"
#include "support/text_utils.h"
#include "tree/settings_table.h"

namespace hearth {
namespace {

constexpr int kUnauthorized = 401;
constexpr int64_t kBytesPerKilobyte = 1024;

// 設定
constexpr std::string_view kTitle = "\x90\xdd\x92\xe8";
// <EM>設定を変更しました。</EM><HR>
constexpr std::string_view kChangedLine =
    "<EM>\x90\xdd\x92\xe8\x82\xf0\x95\xcf\x8dX\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42</EM><HR>";
// <EM>設定を変更しましたが、設定ファイルに保存できませんでした。</EM><HR>
constexpr std::string_view kNotSavedLine =
    "<EM>\x90\xdd\x92\xe8\x82\xf0\x95\xcf\x8dX\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x82\xaa\x81\x41"
    "\x90\xdd\x92\xe8\x83t\x83@\x83\x43\x83\x8b\x82\xc9\x95\xdb\x91\xb6\x82\xc5\x82\xab\x82\xdc"
    "\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42</EM><HR>";
// <EM>他のサイトから送られた変更なので、設定は変更していません。</EM><HR>
constexpr std::string_view kCrossSiteLine =
    "<EM>\x91\xbc\x82\xcc\x83T\x83\x43\x83g\x82\xa9\x82\xe7\x91\x97\x82\xe7\x82\xea\x82\xbd\x95"
    "\xcf\x8dX\x82\xc8\x82\xcc\x82\xc5\x81\x41\x90\xdd\x92\xe8\x82\xcd\x95\xcf\x8dX\x82\xb5\x82"
    "\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81\x42</EM><HR>";
// <EM>アップロードの最大サイズは1MB以上になる数で指定してください。この値は変更していません。</EM><HR>
constexpr std::string_view kPostSizeRefusedLine =
    "<EM>\x83\x41\x83\x62\x83v\x83\x8d\x81[\x83h\x82\xcc\x8d\xc5\x91\xe5\x83T\x83\x43\x83Y\x82\xcd"
    "\x31MB\x88\xc8\x8f\xe3\x82\xc9\x82\xc8\x82\xe9\x90\x94\x82\xc5\x8ew\x92\xe8\x82\xb5\x82\xc4"
    "\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42\x82\xb1\x82\xcc\x92l\x82\xcd\x95\xcf\x8dX\x82\xb5"
    "\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81\x42</EM><HR>";
// <EM>公開フォルダには、既にあるフォルダを指定してください。設定は変更していません。</EM><HR>
constexpr std::string_view kNoSuchFolderLine =
    "<EM>\x8c\xf6\x8aJ\x83t\x83H\x83\x8b\x83_\x82\xc9\x82\xcd\x81\x41\x8a\xf9\x82\xc9\x82\xa0\x82"
    "\xe9\x83t\x83H\x83\x8b\x83_\x82\xf0\x8ew\x92\xe8\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82"
    "\xa2\x81\x42\x90\xdd\x92\xe8\x82\xcd\x95\xcf\x8dX\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb9"
    "\x82\xf1\x81\x42</EM><HR>";

// 挿入しない, 上に挿入, 下に挿入, 上下に挿入
constexpr std::array<std::string_view, 4> kInsertPosLabels = {
    "\x91}\x93\xfc\x82\xb5\x82\xc8\x82\xa2", "\x8f\xe3\x82\xc9\x91}\x93\xfc",
    "\x89\xba\x82\xc9\x91}\x93\xfc", "\x8f\xe3\x89\xba\x82\xc9\x91}\x93\xfc"};
constexpr std::array<std::string_view, 4> kInsertPosValues = {"0", "1", "2", "3"};

// The submit button (更新) and the back link (戻る).
constexpr std::string_view kSubmitLine =
    "      <INPUT type=\"submit\" name=\"updateconfig\" value=\"\x8dX\x90V\"><INPUT "
    "type=\"reset\"><BR>\r\n";
constexpr std::string_view kBackLine =
    "  <DIV class=\"clback\"><A href=\"./\">\x96\xdf\x82\xe9</A></DIV><BR>\r\n";

// A realm goes into a header field: control bytes (a CR LF would end it) are
// dropped.
std::string WithoutControlBytes(std::string text) {
  std::erase_if(text, [](char c) {
    const unsigned char b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
  return text;
}

// The member that a field's key names, as the type its control works on.
template <class T>
T& Member(THearthSettings& s, const THearthSettingKey& key) {
  return s.*std::get<T THearthSettings::*>(key.Field);
}
template <class T>
const T& Member(const THearthSettings& s, const THearthSettingKey& key) {
  return s.*std::get<T THearthSettings::*>(key.Field);
}

// A folder setting's value as the form sends it, as a disk path (without
// the trailing "/" it is stored with).
std::string SentPath(const TOakHeaders& f, std::string_view name) {
  return PageToPath(WithoutControlBytes(ReadTextField(f, name, "")));
}

// Every folder the form sends (the public folder) is an existing folder; a
// field left out keeps its folder. An empty value would publish "/".
bool SentFoldersExist(const TOakHeaders& f) {
  for (const TConfigField& field : ConfigFields()) {
    const THearthSettingKey* key = FindHearthSetting(field.Key);
    if (key == nullptr || field.Control != TConfigControl::kText ||
        key->Kind != TSettingKind::kPath || f.IndexOfName(field.Name) < 0) {
      continue;
    }
    const std::string path = SentPath(f, field.Name);
    if (path.empty() || !IsFolder(path)) return false;
  }
  return true;
}

// Applies a sent form to `s`. False when "maxpostsizemb" would give no
// positive limit; MaxPostSize then stays as it was.
bool ApplyForm(const TOakHeaders& f, THearthSettings& s) {
  bool post_size_taken = true;
  for (const TConfigField& field : ConfigFields()) {
    const THearthSettingKey* key = FindHearthSetting(field.Key);
    if (key == nullptr) continue;
    switch (field.Control) {
      case TConfigControl::kText: {
        // A field left out keeps its value as it is. A line of text holds no
        // control bytes (the realm goes into a header field, where a CR LF
        // would end it).
        if (f.IndexOfName(field.Name) < 0) break;
        Member<std::string>(s, *key) = key->Kind == TSettingKind::kPath
                                           ? WithTrailingSlash(SentPath(f, field.Name))
                                           : WithoutControlBytes(ReadTextField(f, field.Name, ""));
        break;
      }
      case TConfigControl::kNumber: {
        int32_t& number = Member<int32_t>(s, *key);
        number = ReadNumberField(f, field.Name, number);
        break;
      }
      case TConfigControl::kCheckbox:
        Member<bool>(s, *key) = ReadCheckbox(f, field.Name);
        break;
      case TConfigControl::kMegabytes: {
        // A field that is absent or no number keeps the limit as it is (the
        // form shows it rounded down to whole MB).
        const std::optional<int32_t> megabytes = TryParseInt(f.GetValue(field.Name));
        if (f.IndexOfName(field.Name) < 0 || !megabytes) break;
        const int64_t bytes = PostSizeFromMegabytes(*megabytes);
        post_size_taken = bytes > 0;
        if (post_size_taken) Member<int64_t>(s, *key) = bytes;
        break;
      }
      case TConfigControl::kTextArea: {
        // The browser sends the text as it shows it: the page's entities are
        // already decoded, so the text is taken as it comes.
        std::string& text = Member<std::string>(s, *key);
        text = ReadTextField(f, field.Name, text);
        break;
      }
      case TConfigControl::kSelect: {
        uint32_t& choice = Member<uint32_t>(s, *key);
        choice =
            static_cast<uint32_t>(ReadNumberField(f, field.Name, static_cast<int32_t>(choice)));
        break;
      }
      case TConfigControl::kBreak:
        break;
    }
  }
  return post_size_taken;
}

std::string BuildForm(const THearthSettings& s) {
  std::string form = "  <DIV class=\"clconfigpostform\">\r\n";
  form += "    <FORM method=\"post\" action=\"/?func=config\">\r\n";
  for (const TConfigField& field : ConfigFields()) {
    const THearthSettingKey* key = FindHearthSetting(field.Key);
    if (field.Control == TConfigControl::kBreak || key == nullptr) {
      form += "      <BR>\r\n";
      continue;
    }
    switch (field.Control) {
      case TConfigControl::kText: {
        const std::string& text = Member<std::string>(s, *key);
        form += FormTextField(field.Label, field.Name,
                              key->Kind == TSettingKind::kPath ? PathToPage(text) : text);
        break;
      }
      case TConfigControl::kNumber:
        form += FormNumberField(field.Label, field.Name, Member<int32_t>(s, *key));
        break;
      case TConfigControl::kCheckbox:
        form += FormCheckbox(field.Label, field.Name, Member<bool>(s, *key));
        break;
      case TConfigControl::kMegabytes:
        form += FormNumberField(field.Label, field.Name,
                                Member<int64_t>(s, *key) / kBytesPerKilobyte / kBytesPerKilobyte);
        break;
      case TConfigControl::kTextArea:
        form += FormTextArea(field.Label, field.Name, Member<std::string>(s, *key));
        break;
      case TConfigControl::kSelect:
        form += FormSelect(field.Label, field.Name, kInsertPosLabels, kInsertPosValues,
                           Member<uint32_t>(s, *key));
        break;
      case TConfigControl::kBreak:
        break;
    }
  }
  form += kSubmitLine;
  form += "    </FORM>\r\n    <HR>\r\n  </DIV>\r\n";
  form += kBackLine;
  return form;
}

// The whole page; a posted form ("updateconfig" with a value) is applied
// and saved first, unless another site sent it or it names no folder to
// publish. Only a POST changes settings: a GET (a link, an image of another
// site's page, which the browser sends with the cached login and without
// Origin or Referer) only shows the form.
std::string BuildConfigPage(RequestContext& rc) {
  std::string page;
  THearthSettingsPtr settings = rc.Settings;
  if (rc.Method == kMethodPost && !rc.Uri.Query.GetValue("updateconfig").empty()) {
    if (IsCrossSiteRequest(rc.RequestHeaders, ClientTls(rc))) {
      page = kCrossSiteLine;
      settings = rc.Server.Settings();
    } else if (!SentFoldersExist(rc.Uri.Query)) {
      page = kNoSuchFolderLine;
      settings = rc.Server.Settings();
    } else {
      bool post_size_taken = true;
      settings = rc.Server.ChangeSettings(
          [&](THearthSettings& s) { post_size_taken = ApplyForm(rc.Uri.Query, s); });
      page = rc.Server.SaveSettings() ? kChangedLine : kNotSavedLine;
      if (!post_size_taken) page += kPostSizeRefusedLine;
    }
  }
  page += BuildForm(*settings);
  WrapPage(*settings, page, kTitle, true, &rc.Uri);
  return page;
}

}  // namespace

bool HoldsConfigLogin(const RequestContext& rc) {
  return AdministratorOf(*rc.Settings).Accepts(rc.Authorization);
}

void RefuseConfigLogin(RequestContext& rc) {
  rc.ResponseHeaders.Add("WWW-Authenticate", "Basic realm=\"" + rc.Settings->AuthRealm + "\"");
  SendErrorPage(rc, kUnauthorized);
}

void ServeConfigPage(RequestContext& rc) {
  if (!HoldsConfigLogin(rc)) {
    RefuseConfigLogin(rc);
    return;
  }
  SendPage(rc, [&rc] { return BuildConfigPage(rc); });
}

}  // namespace hearth

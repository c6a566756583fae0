#include "httpd/access_control.h"

#include "http/base64.h"
#include "httpd/request_context.h"
#include "platform/text_codec.h"
#include "support/access_log.h"

namespace hearth {
namespace {

constexpr std::string_view kBasicScheme = "Basic";
// A password from Basic credentials is cut to this many bytes.
constexpr size_t kMaxPasswordLength = 4095;

// The cast matters where char is signed: without it, bytes from 0x80 up would be negative and
// count as blanks.
bool IsBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}

// The result is a view into the caller's text, so it must not outlive that text.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

// The head of the debug line that reports an unusable access file.
constexpr std::string_view kTextUnusable =
    "\x83\x41\x83\x4e\x83\x5a\x83\x58\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x8e\x67"
    "\x82\xa6\x82\xdc\x82\xb9\x82\xf1";  // アクセスファイルを使えません

}  // namespace

TOakAuthorization ParseCredentials(const TOakHeaders& request_headers) {
  TOakAuthorization auth;
  std::string value = request_headers.GetValue("Authorization");
  size_t at = value.find(kBasicScheme);
  // Each early return leaves Present false, so a field without the scheme or without a colon is
  // handled like a request that carried no credentials.
  if (at == std::string::npos) return auth;
  value.erase(at, kBasicScheme.size());
  std::string decoded = Base64Decode(Trim(value));
  // The first colon separates the two parts, so a password may contain colons but a user name
  // can't: "u:p:q" gives user "u" and password "p:q".
  size_t colon = decoded.find(':');
  if (colon == std::string::npos) return auth;
  auth.User = decoded.substr(0, colon);
  auth.Password = decoded.substr(colon + 1, kMaxPasswordLength);
  auth.Present = true;
  return auth;
}

bool Authorize(RequestContext& rc) {
  TAccessDecision decision = DecidePathRights(*rc.Settings, rc.Authorization, rc.PathInfo);
  rc.Rights = decision.Rights;
  rc.LoginVerified = decision.UserMatched;
  rc.LoginGuessed = decision.WrongPassword;
  if (decision.Challenge) {
    rc.ResponseHeaders.Add("WWW-Authenticate", "Basic realm=\"" + rc.Settings->AuthRealm + "\"");
  }
  if (rc.Authorization.Present) {
    rc.Log.LogEvent(kLogAuth, {rc.Authorization.User, rc.Rights != 0 ? 1 : 0});
  }
  if (!decision.Readable) LogUnusableAccessFile(rc, decision.Fault, decision.FaultFile);
  return decision.Readable;
}

void LogUnusableAccessFile(RequestContext& rc, AccessFileFault fault, const std::string& file) {
  std::string text(kTextUnusable);
  text.append("(").append(DescribeAccessFileFault(fault)).append("): ");
  // The log texts are Shift_JIS, so the UTF-8 path is converted before it joins them; otherwise
  // one line would mix two encodings.
  text.append(Utf8ToSjis(file).text);
  rc.Log.LogEvent(kLogDebug, {text});
}

}  // namespace hearth

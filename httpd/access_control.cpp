#include "httpd/access_control.h"

#include <array>

#include "http/base64.h"
#include "httpd/request_context.h"
#include "platform/atomic_file.h"
#include "platform/file_info.h"
#include "support/access_log.h"
#include "support/text_utils.h"

namespace hearth {
namespace {

constexpr std::string_view kBasicScheme = "Basic";
// A password from Basic credentials is cut to this many bytes.
constexpr size_t kMaxPasswordLength = 4095;
constexpr std::string_view kWildcard = "*";

struct RightLetter {
  char letter;
  AccessRights right;
};
constexpr std::array<RightLetter, 6> kRightLetters = {{
    {'r', arRead},
    {'u', arUpload},
    {'w', arWrite},
    {'a', arFlagA},
    {'d', arDelete},
    {'f', arMakeFolder},
}};

bool IsBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

// Equal bytes, in time that depends on the lengths only.
bool SameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

// What an access-file path names.
enum class AccessFileState { kMissing, kFile, kUnreadable };

// A folder is no file (nothing to read); a FIFO, socket or device is never
// opened, so it can't hang the request: it counts as a file that can't be
// read.
AccessFileState StateOf(const std::string& path) {
  switch (StatPath(path).kind) {
    case EntryKind::kNone:
    case EntryKind::kFolder:
      return AccessFileState::kMissing;
    case EntryKind::kFile:
      return AccessFileState::kFile;
    case EntryKind::kOther:
      break;
  }
  return AccessFileState::kUnreadable;
}

// The next line of `text` from `pos`: lines end at CR LF, CR or LF.
std::string NextLine(std::string_view text, size_t& pos) {
  size_t end = text.find_first_of("\r\n", pos);
  if (end == std::string_view::npos) end = text.size();
  std::string line(text.substr(pos, end - pos));
  pos = end;
  if (pos < text.size() && text[pos] == '\r') ++pos;
  if (pos < text.size() && text[pos] == '\n') ++pos;
  return line;
}

}  // namespace

TOakAuthorization ParseCredentials(const TOakHeaders& request_headers) {
  TOakAuthorization auth;
  std::string value = request_headers.GetValue("Authorization");
  size_t at = value.find(kBasicScheme);
  if (at == std::string::npos) return auth;
  value.erase(at, kBasicScheme.size());
  std::string decoded = Base64Decode(Trim(value));
  size_t colon = decoded.find(':');
  if (colon == std::string::npos) return auth;
  auth.User = decoded.substr(0, colon);
  auth.Password = decoded.substr(colon + 1, kMaxPasswordLength);
  auth.Present = true;
  return auth;
}

AccessRights ParseRights(std::string_view rest) {
  AccessRights rights = arMatched;
  for (const RightLetter& r : kRightLetters) {
    if (rest.find(r.letter) != std::string_view::npos) rights |= r.right;
  }
  return rights;
}

namespace {

// CheckAccessFile for a path whose state the caller has just looked at.
bool CheckAccessFileIn(const std::string& path, AccessFileState state, const TOakAuthorization& auth,
                       AccessRights& rights, bool* readable) {
  if (readable != nullptr) *readable = true;
  if (state == AccessFileState::kMissing) return false;
  std::string text;
  WholeFileRead read = WholeFileRead::kFailed;
  if (state == AccessFileState::kFile) read = ReadWholeFile(path, text);
  if (read == WholeFileRead::kMissing) return false;
  if (read != WholeFileRead::kRead) {
    rights = 0;
    if (readable != nullptr) *readable = false;
    return false;
  }
  std::string_view lines = text;
  lines = lines.substr(0, lines.find('\0'));  // a NUL byte ends the file
  size_t pos = 0;
  while (pos < lines.size()) {
    std::string rest = NextLine(lines, pos);
    const std::string user = CutField(rest);
    const std::string password = CutField(rest);
    bool wildcard = user == kWildcard && password == kWildcard;
    // A line without a user (a blank line, say) is nobody's: it would
    // otherwise admit the empty credentials "Basic Og==".
    bool user_match = !wildcard && auth.Present && !user.empty() && SameBytes(user, auth.User) &&
                      SameBytes(password, auth.Password);
    if (!wildcard && !user_match) continue;
    rights = rest.find('@') != std::string::npos ? ParseRights(rest) : (arRead | arMatched);
    return user_match;
  }
  return true;
}

}  // namespace

bool CheckAccessFile(const std::string& path, const TOakAuthorization& auth, AccessRights& rights,
                     bool* readable) {
  return CheckAccessFileIn(path, StateOf(path), auth, rights, readable);
}

TAccessDecision DecideRights(const THearthSettings& settings, const TOakAuthorization& auth,
                             const std::string& auth_file) {
  TAccessDecision decision;
  if (auth.Present && auth.User == settings.AdminUsername &&
      settings.AdminPassword.Matches(auth.Password)) {
    decision.Rights = kAllRights;
    return decision;
  }
  const AccessFileState state = auth_file.empty() ? AccessFileState::kMissing : StateOf(auth_file);
  if (state != AccessFileState::kMissing) {
    decision.Rights = 0;
    decision.Challenge = CheckAccessFileIn(auth_file, state, auth, decision.Rights, &decision.Readable);
    return decision;
  }
  decision.Rights = arRead;
  return decision;
}

bool Authorize(RequestContext& rc) {
  TAccessDecision decision = DecideRights(*rc.Settings, rc.Authorization, rc.PathInfo.AuthFile);
  rc.Rights = decision.Rights;
  if (decision.Challenge) {
    rc.ResponseHeaders.Add("WWW-Authenticate", "Basic realm=\"" + rc.Settings->AuthRealm + "\"");
  }
  if (rc.Authorization.Present) {
    rc.Log.LogEvent(kLogAuth, {rc.Authorization.User, rc.Rights != 0 ? 1 : 0});
  }
  return decision.Readable;
}

}  // namespace hearth

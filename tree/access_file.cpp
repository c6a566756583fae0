#include "tree/access_file.h"

#include <array>

#include "platform/small_file.h"
#include "support/password_kdf.h"
#include "support/text_utils.h"

namespace hearth {
namespace {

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

// Equal bytes, in time that depends on the lengths only.
bool SameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

// A line's password field: an argon2id hash is checked with the KDF; any
// other text is the password itself, compared byte for byte.
bool PasswordFieldMatches(std::string_view field, std::string_view password) {
  if (IsStoredHash(field)) return StoredHashMatches(field, password);
  return SameBytes(field, password);
}

// Log texts of the faults, Shift_JIS bytes.
constexpr std::string_view kTextNotAFile =
    "\x92\xca\x8f\xed\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xc5\x82\xcd\x82\xa0"
    "\x82\xe8\x82\xdc\x82\xb9\x82\xf1";  // 通常のファイルではありません
constexpr std::string_view kTextDangling =
    "\x83\x8a\x83\x93\x83\x4e\x90\xe6\x82\xaa\x82\xa0\x82\xe8\x82\xdc"
    "\x82\xb9\x82\xf1";  // リンク先がありません
constexpr std::string_view kTextTooLarge =
    "1MiB\x82\xf0\x92\xb4\x82\xa6\x82\xc4\x82\xa2\x82\xdc\x82\xb7";  // 1MiBを超えています
constexpr std::string_view kTextUnreadable =
    "\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1";  // 読み込めません
constexpr std::string_view kTextFolderUnread =
    "\x83\x74\x83\x48\x83\x8b\x83\x5f\x82\xcc\x96\xbc\x91\x4f\x82\xf0\x93\xc7\x82\xdf"
    "\x82\xdc\x82\xb9\x82\xf1";  // フォルダの名前を読めません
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

AccessRights ParseRights(std::string_view rest) {
  AccessRights rights = arMatched;
  for (const RightLetter& r : kRightLetters) {
    if (rest.find(r.letter) != std::string_view::npos) rights |= r.right;
  }
  return rights;
}

namespace {

// What reading one access file gave.
struct AccessFileCheck {
  bool present = false;  // an entry of that name is there
  AccessFileFault fault = AccessFileFault::kNone;
  bool challenge = false;
  // What the credentials proved: a user line matched them, or a line of
  // their user had another password (a guess, also when a wildcard line
  // below lets the request in).
  bool user_matched = false;
  bool wrong_password = false;
};

AccessFileFault FaultOf(SmallFileRead read) {
  switch (read) {
    case SmallFileRead::kNotRegular:
      return AccessFileFault::kNotAFile;
    case SmallFileRead::kDangling:
      return AccessFileFault::kDangling;
    case SmallFileRead::kTooLarge:
      return AccessFileFault::kTooLarge;
    case SmallFileRead::kRead:
    case SmallFileRead::kMissing:
      return AccessFileFault::kNone;
    case SmallFileRead::kUnreadable:
      break;
  }
  return AccessFileFault::kUnreadable;
}

// Reads the access file at `path` and sets `rights` from its first matching
// line (left as it was when none matches); a fault leaves `rights` empty.
AccessFileCheck RunAccessFile(const std::string& path, const TOakAuthorization& auth,
                              AccessRights& rights) {
  AccessFileCheck check;
  if (!path.empty() && path.back() == '/') {
    // Path resolution names a folder itself when it couldn't read the
    // folder's names: whether an access file is there is unknown.
    check.present = true;
    check.fault = AccessFileFault::kFolderUnread;
    rights = 0;
    return check;
  }
  std::string text;
  const SmallFileRead read = ReadSmallFile(path, kMaxAccessFileBytes, text);
  if (read == SmallFileRead::kMissing) return check;
  check.present = true;
  if (read != SmallFileRead::kRead) {
    check.fault = FaultOf(read);
    rights = 0;
    return check;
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
    const bool user_named = !wildcard && auth.Present && !user.empty() && SameBytes(user, auth.User);
    bool user_match = user_named && PasswordFieldMatches(password, auth.Password);
    if (user_named && !user_match) check.wrong_password = true;
    if (!wildcard && !user_match) continue;
    rights = rest.find('@') != std::string::npos ? ParseRights(rest) : (arRead | arMatched);
    check.challenge = user_match;
    check.user_matched = user_match;
    if (user_match) check.wrong_password = false;
    return check;
  }
  check.challenge = true;
  return check;
}

// The verdict of one governing access file for someone who is not the
// administrator.
TAccessDecision DecideByFile(const TOakAuthorization& auth, const std::string& auth_file) {
  TAccessDecision decision;
  decision.Rights = arRead;
  if (auth_file.empty()) return decision;
  AccessRights rights = 0;
  const AccessFileCheck check = RunAccessFile(auth_file, auth, rights);
  if (!check.present) return decision;
  decision.Rights = rights;
  decision.Challenge = check.challenge;
  decision.UserMatched = check.user_matched;
  decision.WrongPassword = check.wrong_password;
  if (check.fault != AccessFileFault::kNone) {
    decision.Readable = false;
    decision.Fault = check.fault;
    decision.FaultFile = auth_file;
  }
  return decision;
}

}  // namespace

std::string_view DescribeAccessFileFault(AccessFileFault fault) {
  switch (fault) {
    case AccessFileFault::kNone:
      return {};
    case AccessFileFault::kNotAFile:
      return kTextNotAFile;
    case AccessFileFault::kDangling:
      return kTextDangling;
    case AccessFileFault::kTooLarge:
      return kTextTooLarge;
    case AccessFileFault::kUnreadable:
      return kTextUnreadable;
    case AccessFileFault::kFolderUnread:
      return kTextFolderUnread;
  }
  return kTextUnreadable;
}

bool CheckAccessFile(const std::string& path, const TOakAuthorization& auth, AccessRights& rights,
                     bool* readable, AccessFileFault* fault, TLoginProof* proof) {
  const AccessFileCheck check = RunAccessFile(path, auth, rights);
  if (readable != nullptr) *readable = check.fault == AccessFileFault::kNone;
  if (fault != nullptr) *fault = check.fault;
  if (proof != nullptr) *proof = {check.user_matched, check.wrong_password};
  return check.challenge;
}

TAccessDecision DecideRights(const TAdministrator& admin, const TOakAuthorization& auth,
                             const std::string& auth_file) {
  if (admin.Accepts(auth)) {
    TAccessDecision decision;
    decision.Rights = kAllRights;
    decision.UserMatched = true;
    return decision;
  }
  return DecideByFile(auth, auth_file);
}

namespace {

TAccessDecision DecideGoverned(const TAdministrator& admin, const TOakAuthorization& auth,
                               const std::string& auth_file, bool other_real_place,
                               const std::string& real_auth_file) {
  TAccessDecision decision = DecideRights(admin, auth, auth_file);
  if (!other_real_place || !decision.Readable || admin.Accepts(auth)) return decision;
  const TAccessDecision real = DecideByFile(auth, real_auth_file);
  if (!real.Readable) return real;
  decision.Rights &= real.Rights;
  decision.Challenge = decision.Challenge || real.Challenge;
  decision.UserMatched = decision.UserMatched && real.UserMatched;
  decision.WrongPassword = decision.WrongPassword || real.WrongPassword;
  return decision;
}

}  // namespace

TAccessDecision DecidePathRights(const TAdministrator& admin, const TOakAuthorization& auth,
                                 const TOakPathInfo& info) {
  return DecideGoverned(admin, auth, info.AuthFile, info.OtherRealPlace, info.RealAuthFile);
}

TAccessDecision DecidePlaceRights(const TAdministrator& admin, const TOakAuthorization& auth,
                                  const TPlace& place) {
  return DecideGoverned(admin, auth, place.AuthFile, place.OtherRealPlace, place.RealAuthFile);
}

}  // namespace hearth

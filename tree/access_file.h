#pragma once
// The per-folder access files: the reader that finds a file's first matching
// line, the rights it grants, and the verdict for a place that one or two of
// them govern, with the administrator passing every one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tree/access_rights.h"
#include "tree/administrator.h"
#include "tree/path_info.h"
#include "tree/place.h"

namespace hearth {

// An access file larger than this is refused: it is a short list of users.
inline constexpr size_t kMaxAccessFileBytes = 1024 * 1024;

// Why an access file that is there can't be used. Any of these denies.
enum class AccessFileFault : uint8_t {
  kNone,
  kNotAFile,      // a folder, FIFO, socket or device of that name
  kDangling,      // a symlink that leads nowhere
  kTooLarge,      // more than kMaxAccessFileBytes
  kUnreadable,    // can't be opened or read
  kFolderUnread,  // the path is a folder ("/" at its end) whose names can't be read
};

// The fault as the log shows it (Shift_JIS).
std::string_view DescribeAccessFileFault(AccessFileFault fault);

// What the administrator login or the governing access files grant a request.
struct TAccessDecision {
  AccessRights Rights = 0;
  bool Challenge = false;  // the answer carries "WWW-Authenticate"
  // The credentials were checked and matched: the administrator's, or a
  // user line's (in every place that decides).
  bool UserMatched = false;
  // A line of the credentials' user had another password: a guess, also
  // when a wildcard line below it lets the request in.
  bool WrongPassword = false;
  bool Readable = true;    // false: an access file is there but can't be used
  AccessFileFault Fault = AccessFileFault::kNone;
  std::string FaultFile;  // the access file that can't be used
};

// The rights of a request with credentials `auth` whose path is governed by
// `auth_file` (empty when none): all rights for the administrator, else the
// access file's verdict, else read only (also when `auth_file` names no entry
// any more). An access file that is there but can't be used: no rights,
// Readable false.
TAccessDecision DecideRights(const TAdministrator& admin, const TOakAuthorization& auth,
                             const std::string& auth_file);
// DecideRights for a resolved path: its AuthFile and, with OtherRealPlace,
// the RealAuthFile of the place a link led to. With both, the rights are those
// both grant, the challenge is asked when either asks it, and a fault in
// either denies.
TAccessDecision DecidePathRights(const TAdministrator& admin, const TOakAuthorization& auth,
                                 const TOakPathInfo& info);
// DecidePathRights for a confined place (its AuthFile and, with
// OtherRealPlace, its RealAuthFile).
TAccessDecision DecidePlaceRights(const TAdministrator& admin, const TOakAuthorization& auth,
                                  const TPlace& place);
// Reads an access file. Sets `rights` from the first matching line: the
// line "*" TAB "*" matches everyone, another line credentials equal to its
// user and password (a line with an empty user never matches). True when the
// answer should carry a Basic challenge (a user line matched, or none did;
// `rights` then stays as it was). No entry of that name: false, `rights`
// unchanged. An entry that is no regular readable file of at most
// kMaxAccessFileBytes (a FIFO is never opened): false, `rights` empty,
// `*readable` false and `*fault` telling why.
// `proof` (when given) tells what the credentials proved, as TAccessDecision
// does.
struct TLoginProof {
  bool UserMatched = false;
  bool WrongPassword = false;
};
bool CheckAccessFile(const std::string& path, const TOakAuthorization& auth, AccessRights& rights,
                     bool* readable = nullptr, AccessFileFault* fault = nullptr,
                     TLoginProof* proof = nullptr);
// The rights of a line's rest that holds "@": arMatched and one right for
// each of the letters r u w a d f that occurs anywhere in it.
AccessRights ParseRights(std::string_view rest);

}  // namespace hearth

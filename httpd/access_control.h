#pragma once
// Who may do what: Basic credentials, the administrator login and the
// per-folder access files.
#include <string>
#include <string_view>

#include "http/oak_headers.h"
#include "httpd/access_rights.h"
#include "httpd/hearth_settings.h"

namespace hearth {

struct RequestContext;

// The Basic credentials of a request's "Authorization" field.
TOakAuthorization ParseCredentials(const TOakHeaders& request_headers);

// What the administrator login or the governing access file grants a request.
struct TAccessDecision {
  AccessRights Rights = 0;
  bool Challenge = false;  // the answer carries "WWW-Authenticate"
  bool Readable = true;    // false: the access file exists but can't be read
};

// The rights of a request with credentials `auth` whose path is governed by
// `auth_file` (empty when none): all rights for the administrator, else the
// access file's verdict, else read only.
TAccessDecision DecideRights(const THearthSettings& settings, const TOakAuthorization& auth,
                             const std::string& auth_file);
// Sets rc.Rights from DecideRights for rc.PathInfo.AuthFile; adds
// "WWW-Authenticate" to the response fields when the access file asks for a
// challenge; logs the login when credentials were given (never the password).
// False when the governing access file exists but can't be read: the request
// then ends without a response.
bool Authorize(RequestContext& rc);
// Reads an access file. Sets `rights` from the first matching line: the
// line "*" TAB "*" matches everyone, another line credentials equal to its
// user and password (a line with an empty user never matches). True when the
// answer should carry a Basic challenge (a user line matched, or none did;
// `rights` then stays as it was). A missing file: false, `rights` unchanged.
// A file that exists but can't be read: false, `rights` empty and
// `*readable` false.
bool CheckAccessFile(const std::string& path, const TOakAuthorization& auth, AccessRights& rights,
                     bool* readable = nullptr);
// The rights of a line's rest that holds "@": arMatched and one right for
// each of the letters r u w a d f that occurs anywhere in it.
AccessRights ParseRights(std::string_view rest);

}  // namespace hearth

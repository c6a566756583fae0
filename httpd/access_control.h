#pragma once
// Who may do what: Basic credentials, the administrator login and the
// per-folder access files.
#include <string>
#include <string_view>

#include "http/oak_headers.h"
#include "httpd/access_rights.h"

namespace hearth {

struct RequestContext;

// The Basic credentials of a request's "Authorization" field.
TOakAuthorization ParseCredentials(const TOakHeaders& request_headers);
// Sets rc.Rights from the administrator login or the governing access file;
// may add "WWW-Authenticate" to the response fields; logs the login.
void Authorize(RequestContext& rc);
// Reads an access file. Sets `rights` from the first matching line; true
// when the answer should carry a Basic challenge. `readable` false when the
// file exists but can't be read.
bool CheckAccessFile(const std::string& path, const TOakAuthorization& auth, AccessRights& rights,
                     bool* readable = nullptr);
// The rights of a line's rest (after "@": the letters r u w a d f).
AccessRights ParseRights(std::string_view rest);

}  // namespace hearth

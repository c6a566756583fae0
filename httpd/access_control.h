#pragma once
// Who may do what over HTTP: Basic credentials, and the rights of a request
// from the administrator login or the access files that govern its path.
#include <string>

#include "http/oak_headers.h"
#include "tree/hearth_settings.h"
#include "tree/access_file.h"

namespace hearth {

struct RequestContext;

// The administrator of the HTTP settings.
inline TAdministrator AdministratorOf(const THearthSettings& settings) {
  return {settings.AdminUsername, settings.AdminPassword};
}

// The Basic credentials of a request's "Authorization" field.
TOakAuthorization ParseCredentials(const TOakHeaders& request_headers);

// DecideRights and DecidePathRights with the administrator of `settings`.
inline TAccessDecision DecideRights(const THearthSettings& settings, const TOakAuthorization& auth,
                                    const std::string& auth_file) {
  return DecideRights(AdministratorOf(settings), auth, auth_file);
}
inline TAccessDecision DecidePathRights(const THearthSettings& settings,
                                        const TOakAuthorization& auth, const TOakPathInfo& info) {
  return DecidePathRights(AdministratorOf(settings), auth, info);
}

// Sets rc.Rights from DecidePathRights for rc.PathInfo; adds
// "WWW-Authenticate" to the response fields when an access file asks for a
// challenge; logs the login when credentials were given (never the password).
// False when a governing access file is there but can't be used: the reason
// and the file's path are logged (a debug line) and the request then ends
// without a response.
bool Authorize(RequestContext& rc);
// The debug line that names an access file that can't be used and why.
void LogUnusableAccessFile(RequestContext& rc, AccessFileFault fault, const std::string& file);
}  // namespace hearth

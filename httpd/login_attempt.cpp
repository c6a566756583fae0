#include "httpd/login_attempt.h"

#include "httpd/hearth_server.h"
#include "net/address_text.h"
#include "support/login_pace.h"

namespace hearth {

bool IsFailedLogin(const RequestContext& rc) {
  const TOakAuthorization& auth = rc.Authorization;
  if (!auth.Present) return false;
  if ((rc.Rights & arRead) == 0) return true;
  return auth.User == rc.Settings->AdminUsername && rc.Rights != kAllRights;
}

void PaceRequestLogin(RequestContext& rc, bool failed) {
  if (!rc.Authorization.Present) return;
  const TLoginDelay::TLimits limits{rc.Settings->LoginFailuresBeforeDelay, rc.Settings->LoginDelayMaxSeconds};
  PaceLogin(rc.Server, rc.Log, CountedKeyText(rc.ClientAddress), !failed, limits);
}

}  // namespace hearth

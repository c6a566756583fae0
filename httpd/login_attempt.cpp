/*
 * Sorts a request's credentials into success, failure or not counted, and passes a counted outcome
 * to PaceLogin under the client's address.
 */
#include "httpd/login_attempt.h"

#include "httpd/hearth_server.h"
#include "net/address_text.h"
#include "support/login_pace.h"

namespace hearth {

TLoginOutcome RequestLoginOutcome(const RequestContext& rc) {
  const TOakAuthorization& auth = rc.Authorization;
  if (!auth.Present) return TLoginOutcome::kNone;
  if ((rc.Rights & arRead) == 0 || rc.LoginGuessed) return TLoginOutcome::kFailure;
  // Tested before LoginVerified: the administrator's name with anything short of kAllRights counts
  // as a failure, even when arRead is granted.
  if (auth.User == rc.Settings->AdminUsername && rc.Rights != kAllRights) return TLoginOutcome::kFailure;
  return rc.LoginVerified ? TLoginOutcome::kSuccess : TLoginOutcome::kNone;
}

void PaceRequestLogin(RequestContext& rc, TLoginOutcome outcome) {
  if (outcome == TLoginOutcome::kNone) return;
  const TLoginDelay::TLimits limits{rc.Settings->LoginFailuresBeforeDelay, rc.Settings->LoginDelayMaxSeconds};
  PaceLogin(rc.Server, rc.Log, CountedKeyText(rc.ClientAddress), outcome == TLoginOutcome::kSuccess, limits);
}

}  // namespace hearth

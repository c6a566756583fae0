#pragma once
// The HTTP side of the login delay: which requests are login attempts, which
// of them failed, and the wait before their answer.
#include "httpd/request_context.h"

namespace hearth {

// What the credentials of a request proved, for the login delay.
enum class TLoginOutcome {
  kNone,     // no credentials, or none that were checked: not counted
  kSuccess,  // they matched the administrator's or a user line's
  kFailure,  // refused (a 401), a wrong password of a known user (also one a
             // wildcard line lets in), or the administrator's name with a
             // wrong password (which still reads a public folder)
};

// The outcome of a request whose rights Authorize decided.
TLoginOutcome RequestLoginOutcome(const RequestContext& rc);

// For a login attempt (an outcome other than kNone): records it and waits
// the delay its answer must wait. Nothing for kNone.
void PaceRequestLogin(RequestContext& rc, TLoginOutcome outcome);

}  // namespace hearth

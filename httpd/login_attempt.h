#pragma once
// The HTTP side of the login delay: which requests are login attempts, which
// of them failed, and the wait before their answer.
#include "httpd/request_context.h"

namespace hearth {

// A request that carried credentials is a login attempt. It failed when the
// rights it got leave it without the read right (its answer is a 401), or
// when it named the administrator and was not let in as the administrator
// (a wrong administrator password still reads a public folder, and must
// count as a guess all the same).
bool IsFailedLogin(const RequestContext& rc);

// For a request with credentials: records the attempt as failed or not and
// waits the delay its answer must wait. Nothing for one without credentials.
void PaceRequestLogin(RequestContext& rc, bool failed);

}  // namespace hearth

#pragma once
// Answering a folder request with its listing page.
#include "httpd/request_context.h"

namespace hearth {

void ServeFolderPage(RequestContext& rc);

}  // namespace hearth

#include "httpd/page_handlers.h"

#include "httpd/response.h"

namespace hearth {

// Not built yet, and not dispatched: the pipeline serves "func" config like
// any other request until it is.
void ServeConfigPage(RequestContext& rc) { SendErrorPage(rc, 404); }

}  // namespace hearth

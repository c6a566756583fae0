#include "httpd/page_handlers.h"

#include "httpd/file_download.h"

namespace hearth {

// Not built yet: the board is downloaded like any file.
void ServeChat(RequestContext& rc) { ServeFile(rc); }

}  // namespace hearth

#include "httpd/page_handlers.h"

#include "httpd/folder_page.h"

namespace hearth {

// Not built yet: the folder page, as for a function that is switched off.
void ServeUploadForm(RequestContext& rc) { ServeFolderPage(rc); }
void ServeUpload(RequestContext& rc) { ServeFolderPage(rc); }

}  // namespace hearth

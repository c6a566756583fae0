#pragma once
// Downloads that a browser would run as pages of the server's own origin
// (HTML, XHTML, SVG, XML). While the configuration page is on, such a file,
// which anyone with the upload right can place, is sent under a sandbox
// policy: it runs as an opaque origin, so its requests carry "Origin: null"
// and the configuration page refuses them.
#include <string_view>

#include "http/oak_headers.h"
#include "tree/hearth_settings.h"

namespace hearth {

inline constexpr std::string_view kSandboxPolicy =
    "sandbox allow-scripts allow-forms allow-popups allow-modals allow-downloads";

// True for a MIME type (parameters and letter case ignored) of HTML or of
// XML: "text/html", a subtype "xml" or one ending in "+xml" (XHTML, SVG).
bool IsActiveDocumentType(std::string_view mime_type);

// Adds "Content-Security-Policy" with kSandboxPolicy when UseRemoteConfig is
// on and `mime_type` is an active document type.
void AddDownloadSandbox(TOakHeaders& fields, const THearthSettings& settings,
                        std::string_view mime_type);

}  // namespace hearth

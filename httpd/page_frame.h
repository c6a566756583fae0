#pragma once
// The fixed HTML document every page is wrapped in, the location bar and the
// server's base URL. Pure string building.
#include <string>
#include <string_view>

#include "http/oak_uri.h"
#include "httpd/hearth_settings.h"

namespace hearth {

// "http://" + ServerIPAddress + [":" + Port] + "/", or FixedAddress as stored.
std::string BaseUrl(const THearthSettings& settings);
// The clickable path from TOP down to the current folder, ending in "<BR>".
std::string LocationBar(const TOakURI& uri);
// A raw path segment decoded ("+" stays "+") and HTML-escaped for a page.
std::string SegmentToHtml(std::string_view raw_segment);
// Wraps the body in `page` into the whole document. `uri` null: no
// location bars.
void WrapPage(const THearthSettings& settings, std::string& page, std::string_view title,
              bool user_html, const TOakURI* uri);

}  // namespace hearth

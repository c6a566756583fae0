#pragma once
// The fixed HTML document every page is wrapped in, the location bar and the
// server's base URL. Pure string building.
#include <cstddef>
#include <string>
#include <string_view>

#include "http/oak_uri.h"
#include "platform/text_codec.h"
#include "tree/hearth_settings.h"

namespace hearth {

// "http://" + ServerIPAddress + [":" + Port] + "/", or FixedAddress as stored.
// The port is added when it is not 80 and ServerIPAddress has none of its own.
std::string BaseUrl(const THearthSettings& settings);
// The clickable path from TOP down to the current folder, ending in "<BR>".
// `wire` tells how the request's names are read for their text
// (SegmentToHtml).
std::string LocationBar(const TOakURI& uri, NameWire wire = NameWire::kShiftJis);
// A raw path segment decoded ("+" stays "+") and HTML-escaped for a page. A
// segment of UTF-8 bytes that Shift_JIS can't hold shows those characters;
// with kUtf8 (the server's links carry UTF-8) every segment that is valid
// UTF-8 and not plain ASCII does.
std::string SegmentToHtml(std::string_view raw_segment, NameWire wire = NameWire::kShiftJis);
// The request path as page text: "/", then each segment by SegmentToHtml
// followed by "/" (the last one only for a folder).
std::string RequestPathHtml(const TOakURI& uri, NameWire wire);
// Wraps the body in `page` into the whole document. `uri` null: no
// location bars.
void WrapPage(const THearthSettings& settings, std::string& page, std::string_view title,
              bool user_html, const TOakURI* uri);

// WrapPage in parts, for a page built straight into one buffer: the opening
// (up to the body), the body, then the closing. `location` is the location
// bar block above and below the body (LocationBlock); `user_html` as for
// WrapPage.
std::string LocationBlock(const TOakURI* uri,  // empty for a null uri
                          NameWire wire = NameWire::kShiftJis);
void AppendPageOpening(const THearthSettings& settings, std::string& out, std::string_view title,
                       bool user_html, std::string_view location);
void AppendPageClosing(const THearthSettings& settings, std::string& out, bool user_html,
                       std::string_view location);
// At least the bytes the opening and the closing take together.
size_t PageFrameSize(const THearthSettings& settings, std::string_view title,
                     std::string_view location);

}  // namespace hearth

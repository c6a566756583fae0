#pragma once
// HTML escaping of page text. Works on bytes: none of the five characters
// can be part of a Shift_JIS double-byte character.
#include <string>
#include <string_view>

namespace hearth {

// "&" -> "&amp;", "<" -> "&lt;", ">" -> "&gt;", "\"" -> "&quot;",
// blank -> "&nbsp;".
std::string HtmlEscape(std::string_view text);
// For attribute values: "&", "<", ">" and the double quote as entities;
// blanks stay.
std::string HtmlAttributeEscape(std::string_view text);
// The reverse, "&amp;" last, so «&amp;lt;» gives «&lt;». Lower-case entity
// names only; no other entity and no numeric reference is known.
std::string HtmlUnescape(std::string_view text);

}  // namespace hearth

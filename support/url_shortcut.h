#pragma once
// Internet shortcut files (".url"): the URL they point to.
#include <string>
#include <string_view>

namespace hearth {

// The text after "URL=" on the first of the file's first ten lines that
// starts with exactly "URL=" (at most 65,535 bytes); empty when there is no
// such line or no file. Lines end at LF or CR LF; a byte 0x1A ends the text.
std::string ReadUrlShortcut(const std::string& path);

// The same rule over the file's bytes.
std::string UrlFromShortcutText(std::string_view text);

}  // namespace hearth

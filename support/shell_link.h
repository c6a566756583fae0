#pragma once
// Shell link files (".lnk"): the target path they point to, read from the
// link file's own binary layout (header, optional ID list, link info).
#include <string>
#include <string_view>

namespace hearth {

// The target of the shell link at `path` as a file-system path ("\" turned
// into "/", names in UTF-8), from the link info's local base path and common
// path suffix (the Unicode forms when the link carries them, else the ANSI
// forms, read as CP932). Empty for a missing, truncated, malformed or
// network-only link, or one without link info.
std::string ReadShellLink(const std::string& path);

// The same over the bytes of a link file. Never reads outside `bytes`.
std::string ShellLinkTarget(std::string_view bytes);

}  // namespace hearth

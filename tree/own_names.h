#pragma once
// The names that are this system's own in the public tree, spelled once:
// the access file, the start pages, the chat board and board files, the
// temporary upload files, and the maker's web site of the footer link and
// the FTP idle line.
#include <array>
#include <string_view>

namespace hearth {

// The per-folder access file (any letter case counts as it).
inline constexpr std::string_view kAccessFileName = "hearthauth.txt";
// A folder's start pages, in the order they are looked for.
inline constexpr std::array<std::string_view, 2> kStartPageNames = {"index.html", "index.htm"};
// The folder page's own file name, as its download name.
inline constexpr std::string_view kFolderPageName = kStartPageNames[0];
// A one-line chat board.
inline constexpr std::string_view kChatExtension = ".hearthchat";
// A board file of the old board function (never served as one).
inline constexpr std::string_view kBoardExtension = ".hearthbbs";
// A temporary upload file in TempDir.
inline constexpr std::string_view kTempFileExtension = ".hearthtmp";
// Neutral default of the maker's web site.
inline constexpr const char* kDefaultMakerSite = "https://hearth.invalid/";

}  // namespace hearth

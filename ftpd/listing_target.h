#pragma once
// What a LIST or NLST argument asks for, taken apart before the disk is
// touched: the option words in front ("-la"), the path behind them, a last
// segment that holds a wildcard, and the text that NLST puts in front of each
// name. Pure functions on Shift_JIS bytes.
#include <string>
#include <string_view>

namespace hearth {

// The argument without its leading words that begin with "-" (ls options,
// which are ignored) and the spaces after them; empty when only options came.
std::string_view ListingPath(std::string_view argument);

// True when `segment` holds "*" or "?". Neither byte can
// stand second in a Shift_JIS character, so a byte search finds them.
bool HasWildcard(std::string_view segment);

// The last segment of an FTP path (after its last "/"); the path itself when
// it holds no "/".
std::string_view LastSegment(std::string_view ftp_path);

// The text of `path` as the client gave it up to and including its last "/"
// or "\" that stands as a whole character; empty when it holds none.
std::string_view FolderPart(std::string_view path);

// `path` as the client gave it, closed by a "/" unless it already ends in a
// separator: what NLST puts in front of the names of that folder.
std::string FolderPrefix(std::string_view path);

// Whether `name` matches the byte-wise glob `pattern`: "*" stands for any
// run of characters, "?" for exactly one, every other character for itself;
// a Shift_JIS double-byte character counts as one character on both sides.
bool MatchesGlob(std::string_view pattern, std::string_view name);

}  // namespace hearth

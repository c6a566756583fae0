#pragma once
// One FTP command line taken apart: the trimmed line, its command word and
// argument, the line as the log may hold it, and the quoted form of a path
// in replies. Pure functions on Shift_JIS bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hearth {

// The line without the bytes outside 32..223 at either end (CR LF, other
// control bytes, Telnet's 0xFF and the like). At the end, a byte of 224 or
// above stays when it is the second byte of a Shift_JIS character (many kana
// and kanji end in one: «RETR にほん»). Bytes inside the line stay.
std::string TrimLine(std::string_view line);

struct TCommand {
  std::string Word;      // before the first space; the whole line without one
  std::string Argument;  // everything after that space, unchanged
};
TCommand SplitCommand(std::string line);

// The line as the log holds it: a line whose word is PASS (any case) keeps
// only its word, so no password reaches the log.
std::string LoggedCommandLine(std::string_view trimmed);

// REST's argument: an optional sign and decimal digits that fit a signed
// 64-bit number; nothing for anything else.
std::optional<int64_t> ParseRestartOffset(std::string_view argument);

// The path in double quotes, each double quote inside it doubled.
std::string QuotedPath(std::string_view path);

}  // namespace hearth

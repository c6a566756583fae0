#pragma once
// Small text helpers shared by every parser of the system: integer parsing
// with a default, trimming, line splitting, and comparison ignoring ASCII
// case.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hearth {

// The text as an integer: optional leading blanks (0x20), an optional "+" or
// "-", then decimal digits, or hexadecimal digits after a "$", "x" or "0x"
// prefix (either case of x). Empty text, any other byte (trailing blanks
// included) and overflow give `def`.
int64_t ParseInt64(std::string_view text, int64_t def);

// The text without the bytes 0x00-0x20 at either end.
std::string_view TrimControls(std::string_view text);

// The lines of a list file (spfiles/mime.txt, conf/igipa.ini): a byte 0x1A
// ends the text, lines end at LF, every CR is dropped (so CR LF ends a line
// like LF). A last line without LF counts; nothing follows a final LF.
std::vector<std::string> ListFileLines(std::string_view text);

// Maps "a".."z" onto "A".."Z"; every other byte stays.
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Equal length and equal bytes after mapping "a".."z" onto "A".."Z"; no other
// folding, so Shift_JIS bytes must be identical.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace hearth

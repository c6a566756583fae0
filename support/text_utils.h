#pragma once
// Cutting, searching and replacing in byte strings (Shift_JIS text or raw
// bytes). Ignoring case means ASCII case only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hearth {

// Returns the bytes before the first `delimiter` in `text` and removes them
// and the delimiter from `text`. Without a delimiter, returns the whole text
// and leaves `text` empty.
std::string CutToken(char delimiter, std::string& text);

// CutToken at TAB: reads the next field of a tab-separated line.
std::string CutField(std::string& text);

// ParseInt64 within the 32-bit range; nothing for anything that does not
// parse or lies outside that range.
std::optional<int32_t> TryParseInt(std::string_view text);
// The same with `def` for nothing.
int32_t ParseInt(std::string_view text, int32_t def);

// True when `needle` occurs in `haystack` as whole Shift_JIS characters: it
// starts and ends at character boundaries, single-byte characters compare
// without ASCII case (A-Z), double-byte ones byte for byte (a second byte
// that happens to be a letter is no letter: ア does not match ヂ). An empty
// needle is never found.
bool ContainsIgnoreCase(std::string_view needle, std::string_view haystack);

// Replaces every occurrence of `pattern`, left to right and without overlap;
// the replacement is not searched again. An empty pattern changes nothing.
std::string ReplaceAll(std::string_view text, std::string_view pattern,
                       std::string_view replacement);

// The same, comparing with EqualsIgnoreCase.
std::string ReplaceAllIgnoreCase(std::string_view text, std::string_view pattern,
                                 std::string_view replacement);

}  // namespace hearth

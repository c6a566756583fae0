#pragma once
// Base64 with the standard alphabet (A-Z a-z 0-9 + /): Basic credentials and
// the administrator name and password values of the settings files.
#include <string>
#include <string_view>

namespace hearth {

// Four characters per three bytes, padded with "=", no line breaks.
std::string Base64Encode(std::string_view bytes);
// Drops every "=" first; a character outside the alphabet counts as 63 (like
// "/"), it is not skipped. A last group of two or three characters gives one
// or two bytes, a single one nothing.
std::string Base64Decode(std::string_view text);

}  // namespace hearth

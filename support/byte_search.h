#pragma once
// Where a byte string first occurs in another: the search behind the end of
// an uploaded part, fast on ordinary data and linear in the bytes scanned
// whatever the client sends.
#include <cstddef>
#include <string_view>

namespace hearth {

// Offset of the first occurrence of `needle` in `haystack`, or
// std::string_view::npos; the same answers as haystack.find(needle), so an
// empty needle is found at 0.
size_t FindBytes(std::string_view haystack, std::string_view needle);

}  // namespace hearth

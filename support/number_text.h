#pragma once
// Numbers as the pages and the log show them: "," every three digits,
// whatever the locale.
#include <cstdint>
#include <string>

namespace hearth {

// Whole number with thousands separators: 1234567 -> "1,234,567".
std::string FormatThousands(int64_t n);
// FormatThousands appended to `out`.
void AppendThousands(std::string& out, int64_t n);

// Size text of folder pages: the size in G, M or K with one decimal (or the
// plain number below 1024), then "/" and the exact byte count:
// 1536 -> "1.5K/1,536bytes", 512 -> "512/512bytes".
std::string FormatSize(int64_t size);
// FormatSize appended to `out`.
void AppendSize(std::string& out, int64_t size);

}  // namespace hearth

#pragma once
// Where a request path leads in the public folder.
#include <cstdint>
#include <string>

namespace hearth {

inline constexpr uint8_t kKindNothing = 0;
inline constexpr uint8_t kKindFile = 1;
inline constexpr uint8_t kKindFolder = 2;

struct TOakPathInfo {
  std::string UriPath;    // the request path as received, still percent-encoded
  std::string Name;       // the entry's own name (disk bytes); "/" for the root
  std::string LocalPath;  // disk path; a folder ends with "/"
  std::string AuthFile;   // the access file that governs the result, or empty
  uint8_t Kind = kKindNothing;
};

}  // namespace hearth

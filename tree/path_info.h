#pragma once
// Where a request path leads in the public folder.
#include <cstdint>
#include <string>

namespace hearth {

inline constexpr uint8_t kKindNothing = 0;
inline constexpr uint8_t kKindFile = 1;
inline constexpr uint8_t kKindFolder = 2;

struct TOakPathInfo {
  std::string UriPath;  // the request path as received, still percent-encoded
  // The request path of the place resolved: the segments it used as they
  // came (".." and the other dropped segments left out), "/" after a
  // folder's; the URLs a page gives for the place start with it.
  std::string PlacePath;
  std::string Name;       // the entry's own name (disk bytes); "/" for the root
  std::string LocalPath;  // disk path; a folder ends with "/"
  // The access file that governs the path as it was walked, or empty. It may
  // name something that is no usable file (a folder, a FIFO, a dangling
  // symlink): the check then denies. A folder path (ending with "/") stands
  // for a folder whose names couldn't be read, which denies too.
  std::string AuthFile;
  // True when a symlink or shell link led the path to a place inside the
  // public folder whose governing access file (walked from the real public
  // folder down the real path, the access files above that place included)
  // is another one than AuthFile. RealAuthFile is then that file, with the
  // same meaning as AuthFile, or empty when none governs that place (read
  // for everyone). Both are checked, and the request gets only the rights
  // both grant.
  bool OtherRealPlace = false;
  std::string RealAuthFile;
  uint8_t Kind = kKindNothing;
};

}  // namespace hearth

#pragma once
// What a request may do: one byte of rights, and the Basic credentials it
// carried.
#include <cstdint>
#include <string>

namespace hearth {

using AccessRights = uint8_t;
inline constexpr AccessRights arRead = 1 << 0;        // r: may access at all
inline constexpr AccessRights arUpload = 1 << 1;      // u: HTTP upload
inline constexpr AccessRights arWrite = 1 << 2;       // w: FTP store
inline constexpr AccessRights arFlagA = 1 << 3;       // a: tested by neither server
inline constexpr AccessRights arDelete = 1 << 4;      // d: FTP delete
inline constexpr AccessRights arMakeFolder = 1 << 5;  // f: FTP make folder
inline constexpr AccessRights arMatched = 1 << 6;     // any line matched
inline constexpr AccessRights kAllRights = 0x7F;      // the administrator

struct TOakAuthorization {
  std::string User;
  std::string Password;
  bool Present = false;  // credentials given and well formed
};

}  // namespace hearth

#pragma once
// The parts of a disk path or name that the HTTP pages and answers look at.
#include <string_view>

namespace hearth {

// The bytes after the last "/" of a path; the whole path without one.
inline std::string_view LastName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A name's extension from its last ".", the dot included; empty without one.
inline std::string_view ExtensionOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

}  // namespace hearth

/*
 * Has realpath allocate its result, which is copied into the string and then freed.
 */
#include "platform/real_path.h"

#include <cstdlib>
#include <memory>

namespace hearth {

std::string RealPath(const std::string& path) {
  if (path.empty()) return {};
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return {};
  return real.get();
}

}  // namespace hearth

#include "ftpd/listing_target.h"

#include <vector>

#include "http/shift_jis.h"

namespace hearth {
namespace {

bool IsSeparatorAt(std::string_view s, size_t i) {
  return SjisCharLength(s, i) == 1 && (s[i] == '/' || s[i] == '\\');
}

// The whole characters of a Shift_JIS text, each as its bytes.
std::vector<std::string_view> Characters(std::string_view s) {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < s.size();) {
    const size_t n = SjisCharLength(s, i);
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

std::string_view ListingPath(std::string_view argument) {
  std::string_view rest = argument;
  for (;;) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '-') return rest;
    const size_t space = rest.find(' ');
    if (space == std::string_view::npos) return {};
    rest.remove_prefix(space);
  }
}

bool HasWildcard(std::string_view segment) {
  return segment.find_first_of("*?") != std::string_view::npos;
}

std::string_view LastSegment(std::string_view ftp_path) {
  const size_t slash = ftp_path.rfind('/');
  return slash == std::string_view::npos ? ftp_path : ftp_path.substr(slash + 1);
}

std::string_view FolderPart(std::string_view path) {
  size_t end = 0;
  for (size_t i = 0; i < path.size(); i += SjisCharLength(path, i)) {
    if (IsSeparatorAt(path, i)) end = i + 1;
  }
  return path.substr(0, end);
}

std::string FolderPrefix(std::string_view path) {
  std::string prefix(path);
  if (!prefix.empty() && FolderPart(prefix).size() != prefix.size()) prefix += '/';
  return prefix;
}

bool MatchesGlob(std::string_view pattern, std::string_view name) {
  const std::vector<std::string_view> p = Characters(pattern);
  const std::vector<std::string_view> n = Characters(name);
  // The classic two-pointer match with one step back to the last "*".
  size_t pi = 0, ni = 0;
  size_t star = std::string_view::npos, star_n = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == "*") {
      star = pi++;
      star_n = ni;
    } else if (pi < p.size() && (p[pi] == "?" || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      ni = ++star_n;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == "*") ++pi;
  return pi == p.size();
}

}  // namespace hearth

/*
 * Judges places by their names, resolving symlinks first where the real place matters. The
 * hidden-place check cuts the public folder's real path off and tests the names left.
 */
#include "tree/place_rules.h"

#include "http/text_utils.h"
#include "platform/real_path.h"
#include "support/path_utils.h"
#include "support/shell_link.h"

namespace hearth {
namespace {

bool HasHiddenName(std::string_view path) {
  size_t pos = 0;
  while (pos < path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    if (IsHiddenName(path.substr(pos, slash - pos))) return true;
    pos = slash + 1;
  }
  return false;
}

}  // namespace

bool IsAccessFileName(std::string_view name) {
  return EqualsIgnoreCase(name, kAccessFileName);
}

bool LeadsToAccessFile(const std::string& path) {
  return IsAccessFileName(LastName(RealPath(path)));
}

std::string ShortcutTarget(const std::string& link_path) {
  std::string target = ReadShellLink(link_path);
  if (target.empty() || target.front() != '/') return {};
  return target;
}

bool RelativeToRoot(const std::string& real, const std::string& real_root, std::string& relative) {
  // A public folder without a real path contains nothing, so the hidden check then tests the whole
  // path.
  if (real_root.empty() || real.empty()) return false;
  if (real == real_root) {
    relative.clear();
    return true;
  }
  // The root "/" itself: every real path lies inside it.
  const size_t prefix = real_root == "/" ? 0 : real_root.size();
  // The "/" after the prefix keeps siblings out: with real_root "/srv/pub", "/srv/public/a" has
  // "l" at index 8 and fails, while "/srv/pub/a" gives "a".
  if (real.compare(0, prefix, real_root, 0, prefix) != 0 || real.size() <= prefix ||
      real[prefix] != '/') {
    return false;
  }
  relative = real.substr(prefix + 1);
  return true;
}

bool RealPathLiesInHiddenPlace(const std::string& real, const std::string& real_root) {
  if (real.empty()) return false;
  std::string relative;
  if (RelativeToRoot(real, real_root, relative)) return HasHiddenName(relative);
  // Outside the public folder no leading part is exempt: a dot-name anywhere on the real path
  // hides the place.
  return HasHiddenName(real);
}

bool LiesInHiddenPlace(const std::string& path, const std::string& root) {
  return RealPathLiesInHiddenPlace(RealPath(path), RealPath(root));
}

}  // namespace hearth

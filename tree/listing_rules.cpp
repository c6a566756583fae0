/*
 * Checks the name alone first, so only a symlink whose name passes has its target resolved.
 */
#include "tree/listing_rules.h"

#include "support/path_utils.h"
#include "tree/place_rules.h"

namespace hearth {

bool IsListedEntry(const std::string& folder, std::string_view name, bool is_symlink,
                   const std::string& root, const TListingRules& rules) {
  if (name.empty() || name == "." || name == "..") return false;
  if (!rules.ShowHidden && IsHiddenName(name)) return false;
  const bool access_name = IsAccessFileName(name);
  if (access_name && !rules.ShowAccessFileNames) return false;
  if (!is_symlink) return true;
  const std::string path = folder + std::string(name);
  // A name like the access file's gets here only with ShowAccessFileNames set, so a target of that
  // name doesn't hide it.
  if (!access_name && LeadsToAccessFile(path)) return false;
  return rules.ShowHidden || !LiesInHiddenPlace(path, root);
}

}  // namespace hearth

#pragma once
// What ModernPages adds to a folder page below its links: a search box
// (when search is on), an upload area where the visitor may upload (the
// plain form, which the script of spfiles/modern.js turns into a drop area
// that sends several files, each as its own upload), and a link to the
// configuration page for the administrator.
#include <string>

#include "tree/hearth_settings.h"

namespace hearth {

struct TModernFolderParts {
  bool search_on = false;
  bool upload_allowed = false;
  bool config_link = false;  // the request carries the administrator's login
};

std::string ModernFolderBlock(const THearthSettings& settings, const TModernFolderParts& parts);

}  // namespace hearth

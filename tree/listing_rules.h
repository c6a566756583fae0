#pragma once
// What every listing of the public tree (folder pages, searches, file
// lists, FTP LIST and NLST) makes of a folder's entry before anything else:
// a dot-name is no entry, nor is a symlink that leads into a dot-place or to
// the access file, and the access file's own name is shown only where the
// listing names it.
#include <string>
#include <string_view>

namespace hearth {

struct TListingRules {
  // Entries named like the access file (any letter case) are shown: the
  // search and the file list name it like any file (opening it is refused).
  bool ShowAccessFileNames = false;
  // Dot-names and symlinks into dot-places are shown (FTP with
  // FtpIgnoresAccessFiles).
  bool ShowHidden = false;
};

// True when the entry `name` of `folder` (ends with "/") may be listed;
// `is_symlink` tells whether the name is a symlink, which is then judged
// where it really leads (below the public folder `root`).
bool IsListedEntry(const std::string& folder, std::string_view name, bool is_symlink,
                   const std::string& root, const TListingRules& rules);

}  // namespace hearth

#pragma once
// The search below a folder: the walk through the folder and every folder
// below it (folder shortcuts and symlinks followed), the names that match
// the keyword and the result lines they give.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "httpd/access_control.h"
#include "tree/hearth_settings.h"
#include "tree/path_info.h"

namespace hearth {

// What one search found.
struct TSearchState {
  std::string Keyword;     // the decoded keyword (Shift_JIS)
  int32_t Count = 0;       // matches so far
  std::string Results;     // their result lines, in the order found
  bool Truncated = false;  // the walk ended at MaxFilelist with entries left
};

// What a search may look at besides the folders.
struct TSearchScope {
  const THearthSettings& Settings;
  // The request's credentials: every access file on the way decides for
  // them, the administrator's included.
  const TOakAuthorization& Auth;
  // Asked before each entry: false ends the whole walk (the server stops).
  std::function<bool()> KeepGoing;
  // Told of an access file that is there but can't be used; its folder and
  // everything below it are left out.
  std::function<void(AccessFileFault fault, const std::string& file)> OnUnusableAccessFile;
};

// Walks `local_folder` (a disk path) and every folder below it, depth first
// in the order the folders give their names: a folder's own line comes
// before what was found inside it. `link` is the folder's link as the
// request carried it (percent-encoded, ends with "/") and `text` the page
// text of that path (escaped, ends with "/"). A folder whose access file
// does not grant the read right, or can't be used, is left out with all
// below it; each real folder (device and inode) is walked once, so links
// that lead back up end there. The walk keeps its own stack of folders, so
// a deep tree costs memory, never the thread's stack.
void SearchFolder(const TSearchScope& scope, const std::string& link, const std::string& text,
                  const std::string& local_folder, TSearchState& state);

// The text a name is matched by: its Shift_JIS form, each character that
// Shift_JIS lacks as "&#N;" (as a browser sends such a character from a
// Shift_JIS form).
std::string SearchTextOf(std::string_view disk_name);

// One result line: the link K (percent-encoded), the page text of the path,
// and the size in bytes (-1: none shown).
std::string FindResultLine(std::string_view link, std::string_view text, int64_t size);

}  // namespace hearth

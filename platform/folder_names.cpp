#include "platform/folder_names.h"

#include <dirent.h>

#include <cerrno>
#include <memory>

namespace hearth {
namespace {
struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
}  // namespace

bool VisitFolderNames(const std::string& folder,
                      const std::function<void(std::string_view name)>& visit) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return false;
  for (;;) {
    // Cleared on each pass because visit may set errno, and readdir leaves it untouched at the
    // end.
    errno = 0;
    // readdir on a stream that this thread alone reads is safe (readdir_r is
    // the deprecated form). NOLINTNEXTLINE(concurrency-mt-unsafe)
    dirent* e = readdir(dir.get());
    if (e == nullptr) return errno == 0;  // the end, or a read error
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    visit(name);
  }
}

}  // namespace hearth

#pragma once
// Small files read and written as a whole (settings, refused ranges). A
// replacement never loses the old contents: the new text goes into a file of
// its own in the same folder, is flushed to disk and only then renamed over
// the old one, so a reader sees either the old file or the new one.
#include <string>
#include <string_view>

namespace hearth {

enum class WholeFileRead {
  kRead,     // `out` holds the file's bytes
  kMissing,  // nothing exists at the path
  kFailed,   // something exists but can't be read (a folder, a FIFO or device, a
             // dangling symlink, no permission, an I/O error)
};

// Reads the whole regular file at `path` into `out` (cleared first). Never
// waits on a FIFO.
WholeFileRead ReadWholeFile(const std::string& path, std::string& out);

// The path of the new file that ReplaceWholeFile writes before the rename:
// `path` + ".new", in the same folder so that the rename never crosses file
// systems.
std::string ReplacementPath(const std::string& path);

// Replaces the file at `path` with `contents` (creating it when missing): the
// new file is written, fsync'ed and renamed over `path`, then the folder is
// fsync'ed. A replaced file keeps its permission bits; a symlink at `path` is
// replaced by the file itself. False when any step fails: the old file is then
// untouched and the new one removed.
bool ReplaceWholeFile(const std::string& path, std::string_view contents);

}  // namespace hearth

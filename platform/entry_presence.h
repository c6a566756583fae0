#pragma once
// Whether a folder holds an entry of a given name, whatever that entry is.
#include <string>

namespace hearth {

enum class EntryPresence {
  kAbsent,   // no entry of that name
  kPresent,  // an entry: a file, folder, FIFO, or a symlink (dangling or not)
  kUnknown,  // the folder can't be searched (no permission, I/O error)
};

// Looks the entry `path` up without following a symlink at its end (lstat).
EntryPresence EntryAt(const std::string& path);

}  // namespace hearth

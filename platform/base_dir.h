#pragma once
// The process-wide base folder: where conf/, log/, spfiles/ and temp/ live.
// It stands for "the folder of the executable": the folder of /proc/self/exe
// unless `--base DIR` (or a test) names another. Always ends with "/".
#include <string>

namespace hearth {

// The base folder, with a trailing "/".
std::string BaseDir();

// Replaces the base folder; a missing trailing "/" is added. Safe to call
// before any thread reads it (start-up, test set-up).
void SetBaseDir(const std::string& dir);

}  // namespace hearth

#include "support/file_head.h"

#include <fstream>

#include "platform/file_info.h"

namespace hearth {

bool ReadFileHead(const std::string& path, size_t max_bytes, std::string& out) {
  out.clear();
  FileInfo info = StatPath(path);
  if (info.kind != EntryKind::kFile) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Sized by the file, so a small file costs a small buffer.
  size_t want = info.size < 0 ? 0 : static_cast<size_t>(info.size);
  if (want > max_bytes) want = max_bytes;
  out.resize(want);
  in.read(out.data(), static_cast<std::streamsize>(want));
  if (in.bad()) {
    out.clear();
    return false;
  }
  out.resize(static_cast<size_t>(in.gcount()));
  return true;
}

}  // namespace hearth

#include "ftpd/ftp_paths.h"

#include <vector>

#include "http/shift_jis.h"
#include "platform/file_info.h"
#include "platform/text_codec.h"
#include "support/path_utils.h"

namespace hearth {
namespace {

// The argument with every whole-character "\" turned into "/".
std::string WithSlashes(std::string_view argument) {
  std::string out(argument);
  // Steps by whole characters, so the second byte of a two-byte character is never tested by
  // itself.
  for (size_t i = 0; i < out.size(); i += SjisCharLength(out, i)) {
    if (SjisCharLength(out, i) == 1 && out[i] == '\\') out[i] = '/';
  }
  return out;
}

}  // namespace

std::string AbsolutePath(std::string_view argument, std::string_view current_dir) {
  std::string path = WithSlashes(argument);
  // In "/a/b" the argument "../c" becomes "/a/b/../c", which the loop below reduces to "/a/c".
  if (path.empty() || path.front() != '/') path = std::string(current_dir) + "/" + path;
  // "/" (0x2F) is never the second byte of a Shift_JIS character, so the
  // path splits at its bytes.
  std::vector<std::string_view> kept;
  // The kept segments are views into `path`, which must not change from here on.
  std::string_view rest = path;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(segment);
  }
  if (kept.empty()) return "/";
  std::string result;
  for (std::string_view segment : kept) {
    result += '/';
    result += segment;
  }
  return result;
}

std::string ParentPath(std::string_view ftp_path) {
  const size_t slash = ftp_path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return "/";
  return std::string(ftp_path.substr(0, slash));
}

bool IsUsableArgument(std::string_view argument) {
  // The length is given because the set starts with NUL; without it the set would be empty and
  // every argument would pass.
  return argument.find_first_of(std::string_view("\0\r\n\t", 4)) == std::string_view::npos;
}

std::string DiskPath(const std::string& root_dir, std::string_view ftp_path, NameWire wire) {
  std::string path = WithBackslash(root_dir);
  std::string_view rest = ftp_path;
  while (!rest.empty()) {
    if (rest.front() == '/') {
      rest.remove_prefix(1);
      continue;
    }
    const size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    std::string chosen;
    for (const std::string& reading : DiskNameReadings(segment, wire)) {
      if (StatPath(path + reading).kind != EntryKind::kNone) {
        chosen = reading;
        break;
      }
    }
    if (chosen.empty()) chosen = NewDiskName(segment);
    path += chosen;
    if (!rest.empty()) path += '/';
  }
  return path;
}

}  // namespace hearth

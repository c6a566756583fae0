#include "tree/ftp_paths.h"

#include <vector>

#include "http/shift_jis.h"

namespace hearth {
namespace {

// The argument with every whole-character "\" turned into "/".
std::string WithSlashes(std::string_view argument) {
  std::string out(argument);
  for (size_t i = 0; i < out.size(); i += SjisCharLength(out, i)) {
    if (SjisCharLength(out, i) == 1 && out[i] == '\\') out[i] = '/';
  }
  return out;
}

}  // namespace

std::string AbsolutePath(std::string_view argument, std::string_view current_dir) {
  std::string path = WithSlashes(argument);
  if (path.empty() || path.front() != '/') path = std::string(current_dir) + "/" + path;
  // "/" (0x2F) is never the second byte of a Shift_JIS character, so the
  // path splits at its bytes.
  std::vector<std::string_view> kept;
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
  return argument.find_first_of(std::string_view("\0\r\n\t", 4)) == std::string_view::npos;
}

std::vector<std::string> FtpSegments(std::string_view ftp_path) {
  std::vector<std::string> segments;
  std::string_view rest = ftp_path;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (!segment.empty()) segments.emplace_back(segment);
  }
  return segments;
}

TPlaceResult FtpPlace(const std::string& root_dir, std::string_view ftp_path, bool refuse_hidden,
                      NameWire wire) {
  TConfineRules rules;
  rules.Wire = wire;
  rules.FollowShortcuts = false;
  rules.DropBadSegments = false;  // ".." is resolved on the FTP path already
  rules.WholePath = true;
  rules.RefuseHidden = refuse_hidden;
  return ConfinePlace(root_dir, FtpSegments(ftp_path), rules);
}

std::string DiskPath(const std::string& root_dir, std::string_view ftp_path, NameWire wire) {
  TPlaceResult place = FtpPlace(root_dir, ftp_path, false, wire);
  return place ? std::move(place->LocalPath) : std::move(place.error().Place.LocalPath);
}

}  // namespace hearth

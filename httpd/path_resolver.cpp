#include "httpd/path_resolver.h"

#include <array>
#include <vector>

#include "http/shift_jis.h"
#include "http/text_utils.h"
#include "httpd/access_name_cache.h"
#include "httpd/place_rules.h"
#include "platform/entry_presence.h"
#include "platform/file_info.h"
#include "platform/real_path.h"
#include "platform/text_codec.h"
#include "support/path_utils.h"
#include "support/shell_link.h"
#include "support/text_utils.h"

namespace hearth {
namespace {

constexpr std::string_view kSpecialPrefix = "/hearth.spfile.";
// At most this many characters after the prefix name a special resource.
constexpr size_t kMaxSpecialNameLength = 255;
constexpr std::string_view kSpecialFolder = "spfiles/";
// More classifications than this in one resolution (deep paths, chains or
// loops of shell links) end it.
constexpr int kMaxClassifications = 100;
constexpr std::string_view kLoopError = "CheckPath - LOOP ERROR";
constexpr std::array<std::string_view, 2> kDefaultPages = {"index.html", "index.htm"};

// The short names of the listing's own files in spfiles/.
struct SpecialName {
  std::string_view request;
  std::string_view file;
};
constexpr std::array<SpecialName, 4> kSpecialNames = {{
    {"file", "file.gif"},
    {"url", "url.gif"},
    {"folder", "folder.gif"},
    {"style", "style.css"},
}};

// The first default page that is a regular file in `folder` (ends with "/"),
// or empty.
std::string FindDefaultPage(const std::string& folder) {
  for (std::string_view page : kDefaultPages) {
    std::string candidate = folder + std::string(page);
    if (IsRegularFile(candidate)) return std::string(page);
  }
  return {};
}

// "/hearth.spfile.<name>": the file in spfiles/ it names, or false.
bool ResolveSpecial(const std::string& exe_dir, const std::string& raw_path, TOakPathInfo& info) {
  if (raw_path.compare(0, kSpecialPrefix.size(), kSpecialPrefix) != 0) return false;
  size_t end = kSpecialPrefix.size();
  for (size_t chars = 0; end < raw_path.size() && chars < kMaxSpecialNameLength; ++chars) {
    end += SjisCharLength(raw_path, end);
  }
  std::string name = raw_path.substr(kSpecialPrefix.size(), end - kSpecialPrefix.size());
  name = ReplaceAllIgnoreCase(name, "..", "");
  if (name.empty()) return false;
  for (const SpecialName& special : kSpecialNames) {
    if (name == special.request) {
      name = std::string(special.file);
      break;
    }
  }
  info.UriPath = raw_path;
  info.Kind = kKindFile;
  info.Name = name;
  info.LocalPath = WithBackslash(exe_dir) + std::string(kSpecialFolder) + name;
  info.AuthFile.clear();
  return true;
}

// Classifies `local_path` + one of the segment's disk readings: the first
// reading that names something wins; when none does, the first reading is
// kept. Appends the chosen name to `local_path`.
PathKind ClassifySegment(std::string& local_path, const std::string& decoded) {
  std::vector<std::string> readings = DiskNameReadings(decoded);
  for (const std::string& reading : readings) {
    std::string candidate = local_path + reading;
    PathKind kind = ClassifyPath(candidate);
    if (kind != PathNone) {
      local_path = std::move(candidate);
      return kind;
    }
  }
  local_path += readings.front();
  return PathNone;
}

// What identifies an access-file path whatever way it was reached: its
// folder's real path and its own name (the file itself may be a dangling
// symlink). A folder path (ending with "/") stands for that folder.
std::string PlaceKey(const std::string& path) {
  if (path.empty()) return {};
  if (path.back() == '/') return RealPath(path) + "/";
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  return RealPath(folder) + "/" + std::string(LastName(path));
}

// The access file that governs the real place `real` (a real path inside
// `real_root`, `relative` below it): walked from the real public folder down
// to the place's folder (a file's own folder, or the folder itself).
std::string RealPlaceAccessFile(const std::string& real_root, std::string_view relative,
                                bool is_folder) {
  std::string folder = WithBackslash(real_root);
  std::string governing = FindAccessFile(folder);
  size_t pos = 0;
  while (pos < relative.size()) {
    size_t slash = relative.find('/', pos);
    if (slash == std::string_view::npos) {
      if (!is_folder) break;  // the file's own name
      slash = relative.size();
    }
    folder.append(relative.substr(pos, slash - pos)).append("/");
    std::string access_file = FindAccessFile(folder);
    if (!access_file.empty()) governing = std::move(access_file);
    pos = slash + 1;
  }
  return governing;
}

// After the walk: a file whose real name is the access file's is nothing,
// whatever the link to it is called; a place a link led to inside the public
// folder is also governed by its own access files.
void CheckWhereItLeads(const std::string& root, bool followed_link, TOakPathInfo& info) {
  if (info.Kind == kKindNothing) return;
  const std::string real = RealPath(info.LocalPath);
  if (real.empty()) return;
  if (info.Kind == kKindFile && IsAccessFileName(LastName(real))) {
    info.Kind = kKindNothing;
    return;
  }
  const std::string real_root = RealPath(root);
  std::string relative;
  // Outside the public folder the access files on the walked path govern.
  if (!RelativeToRoot(real, real_root, relative)) return;
  if (!followed_link && info.LocalPath.compare(0, root.size(), root) == 0) {
    std::string_view walked = std::string_view(info.LocalPath).substr(root.size());
    if (!walked.empty() && walked.back() == '/') walked.remove_suffix(1);
    if (walked == relative) return;  // no symlink on the way
  }
  std::string governing = RealPlaceAccessFile(real_root, relative, info.Kind == kKindFolder);
  if (PlaceKey(governing) == PlaceKey(info.AuthFile)) return;
  info.OtherRealPlace = true;
  info.RealAuthFile = std::move(governing);
}

}  // namespace

bool IsBadSegment(std::string_view decoded_segment) {
  if (decoded_segment == "..") return true;
  if (decoded_segment.find('\0') != std::string_view::npos) return true;
  return FindSjisSeparator(decoded_segment) != std::string_view::npos;
}

std::string FindAccessFile(const std::string& folder) {
  const std::string exact = folder + std::string(kAccessFileName);
  switch (EntryAt(exact)) {
    case EntryPresence::kPresent:
      return exact;
    case EntryPresence::kUnknown:
      return folder;
    case EntryPresence::kAbsent:
      break;
  }
  const TAccessNameVariant variant = SharedAccessNameCache().Lookup(folder);
  switch (variant.Found) {
    case TAccessNameVariant::State::kFound:
      return folder + variant.Name;
    case TAccessNameVariant::State::kUnknown:
      return folder;
    case TAccessNameVariant::State::kNone:
      break;
  }
  return {};
}

bool RealPlaceAccessFileOf(const std::string& root, const std::string& folder,
                           std::string& governing) {
  const std::string real = RealPath(folder);
  const std::string real_root = RealPath(root);
  std::string relative;
  if (real.empty() || !RelativeToRoot(real, real_root, relative)) return false;
  governing = RealPlaceAccessFile(real_root, relative, true);
  return true;
}

TOakPathInfo ResolvePath(const std::string& exe_dir, const THearthSettings& settings,
                         const TOakURI& uri) {
  TOakPathInfo info;
  const std::string raw_path = uri.GetRawPath();
  if (ResolveSpecial(exe_dir, raw_path, info)) return info;

  const std::string root = WithBackslash(settings.RootDir);
  info.UriPath = raw_path;
  info.LocalPath = root;
  info.Name = "/";
  info.Kind = IsFolder(root) ? kKindFolder : kKindNothing;
  const int count = uri.SegmentCount();
  if (count == 0 && info.Kind == kKindFolder) {
    std::string page = FindDefaultPage(info.LocalPath);
    if (!page.empty()) {
      info.LocalPath += page;
      info.Name = std::move(page);
      info.Kind = kKindFile;
    }
  }
  info.AuthFile = FindAccessFile(root);
  if (count == 0) {
    CheckWhereItLeads(root, false, info);
    return info;
  }

  int steps = 0;
  bool followed_link = false;
  for (int i = 0; i < count; ++i) {
    const std::string decoded = UrlDecode(uri.GetSegment(i), false);
    if (IsBadSegment(decoded)) continue;
    bool first_pass = true;
    bool usable_target = true;
    PathKind kind = PathNone;
    for (;;) {
      if (++steps > kMaxClassifications) {
        info.Kind = kKindNothing;
        info.LocalPath = std::string(kLoopError);
        return info;
      }
      if (first_pass) {
        kind = ClassifySegment(info.LocalPath, decoded);
        first_pass = false;
      } else if (!usable_target || LiesInHiddenPlace(info.LocalPath, root)) {
        // An unreadable link, a target that is no absolute path, or one that
        // lies in a dot-folder (.ssh, .git) anywhere on its real path:
        // nothing.
        kind = PathNone;
      } else {
        kind = ClassifyPath(info.LocalPath);
      }
      if (kind != PathShellLink) break;
      followed_link = true;
      std::string target = ShortcutTarget(info.LocalPath);
      usable_target = !target.empty();
      // A target that can't be used still goes to the log as the link holds it.
      info.LocalPath = usable_target ? std::move(target) : ReadShellLink(info.LocalPath);
    }
    info.Kind = static_cast<uint8_t>(kind);
    if (kind == PathFolder) {
      // A dot-folder (.git, .ssh) and everything below it is nothing.
      if (IsHidden(info.LocalPath)) {
        info.Kind = kKindNothing;
        break;
      }
      AddBackslash(info.LocalPath);
      std::string access_file = FindAccessFile(info.LocalPath);
      if (!access_file.empty()) info.AuthFile = std::move(access_file);
    }
    if (info.Kind == kKindNothing) break;
    if (info.Kind == kKindFile && i != count - 1) break;
  }

  if (info.Kind == kKindFile) {
    info.Name = std::string(LastName(info.LocalPath));
    if (uri.TrailingSlash || IsAccessFileName(info.Name)) info.Kind = kKindNothing;
  } else if (info.Kind == kKindFolder) {
    info.Name.clear();
    if (!uri.TrailingSlash || !IsFolder(info.LocalPath)) {
      info.Kind = kKindNothing;
    } else {
      std::string page = FindDefaultPage(info.LocalPath);
      if (!page.empty()) {
        info.LocalPath += page;
        info.Name = std::move(page);
        info.Kind = kKindFile;
      }
    }
  }
  CheckWhereItLeads(root, followed_link, info);
  return info;
}

}  // namespace hearth

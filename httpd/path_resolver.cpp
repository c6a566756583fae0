#include "httpd/path_resolver.h"

#include <array>
#include <vector>

#include "http/shift_jis.h"
#include "http/text_utils.h"
#include "httpd/access_name_cache.h"
#include "httpd/page_names.h"
#include "httpd/place_rules.h"
#include "platform/entry_presence.h"
#include "platform/file_info.h"
#include "platform/path_stat.h"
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
// or empty. `symlink` tells whether the page's name is a symlink.
std::string FindDefaultPage(const std::string& folder, bool& symlink) {
  for (std::string_view page : kDefaultPages) {
    const PathStat look = StatNoticingLink(folder + std::string(page));
    if (look.info.kind == EntryKind::kFile) {
      symlink = look.symlink;
      return std::string(page);
    }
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
// reading that names something wins; when none does, the name a new entry
// would take is kept. Appends the chosen name to `local_path`; `look` is
// what the look at it found.
PathKind ClassifySegment(std::string& local_path, const std::string& decoded, NameWire wire,
                         PathStat& look) {
  std::vector<std::string> readings = DiskNameReadings(decoded, wire);
  for (const std::string& reading : readings) {
    std::string candidate = local_path + reading;
    look = StatNoticingLink(candidate);
    PathKind kind = ClassifyPath(candidate, look.info);
    if (kind != PathNone) {
      local_path = std::move(candidate);
      return kind;
    }
  }
  local_path += NewDiskName(decoded);
  look = {};
  return PathNone;
}

// True when `walked` (the path below the public folder) is made of plain
// names only: none empty, none "." or "..".
bool IsPlainWalk(std::string_view walked) {
  size_t pos = 0;
  while (pos < walked.size()) {
    size_t slash = walked.find('/', pos);
    if (slash == std::string_view::npos) slash = walked.size();
    const std::string_view name = walked.substr(pos, slash - pos);
    if (name.empty() || name == "." || name == "..") return false;
    pos = slash + 1;
  }
  return true;
}

// FindAccessFile; `stamp`, when given, is that of a stat of `folder` just
// made, which the name cache takes instead of looking again.
std::string FindAccessFileOf(const std::string& folder, const std::optional<ChangeStamp>* stamp) {
  const std::string exact = folder + std::string(kAccessFileName);
  switch (EntryAt(exact)) {
    case EntryPresence::kPresent:
      return exact;
    case EntryPresence::kUnknown:
      return folder;
    case EntryPresence::kAbsent:
      break;
  }
  const TAccessNameVariant variant = stamp != nullptr
                                         ? SharedAccessNameCache().Lookup(folder, *stamp)
                                         : SharedAccessNameCache().Lookup(folder);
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
// folder is also governed by its own access files. `symlink_on_way`: a name
// walked below the public folder was a symlink.
void CheckWhereItLeads(const std::string& root, bool followed_link, bool symlink_on_way,
                       TOakPathInfo& info) {
  if (info.Kind == kKindNothing) return;
  if (!followed_link && !symlink_on_way && info.LocalPath.compare(0, root.size(), root) == 0 &&
      IsPlainWalk(std::string_view(info.LocalPath).substr(root.size()))) {
    // Plain names, none a symlink, below the public folder: the real path is
    // the real public folder's followed by the walked names, so the place
    // is the one walked and its real name the walked name.
    if (info.Kind == kKindFile && IsAccessFileName(LastName(info.LocalPath))) {
      info.Kind = kKindNothing;
    }
    return;
  }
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
  return FindAccessFileOf(folder, nullptr);
}

std::string FindAccessFile(const std::string& folder, const std::optional<ChangeStamp>& stamp) {
  return FindAccessFileOf(folder, &stamp);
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
  // One look at the public folder gives its kind and the stamp that the
  // access-name cache checks.
  const PathStat root_look = StatNoticingLink(root);
  info.Kind = root_look.info.kind == EntryKind::kFolder ? kKindFolder : kKindNothing;
  const int count = uri.SegmentCount();
  bool symlink_on_way = false;
  if (count == 0 && info.Kind == kKindFolder) {
    std::string page = FindDefaultPage(info.LocalPath, symlink_on_way);
    if (!page.empty()) {
      info.LocalPath += page;
      info.Name = std::move(page);
      info.Kind = kKindFile;
    }
  }
  info.AuthFile = FindAccessFile(root, root_look.stamp);
  if (count == 0) {
    CheckWhereItLeads(root, false, symlink_on_way, info);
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
    PathStat look;
    for (;;) {
      if (++steps > kMaxClassifications) {
        info.Kind = kKindNothing;
        info.LocalPath = std::string(kLoopError);
        return info;
      }
      if (first_pass) {
        kind = ClassifySegment(info.LocalPath, decoded, LinkNameWire(settings), look);
        if (look.symlink) symlink_on_way = true;
        first_pass = false;
      } else if (!usable_target || LiesInHiddenPlace(info.LocalPath, root)) {
        // An unreadable link, a target that is no absolute path, or one that
        // lies in a dot-folder (.ssh, .git) anywhere on its real path:
        // nothing.
        kind = PathNone;
      } else {
        look = StatNoticingLink(info.LocalPath);
        kind = ClassifyPath(info.LocalPath, look.info);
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
      std::string access_file = FindAccessFile(info.LocalPath, look.stamp);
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
    // The kind comes from the last look at LocalPath, which found a folder.
    if (!uri.TrailingSlash) {
      info.Kind = kKindNothing;
    } else {
      std::string page = FindDefaultPage(info.LocalPath, symlink_on_way);
      if (!page.empty()) {
        info.LocalPath += page;
        info.Name = std::move(page);
        info.Kind = kKindFile;
      }
    }
  }
  CheckWhereItLeads(root, followed_link, symlink_on_way, info);
  return info;
}

}  // namespace hearth

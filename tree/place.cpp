#include "tree/place.h"

#include "http/shift_jis.h"
#include "platform/entry_presence.h"
#include "platform/file_info.h"
#include "platform/path_stat.h"
#include "platform/real_path.h"
#include "platform/text_codec.h"
#include "support/path_utils.h"
#include "support/shell_link.h"
#include "tree/access_name_cache.h"
#include "tree/own_names.h"
#include "tree/place_rules.h"

namespace hearth {
namespace {

constexpr std::string_view kLoopError = "CheckPath - LOOP ERROR";

// What one look at a path found, for the walk.
enum class Look : uint8_t { kNothing, kFile, kFolder, kShortcut };

Look LookOf(const std::string& path, const FileInfo& info, bool follow_shortcuts) {
  if (info.kind == EntryKind::kFolder) return Look::kFolder;
  if (info.kind != EntryKind::kFile) return Look::kNothing;
  return follow_shortcuts && IsShellLinkName(path) ? Look::kShortcut : Look::kFile;
}

// Appends to `local_path` the first of the segment's disk readings that
// names something; when none does, the name a new entry would take. `look`
// is what the look at it found.
Look LookAtSegment(std::string& local_path, std::string_view decoded, const TConfineRules& rules,
                   PathStat& look) {
  const bool follow_shortcuts = rules.FollowShortcuts;
  std::vector<std::string> readings = DiskNameReadings(decoded, rules.Wire);
  for (const std::string& reading : readings) {
    std::string candidate = local_path + reading;
    look = StatNoticingLink(candidate);
    const Look kind = LookOf(candidate, look.info, follow_shortcuts);
    if (kind != Look::kNothing) {
      local_path = std::move(candidate);
      return kind;
    }
  }
  local_path += NewDiskName(decoded);
  look = {};
  return Look::kNothing;
}

// The first start page that is a regular file in `folder` (ends with "/"),
// or empty. `symlink` is set when the page's name is a symlink.
std::string FindStartPage(const std::string& folder, bool& symlink) {
  for (std::string_view page : kStartPageNames) {
    const PathStat look = StatNoticingLink(folder + std::string(page));
    if (look.info.kind == EntryKind::kFile) {
      if (look.symlink) symlink = true;
      return std::string(page);
    }
  }
  return {};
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

// The access file that governs the real place `relative` below `real_root`:
// walked from the real public folder down to the place's folder (a file's
// own folder, or the folder itself).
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

// The folder of a path (up to its last "/", which stays).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// After the walk: a place is judged where it really leads. Whatever it is
// called, a file whose real name is the access file's is refused, and so is
// a place whose real path lies in a dot-place; a place a link led to inside
// the public folder is also governed by its own access files. A place that
// names nothing is judged by the folder it would be made in.
// `linked`: a shell link was followed or a name on the way was a symlink.
std::optional<TRefusal> JudgeWhereItLeads(const std::string& root, bool linked, bool followed_link,
                                          const TConfineRules& rules, TPlace& place) {
  if (place.Kind != kKindFolder && IsAccessFileName(LastName(place.LocalPath))) {
    return TRefusal::kAccessFile;
  }
  const bool nothing = place.Kind == kKindNothing;
  const std::string judged = nothing ? FolderOf(place.LocalPath) : place.LocalPath;
  if (!linked && judged.compare(0, root.size(), root) == 0 &&
      IsPlainWalk(std::string_view(judged).substr(root.size()))) {
    // Plain names, none a symlink, below the public folder: the real path is
    // the real public folder's followed by the walked names, which were
    // judged on the way.
    return std::nullopt;
  }
  const std::string real = RealPath(judged);
  if (real.empty()) return std::nullopt;  // nothing there to lead anywhere
  if (!nothing && place.Kind == kKindFile && IsAccessFileName(LastName(real))) {
    return TRefusal::kAccessFile;
  }
  const std::string real_root = RealPath(root);
  if (rules.RefuseHidden && RealPathLiesInHiddenPlace(real, real_root)) return TRefusal::kHidden;
  std::string relative;
  // Outside the public folder the access files on the walked path govern.
  if (!RelativeToRoot(real, real_root, relative)) return std::nullopt;
  if (!followed_link && judged.compare(0, root.size(), root) == 0) {
    std::string_view walked = std::string_view(judged).substr(root.size());
    if (!walked.empty() && walked.back() == '/') walked.remove_suffix(1);
    if (walked == relative) return std::nullopt;  // no symlink on the way
  }
  const bool as_folder = nothing || place.Kind == kKindFolder;
  std::string governing = RealPlaceAccessFile(real_root, relative, as_folder);
  if (PlaceKey(governing) == PlaceKey(place.AuthFile)) return std::nullopt;
  place.OtherRealPlace = true;
  place.RealAuthFile = std::move(governing);
  return std::nullopt;
}

// A refusal on the walk's way: the place names nothing.
TUnexpected<TRefused> Refuse(TRefusal why, TPlace& place) {
  place.Kind = kKindNothing;
  return Unexpected(TRefused{why, std::move(place)});
}

}  // namespace

std::string_view DescribeRefusal(TRefusal why) {
  switch (why) {
    case TRefusal::kLoop:
      return "too many looks (a long path or a loop of shortcuts)";
    case TRefusal::kHidden:
      return "a dot-place";
    case TRefusal::kAccessFile:
      return "the access file";
    case TRefusal::kBadShortcut:
      return "a shortcut without a usable target";
  }
  return "refused";
}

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

TPlaceResult ConfinePlace(const std::string& root_dir, std::span<const std::string> segments,
                          const TConfineRules& rules) {
  const std::string root = WithBackslash(root_dir);
  TPlace place;
  place.LocalPath = root;
  // One look at the public folder gives its kind and the stamp that the
  // access-name cache checks.
  const PathStat root_look = StatNoticingLink(root);
  place.Kind = root_look.info.kind == EntryKind::kFolder ? kKindFolder : kKindNothing;
  place.AuthFile = FindAccessFile(root, root_look.stamp);

  int steps = 0;
  bool followed_link = false;
  bool symlink_on_way = false;
  const size_t count = segments.size();
  for (size_t i = 0; i < count && place.Kind == kKindFolder; ++i) {
    const std::string& decoded = segments[i];
    if (rules.DropBadSegments && IsBadSegment(decoded)) continue;
    place.Used.push_back(i);
    bool first_pass = true;
    bool usable_target = true;
    Look kind = Look::kNothing;
    PathStat look;
    for (;;) {
      if (++steps > kMaxClassifications) {
        place.Kind = kKindNothing;
        place.LocalPath = std::string(kLoopError);
        return Unexpected(TRefused{TRefusal::kLoop, std::move(place)});
      }
      if (first_pass) {
        if (rules.RefuseHidden && IsHiddenName(decoded)) {
          place.LocalPath += NewDiskName(decoded);
          return Refuse(TRefusal::kHidden, place);
        }
        kind = LookAtSegment(place.LocalPath, decoded, rules, look);
        if (look.symlink) symlink_on_way = true;
        first_pass = false;
      } else if (!usable_target) {
        return Refuse(TRefusal::kBadShortcut, place);
      } else if (LiesInHiddenPlace(place.LocalPath, root)) {
        // A target in a dot-folder (.ssh, .git) anywhere on its real path.
        return Refuse(TRefusal::kHidden, place);
      } else {
        look = StatNoticingLink(place.LocalPath);
        kind = LookOf(place.LocalPath, look.info, true);
      }
      if (kind != Look::kShortcut) break;
      followed_link = true;
      std::string target = ShortcutTarget(place.LocalPath);
      usable_target = !target.empty();
      // A target that can't be used still goes to the log as the link holds it.
      place.LocalPath = usable_target ? std::move(target) : ReadShellLink(place.LocalPath);
    }
    if (kind == Look::kFolder) {
      // A dot-folder (.git, .ssh) and everything below it: a shortcut's
      // target by its own name too.
      if (rules.RefuseHidden && IsHidden(place.LocalPath)) {
        return Refuse(TRefusal::kHidden, place);
      }
      AddBackslash(place.LocalPath);
      place.Kind = kKindFolder;
      std::string access_file = FindAccessFile(place.LocalPath, look.stamp);
      if (!access_file.empty()) place.AuthFile = std::move(access_file);
      continue;
    }
    place.Kind = kind == Look::kFile ? kKindFile : kKindNothing;
    if (i + 1 == count || !rules.WholePath) break;
    // The path goes on below what is no folder: it names nothing.
    place.Kind = kKindNothing;
    for (size_t j = i + 1; j < count; ++j) {
      place.LocalPath += '/';
      place.LocalPath += NewDiskName(segments[j]);
      place.Used.push_back(j);
    }
  }

  if (place.Kind == kKindFolder && rules.StartPage) {
    std::string page = FindStartPage(place.LocalPath, symlink_on_way);
    if (!page.empty()) {
      place.LocalPath += page;
      place.Kind = kKindFile;
      place.IsStartPage = true;
    }
  }
  const std::optional<TRefusal> refusal =
      JudgeWhereItLeads(root, followed_link || symlink_on_way, followed_link, rules, place);
  if (refusal) return Unexpected(TRefused{*refusal, std::move(place)});
  return place;
}

}  // namespace hearth

#include "httpd/path_resolver.h"

#include <algorithm>
#include <array>
#include <vector>

#include "http/shift_jis.h"
#include "http/text_utils.h"
#include "platform/file_info.h"
#include "platform/folder_names.h"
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
constexpr std::string_view kAccessFileName = "hearthauth.txt";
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

}  // namespace

bool IsBadSegment(std::string_view decoded_segment) {
  if (decoded_segment == "..") return true;
  if (decoded_segment.find('\0') != std::string_view::npos) return true;
  return FindSjisSeparator(decoded_segment) != std::string_view::npos;
}

std::string FindAccessFile(const std::string& folder) {
  const std::string exact = folder + std::string(kAccessFileName);
  if (IsRegularFile(exact)) return exact;
  // Names only: a folder of many files is not stat'ed entry by entry.
  std::vector<std::string> variants;
  VisitFolderNames(folder, [&variants](std::string_view name) {
    if (EqualsIgnoreCase(name, kAccessFileName)) variants.emplace_back(name);
  });
  std::sort(variants.begin(), variants.end());
  for (const std::string& name : variants) {
    std::string path = folder + name;
    if (IsRegularFile(path)) return path;
  }
  return {};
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
  if (count == 0) return info;

  int steps = 0;
  for (int i = 0; i < count; ++i) {
    const std::string decoded = UrlDecode(uri.GetSegment(i), false);
    if (IsBadSegment(decoded)) continue;
    bool first_pass = true;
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
      } else if (info.LocalPath.empty() || info.LocalPath.front() != '/') {
        // An unreadable link, or a target that is no absolute path ("C:/..."
        // from another machine, which would be looked up from the daemon's
        // working folder): nothing.
        kind = PathNone;
      } else {
        kind = ClassifyPath(info.LocalPath);
      }
      if (kind != PathShellLink) break;
      info.LocalPath = ReadShellLink(info.LocalPath);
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
    if (uri.TrailingSlash || EqualsIgnoreCase(info.Name, kAccessFileName)) info.Kind = kKindNothing;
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
  return info;
}

}  // namespace hearth

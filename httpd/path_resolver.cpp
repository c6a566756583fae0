#include "httpd/path_resolver.h"

#include <array>
#include <vector>

#include "http/shift_jis.h"
#include "http/text_utils.h"
#include "httpd/page_names.h"
#include "support/path_utils.h"
#include "support/text_utils.h"

namespace hearth {
namespace {

constexpr std::string_view kSpecialPrefix = "/hearth.spfile.";
// At most this many characters after the prefix name a special resource.
constexpr size_t kMaxSpecialNameLength = 255;
constexpr std::string_view kSpecialFolder = "spfiles/";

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

// The request path of the place: "/" and the segments the walk used, as
// the request carried them, and a "/" after a folder's.
std::string PlacePathOf(const TOakURI& uri, const TPlace& place, bool folder) {
  std::string path = "/";
  for (size_t index : place.Used) {
    path += uri.Segments[index];
    path += '/';
  }
  if (!folder && !place.Used.empty()) path.pop_back();
  return path;
}

}  // namespace

TOakPathInfo ResolvePath(const std::string& exe_dir, const THearthSettings& settings,
                         const TOakURI& uri) {
  TOakPathInfo info;
  const std::string raw_path = uri.GetRawPath();
  if (ResolveSpecial(exe_dir, raw_path, info)) return info;
  info.UriPath = raw_path;
  info.Name = "/";

  std::vector<std::string> segments;
  segments.reserve(uri.Segments.size());
  for (const std::string& segment : uri.Segments) segments.push_back(UrlDecode(segment, false));
  TConfineRules rules;
  rules.StartPage = segments.empty() || uri.TrailingSlash;
  rules.Wire = LinkNameWire(settings);
  TPlaceResult result = ConfinePlace(settings.RootDir, segments, rules);
  // A refused place keeps what its walk found, for the log; it is nothing.
  TPlace& place = result ? *result : result.error().Place;
  info.LocalPath = std::move(place.LocalPath);
  info.Kind = place.Kind;
  info.AuthFile = std::move(place.AuthFile);
  info.OtherRealPlace = place.OtherRealPlace;
  info.RealAuthFile = std::move(place.RealAuthFile);
  if (info.Kind == kKindFile) {
    info.Name = std::string(LastName(info.LocalPath));
    // A file is not reached by a path with a trailing slash, unless it is
    // the start page of the folder the path names.
    if (!segments.empty() && uri.TrailingSlash && !place.IsStartPage) info.Kind = kKindNothing;
  } else if (info.Kind == kKindFolder && !segments.empty()) {
    info.Name.clear();
    // A folder is only reached by a path with a trailing slash.
    if (!uri.TrailingSlash) info.Kind = kKindNothing;
  }
  if (!result) {
    info.Kind = kKindNothing;
    return info;
  }
  info.PlacePath = PlacePathOf(uri, place, info.Kind == kKindFolder || place.IsStartPage);
  return info;
}

}  // namespace hearth

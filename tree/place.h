#pragma once
// The one confinement of the public tree: from a root folder and the
// segments of a path (a request's or an FTP client's) to a place inside the
// published tree, or a refusal that names why. HTTP path resolution, the FTP
// path mapping, the search and the listings all come here, so that every
// route judges a place by the same rules: shell links followed where the
// route follows them, dot-places and the access file judged where a path
// really leads (every symlink followed), and the access files that govern
// the place, on the walked path and at its real place.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/change_stamp.h"
#include "platform/text_codec.h"
#include "tree/expected.h"
#include "tree/path_info.h"

namespace hearth {

// Why a path names no place that may be served.
enum class TRefusal : uint8_t {
  kLoop,         // more than kMaxClassifications looks (long paths, shortcut loops)
  kHidden,       // a dot-place: by a name on the way, or where a link really leads
  kAccessFile,   // the access file, by its name or by where a link leads
  kBadShortcut,  // a shortcut whose target can't be read or is no absolute path
};

// A refusal's name for debug lines.
std::string_view DescribeRefusal(TRefusal why);

// More looks than this in one walk end it (kLoop).
inline constexpr int kMaxClassifications = 100;

// How a route walks its segments.
struct TConfineRules {
  // Shell links (".lnk") on the way are followed to their targets (HTTP);
  // otherwise a shell link is a file like any other (FTP).
  bool FollowShortcuts = true;
  // Segments "..", and those holding "/", "\" or a NUL byte, are passed over
  // (a request's path); otherwise the route has resolved them itself.
  bool DropBadSegments = true;
  // A folder at the end gives its start page ("index.html", "index.htm").
  bool StartPage = false;
  // A walk that meets a file or nothing before its last segment: with
  // WholePath the place is the whole path, which names nothing (an FTP path
  // names what it says or nothing); without it the walk stops there (a
  // request's remaining segments are ignored).
  bool WholePath = false;
  // Dot-places are refused. Off only for FTP with FtpIgnoresAccessFiles.
  bool RefuseHidden = true;
  // The order a segment's disk readings are tried in (DiskNameReadings).
  NameWire Wire = NameWire::kShiftJis;
};

struct TPlace {
  std::string LocalPath;  // disk path; a folder's ends with "/"
  // Folder, file, or nothing: a name that is not there (yet), or a walk that
  // ended at nothing.
  uint8_t Kind = kKindNothing;
  bool IsStartPage = false;  // the file is the start page of the folder walked
  // The indexes of the segments the walk used (not passed over, not left
  // after a file that ended it), in order.
  std::vector<size_t> Used;
  // The access files that govern the place, as TOakPathInfo has them. For a
  // place that names nothing, those of the folder it would be made in.
  std::string AuthFile;
  bool OtherRealPlace = false;
  std::string RealAuthFile;
};

struct TRefused {
  TRefusal Why;
  // The place as walked up to the refusal (the log shows its path; for kLoop
  // the text "CheckPath - LOOP ERROR"). Its kind is nothing when the walk was
  // refused on its way, else what the walk found.
  TPlace Place;
};

using TPlaceResult = TExpected<TPlace, TRefused>;

// Walks `segments` (decoded names, wire bytes) from `root` (a folder path,
// "/" added when missing). Each segment names the entry the first of its
// readings finds (DiskNameReadings in the order of `rules.Wire`); when none
// exists, the name a new entry would take (NewDiskName).
TPlaceResult ConfinePlace(const std::string& root, std::span<const std::string> segments,
                          const TConfineRules& rules);

// A decoded segment that a request's path passes over: "..", or holding "/",
// "\" (whole characters) or a NUL byte.
bool IsBadSegment(std::string_view decoded_segment);

// The access file of a folder (ends with "/"): the entry of the exact
// lower-case name "hearthauth.txt" whatever it is (a folder, FIFO or dangling
// symlink of that name is found too, so that the check denies), else the
// first other letter-case variant in byte order. Empty when there is none.
// When the folder can't be searched or read, the folder itself: the check
// denies that too. The exact name costs one lstat; the variants come from the
// process-wide name cache, so a folder is read only when it changed.
std::string FindAccessFile(const std::string& folder);
// FindAccessFile with the change stamp of a stat of `folder` that the caller
// has just made (nothing: it named nothing), so the folder isn't stat'ed
// again.
std::string FindAccessFile(const std::string& folder, const std::optional<ChangeStamp>& stamp);

// For a folder that a link led to: sets `governing` to the access file that
// governs the real place of `folder` inside the public folder `root`
// (walked from the real public folder down the real path, with the meaning
// of FindAccessFile's result), or empty when none does. False when the
// folder really lies outside the public folder or names nothing.
bool RealPlaceAccessFileOf(const std::string& root, const std::string& folder,
                           std::string& governing);

}  // namespace hearth

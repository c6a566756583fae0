#pragma once
// The listing text that LIST and NLST send: a fixed first line, then one
// line per entry in the fixed long format (no real dates, owners or counts).
#include <functional>
#include <string>
#include <string_view>

#include "tree/access_rights.h"
#include "platform/file_info.h"
#include "platform/text_codec.h"

namespace hearth {

// Asked for each entry a listing would show (its disk name, its wire name,
// whether it is a symlink, whether it leads to a folder): false leaves it
// out.
using TListingFilter = std::function<bool(const std::string& name, const std::string& wire,
                                          bool is_symlink, bool is_folder)>;

// Which entries of a folder a listing takes, and how their names go out.
struct TListingScope {
  std::string OnlyDiskName;  // not empty: that one entry (a LIST of a file)
  std::string Pattern;       // not empty: the entries whose wire name matches it
  NameWire Wire = NameWire::kShiftJis;  // names go out as DiskNameToWire with it
  // The client asked for UTF-8 names (OPTS UTF8 ON): a disk name that is not
  // valid UTF-8 goes out as its Shift_JIS reading in UTF-8.
  bool ClientUtf8 = false;
  TListingFilter Shown;  // when set: the entries it lets through
};

// The bytes that stand for a disk name in this listing.
std::string ListingWireName(std::string_view disk_name, const TListingScope& scope);

// A file time (Unix seconds) as machine listings and MDTM give it: UTC,
// "YYYYMMDDHHMMSS".
std::string FactTime(int64_t unix_seconds);

// The facts of one entry as MLSD and MLST give them, each closed by ";":
// type (file or dir), size (files), modify, perm (what `rights` let the
// connection do with it) and unique (device and inode).
std::string EntryFacts(const FileInfo& info, AccessRights rights);

// The first line, whatever the number of entries.
inline constexpr std::string_view kListingFirstLine = "Total 123\r\n";

// One entry's line: "d" or "-", «rw-rw-rw-» when `can_write` else
// «r--r--r--», the fixed owner part, the size, the fixed date and the name
// (its bytes on the wire), "\r\n".
std::string ListingLine(bool is_folder, bool can_write, int64_t size, std::string_view wire_name);

// The listing of a folder on disk, in the order the file system gives. The
// access file (any letter case, also where a symlink leads to it) is left
// out, and so is a name whose wire form holds CR or LF (it would forge a
// line), and every entry that the scope's `Shown` (when given) refuses. A
// folder that can't be read gives the first line alone.
std::string BuildListing(const std::string& folder, bool can_write,
                         const TListingScope& scope = {});

// The name list that NLST sends: the wire name of each entry BuildListing
// lists, one per line, CR LF after each, and nothing else, so that a client
// can take every line as a name to fetch. Each name follows `prefix` (the
// folder as the client named it, for a listing of a path).
std::string BuildNameList(const std::string& folder, std::string_view prefix = {},
                          const TListingScope& scope = {});

// The machine listing that MLSD sends: for each entry BuildListing lists,
// its facts, one space, its wire name and CR LF.
std::string BuildMachineListing(const std::string& folder, AccessRights rights,
                                const TListingScope& scope = {});

}  // namespace hearth

#pragma once
// The listing text that LIST and NLST send: a fixed first line, then one
// line per entry in the fixed long format (no real dates, owners or counts).
#include <functional>
#include <string>
#include <string_view>

#include "platform/text_codec.h"

namespace hearth {

// The first line, whatever the number of entries.
inline constexpr std::string_view kListingFirstLine = "Total 123\r\n";

// One entry's line: "d" or "-", «rw-rw-rw-» when `can_write` else
// «r--r--r--», the fixed owner part, the size, the fixed date and the name
// (its bytes on the wire), "\r\n".
std::string ListingLine(bool is_folder, bool can_write, int64_t size, std::string_view wire_name);

// Asked for each entry a listing would show (its disk name, its wire name,
// whether it is a symlink, whether it leads to a folder): false leaves it
// out.
using TListingFilter = std::function<bool(const std::string& name, const std::string& wire,
                                          bool is_symlink, bool is_folder)>;

// The listing of a folder on disk, in the order the file system gives. The
// access file (any letter case, also where a symlink leads to it) is left
// out, and so is a name whose wire form holds CR or LF (it would forge a
// line), and every entry that `shown` (when given) refuses. A folder that
// can't be read gives the first line alone. Names go out as DiskNameToWire
// with `wire`.
std::string BuildListing(const std::string& folder, bool can_write,
                         NameWire wire = NameWire::kShiftJis,
                         const TListingFilter& shown = nullptr);

// The name list that NLST sends: the wire name of each entry BuildListing
// lists, one per line, CR LF after each, and nothing else, so that a client
// can take every line as a name to fetch.
std::string BuildNameList(const std::string& folder, NameWire wire = NameWire::kShiftJis,
                          const TListingFilter& shown = nullptr);

}  // namespace hearth

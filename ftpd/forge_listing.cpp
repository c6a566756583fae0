#include "ftpd/forge_listing.h"

#include <vector>

#include "ftpd/forge_access.h"
#include "platform/file_info.h"
#include "platform/text_codec.h"
#include "support/path_utils.h"

namespace hearth {
namespace {

constexpr std::string_view kOwnerPart = "  1 ftp      ftp  ";
constexpr std::string_view kDatePart = " Apr 1 04:44 ";

}  // namespace

std::string ListingLine(bool is_folder, bool can_write, int64_t size, std::string_view wire_name) {
  std::string line = is_folder ? "d" : "-";
  const std::string_view triple = can_write ? "rw-" : "r--";
  for (int i = 0; i < 3; ++i) line += triple;
  line += kOwnerPart;
  line += std::to_string(size);
  line += ' ';
  line += kDatePart;
  line += wire_name;
  line += "\r\n";
  return line;
}

namespace {

// Calls `line` with each entry a listing shows and its wire name.
template <typename Line>
bool ForEachListed(const std::string& folder, Line line) {
  std::vector<FolderEntry> entries;
  const std::string dir = WithBackslash(folder);
  if (!ListFolder(dir, entries)) return false;
  for (const FolderEntry& entry : entries) {
    if (IsAccessFilePlace(dir + entry.name)) continue;
    const std::string wire = DiskNameToWire(entry.name);
    if (wire.find_first_of("\r\n") != std::string::npos) continue;
    line(entry, wire);
  }
  return true;
}

}  // namespace

std::string BuildListing(const std::string& folder, bool can_write) {
  std::string text(kListingFirstLine);
  ForEachListed(folder, [&](const FolderEntry& entry, const std::string& wire) {
    text += ListingLine(entry.info.kind == EntryKind::kFolder, can_write, EntrySize(entry), wire);
  });
  return text;
}

std::string BuildNameList(const std::string& folder) {
  std::string text;
  ForEachListed(folder, [&](const FolderEntry&, const std::string& wire) {
    text += wire;
    text += "\r\n";
  });
  return text;
}

}  // namespace hearth

#include "ftpd/forge_listing.h"

#include <charconv>

#include "platform/file_info.h"
#include "platform/folder_reader.h"
#include "platform/text_codec.h"
#include "support/path_utils.h"
#include "tree/listing_rules.h"

namespace hearth {
namespace {

constexpr std::string_view kOwnerPart = "  1 ftp      ftp  ";
constexpr std::string_view kDatePart = " Apr 1 04:44 ";

}  // namespace

void AppendListingLine(std::string& text, bool is_folder, bool can_write, int64_t size,
                       std::string_view wire_name) {
  text += is_folder ? 'd' : '-';
  const std::string_view triple = can_write ? "rw-" : "r--";
  for (int i = 0; i < 3; ++i) text += triple;
  text += kOwnerPart;
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, size).ptr;
  text.append(digits, end);
  text += ' ';
  text += kDatePart;
  text += wire_name;
  text += "\r\n";
}

std::string ListingLine(bool is_folder, bool can_write, int64_t size, std::string_view wire_name) {
  std::string line;
  AppendListingLine(line, is_folder, can_write, size, wire_name);
  return line;
}

namespace {

// Calls `line` with each entry a listing shows and its wire name. The folder
// is read once; each entry is looked at relative to the open folder, and
// only a symlink is followed to see whether it leads to the access file.
template <typename Line>
bool ForEachListed(const std::string& folder, NameWire wire_names, const TListingFilter& shown,
                   Line line) {
  const std::string dir = WithBackslash(folder);
  FolderReader reader(dir);
  if (!reader.IsOpen()) return false;
  FolderItem item;
  FolderEntry entry;
  while (reader.Next(item)) {
    entry.name.assign(item.name);
    // The access file, by its name or where a symlink leads, is never
    // listed; dot-names are the filter's to judge.
    TListingRules rules;
    rules.ShowHidden = true;
    if (!IsListedEntry(dir, entry.name, item.is_symlink, dir, rules)) continue;
    const std::string wire = DiskNameToWire(entry.name, wire_names);
    if (wire.find_first_of("\r\n") != std::string::npos) continue;
    entry.info = reader.Stat(entry.name);
    if (shown && !shown(entry.name, wire, item.is_symlink, entry.info.kind == EntryKind::kFolder)) {
      continue;
    }
    line(entry, wire);
  }
  return true;
}

}  // namespace

std::string BuildListing(const std::string& folder, bool can_write, NameWire wire_names,
                         const TListingFilter& shown) {
  std::string text(kListingFirstLine);
  ForEachListed(folder, wire_names, shown, [&](const FolderEntry& entry, const std::string& wire) {
    AppendListingLine(text, entry.info.kind == EntryKind::kFolder, can_write, EntrySize(entry),
                      wire);
  });
  return text;
}

std::string BuildNameList(const std::string& folder, NameWire wire_names,
                          const TListingFilter& shown) {
  std::string text;
  ForEachListed(folder, wire_names, shown, [&](const FolderEntry&, const std::string& wire) {
    text += wire;
    text += "\r\n";
  });
  return text;
}

}  // namespace hearth

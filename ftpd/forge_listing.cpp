/*
 * Builds the text of a folder listing in three forms: permission lines, machine-readable facts and
 * bare names. The three builders share one walk, ForEachListed, which applies the scope's filters
 * and hands each entry that passes, with its wire name, to a lambda that appends one CR LF line.
 * The builders ignore its result, so a folder that can't be opened gives a listing without
 * entries.
 */
#include "ftpd/forge_listing.h"

#include <charconv>
#include <cstdio>

#include "ftpd/listing_target.h"
#include "platform/datetime.h"
#include "platform/file_info.h"
#include "platform/folder_reader.h"
#include "platform/text_codec.h"
#include "support/path_utils.h"
#include "tree/listing_rules.h"

namespace hearth {
namespace {

constexpr std::string_view kOwnerPart = "  1 ftp      ftp  ";
// The same date stands on each line; an entry's real time appears only in the modify fact.
constexpr std::string_view kDatePart = " Apr 1 04:44 ";

}  // namespace

// A writable file "a.txt" of 1234 bytes gives "-rw-rw-rw-  1 ftp      ftp  1234  Apr 1 04:44
// a.txt". The same triple serves owner, group and others.
void AppendListingLine(std::string& text, bool is_folder, bool can_write, int64_t size,
                       std::string_view wire_name) {
  text += is_folder ? 'd' : '-';
  const std::string_view triple = can_write ? "rw-" : "r--";
  for (int i = 0; i < 3; ++i) text += triple;
  text += kOwnerPart;
  char digits[24];
  // An int64_t takes at most 20 characters, so the conversion can't fail for lack of room. It
  // writes no terminating zero, hence the append by range.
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

std::string ListingWireName(std::string_view disk_name, const TListingScope& scope) {
  if (scope.ClientUtf8 && !IsValidUtf8(disk_name)) {
    // A name that isn't UTF-8 is tried as Shift_JIS, and the result is used only when no character
    // was lost; otherwise the general conversion below decides.
    TextConversion utf8 = SjisToUtf8(disk_name);
    if (utf8.lossless) return std::move(utf8.text);
  }
  return DiskNameToWire(disk_name, scope.Wire);
}

// Fixed width without separators: 2 March 2021, 04:05:06 becomes 20210302040506.
std::string FactTime(int64_t unix_seconds) {
  const CivilTime t = ToCivil(UnixToDateTime(unix_seconds));
  char text[32];
  (void)std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

// The rights are the caller's, not the entry's own: with arRead and arDelete a folder gets
// "perm=eld;" and a file "perm=rd;".
std::string EntryFacts(const FileInfo& info, AccessRights rights) {
  const bool folder = info.kind == EntryKind::kFolder;
  std::string facts = folder ? "type=dir;" : "type=file;";
  if (!folder) facts += "size=" + std::to_string(info.size) + ";";
  facts += "modify=" + FactTime(info.write_time) + ";";
  facts += "perm=";
  if (folder) {
    if (rights & arRead) facts += "el";
    if (rights & arWrite) facts += 'c';
    if (rights & arMakeFolder) facts += 'm';
    if (rights & arDelete) facts += 'd';
  } else {
    if (rights & arRead) facts += 'r';
    if (rights & arDelete) facts += 'd';
  }
  // The leading semicolon closes the perm fact, even an empty one. Device and inode in hex give
  // two names of one file the same value.
  char unique[48];
  (void)std::snprintf(unique, sizeof unique, ";unique=%llxU%llx;",
                static_cast<unsigned long long>(info.device),
                static_cast<unsigned long long>(info.inode));
  facts += unique;
  return facts;
}

namespace {

// Calls `line` with each entry a listing shows and its wire name. The folder
// is read once; each entry is looked at relative to the open folder, and
// only a symlink is followed to see whether it leads to the access file.
template <typename Line>
bool ForEachListed(const std::string& folder, const TListingScope& scope, Line line) {
  const std::string dir = WithBackslash(folder);
  FolderReader reader(dir);
  if (!reader.IsOpen()) return false;
  FolderItem item;
  FolderEntry entry;
  while (reader.Next(item)) {
    entry.name.assign(item.name);
    if (!scope.OnlyDiskName.empty() && entry.name != scope.OnlyDiskName) continue;
    // The access file, by its name or where a symlink leads, is never
    // listed; dot-names are the filter's to judge.
    TListingRules rules;
    rules.ShowHidden = true;
    if (!IsListedEntry(dir, entry.name, item.is_symlink, dir, rules)) continue;
    const std::string wire = ListingWireName(entry.name, scope);
    // A line break inside a name would split its entry into two lines, so such a name is left out.
    if (wire.find_first_of("\r\n") != std::string::npos) continue;
    // The pattern is matched against the name as the client sees it, whereas OnlyDiskName above is
    // compared with the name on disk.
    if (!scope.Pattern.empty() && !MatchesGlob(scope.Pattern, wire)) continue;
    // Left until the name has passed its tests, so entries dropped by name cost no stat here;
    // Shown comes after it because it needs the kind.
    entry.info = reader.Stat(entry.name);
    if (scope.Shown &&
        !scope.Shown(entry.name, wire, item.is_symlink, entry.info.kind == EntryKind::kFolder)) {
      continue;
    }
    line(entry, wire);
  }
  return true;
}

}  // namespace

std::string BuildListing(const std::string& folder, bool can_write, const TListingScope& scope) {
  std::string text(kListingFirstLine);
  ForEachListed(folder, scope, [&](const FolderEntry& entry, const std::string& wire) {
    AppendListingLine(text, entry.info.kind == EntryKind::kFolder, can_write, EntrySize(entry),
                      wire);
  });
  return text;
}

std::string BuildMachineListing(const std::string& folder, AccessRights rights,
                                const TListingScope& scope) {
  std::string text;
  ForEachListed(folder, scope, [&](const FolderEntry& entry, const std::string& wire) {
    text += EntryFacts(entry.info, rights);
    text += ' ';
    text += wire;
    text += "\r\n";
  });
  return text;
}

// The prefix goes before each name as it is, so a path prefix must bring its own separator.
std::string BuildNameList(const std::string& folder, std::string_view prefix,
                          const TListingScope& scope) {
  std::string text;
  ForEachListed(folder, scope, [&](const FolderEntry&, const std::string& wire) {
    text += prefix;
    text += wire;
    text += "\r\n";
  });
  return text;
}

}  // namespace hearth

#include "httpd/folder_model.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "http/oak_uri.h"
#include "http/text_utils.h"
#include "httpd/page_names.h"
#include "platform/text_codec.h"
#include "support/path_utils.h"
#include "support/url_shortcut.h"
#include "tree/listing_rules.h"
#include "tree/own_names.h"
#include "tree/place.h"
#include "tree/place_rules.h"

namespace hearth {
namespace {

// 掲示板 in UTF-8: captions are disk text until they are rendered.
constexpr std::string_view kChatCaptionSuffix = "\xe6\x8e\xb2\xe7\xa4\xba\xe6\x9d\xbf";

constexpr std::string_view kNameShortcutExtension = ".name";
constexpr size_t kShellLinkExtensionLength = 4;  // ".lnk"

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool HasExtensionIgnoreCase(std::string_view name, std::string_view extension) {
  return EqualsIgnoreCase(ExtensionOf(name), extension);
}

bool IsFolderOrFile(EntryKind kind) {
  return kind == EntryKind::kFile || kind == EntryKind::kFolder;
}

// The record of one entry; nothing for a shell link that leads nowhere a
// visitor may go. `wire` is the name's DiskNameToWire (with the settings'
// LinkNameWire) when already known.
std::optional<DirListItem> ClassifyEntry(const THearthSettings& settings, const std::string& folder,
                                         FolderEntry entry, const std::string& wire) {
  DirListItem item;
  item.Entry = std::move(entry);
  const std::string& name = item.Entry.name;
  item.NameLink = wire.empty() ? DiskNameLink(name, LinkNameWire(settings)) : UrlEncode(wire);
  if (item.Entry.info.kind == EntryKind::kFolder) {
    item.Kind = kItemFolder;
    item.Link = name;
    item.Caption = name;
    return item;
  }
  if (IsShellLinkName(name)) {
    const std::string path = folder + name;
    std::string target = ShortcutTarget(path);
    if (target.empty() || LiesInHiddenPlace(target, settings.RootDir) ||
        LeadsToAccessFile(target)) {
      return std::nullopt;
    }
    const FileInfo info = StatPath(target);
    if (info.kind == EntryKind::kFolder) {
      item.Kind = kItemFolder;
    } else if (info.kind == EntryKind::kFile) {
      item.Kind = kItemFile;
      item.Size = info.size;
    } else {
      return std::nullopt;
    }
    item.Link = name;
    item.Caption = detail::ShortcutCaption(target, path);
    item.Target = std::move(target);
    return item;
  }
  if (IsUrlShortcutName(name)) {
    item.Kind = kItemLink;
    item.Link = ReadUrlShortcut(folder + name);
    item.Caption = name;
    return item;
  }
  if (settings.UseChat && HasExtensionIgnoreCase(name, kChatExtension)) {
    item.Kind = kItemLink;
    item.Link = item.NameLink;
    item.Caption = std::string(WithoutExtension(name));
    item.Caption += kChatCaptionSuffix;
    return item;
  }
  item.Kind = kItemFile;
  item.Link = name;
  item.Caption = name;
  item.Size = EntrySize(item.Entry);
  return item;
}

// True when the entry's link, followed, leads path resolution back to this
// very entry: resolution drops a segment holding a backslash or "/", and
// tries the disk names a segment may stand for in order (DiskNameReadings
// with `names`), taking the first that names a folder or a file. `wire` is
// the name as its link carries it (DiskNameToWire). `looked_at_others` is
// set when another name of the folder was looked at.
bool LinkReachesEntry(const FolderReader& reader, const std::string& name, const std::string& wire,
                      NameWire names, bool& looked_at_others) {
  if (IsBadSegment(wire)) return false;
  // Plain ASCII is its own wire form and its only reading: no list to make.
  if (wire == name && IsAscii(name)) return true;
  for (const std::string& reading : DiskNameReadings(wire, names)) {
    if (reading == name) return true;
    looked_at_others = true;
    if (IsFolderOrFile(reader.Stat(reading).kind)) return false;  // another entry takes the link
  }
  return false;
}

}  // namespace

FolderModel::FolderModel(const THearthSettings& settings, std::string folder,
                         AccessFileNames access_names)
    : settings_(settings),
      folder_(std::move(folder)),
      access_names_(access_names),
      reader_(folder_),
      links_(own_links_) {}

FolderModel::FolderModel(const THearthSettings& settings, std::string folder,
                         AccessFileNames access_names, LinkSet& links)
    : settings_(settings),
      folder_(std::move(folder)),
      access_names_(access_names),
      reader_(folder_),
      links_(links) {
  links_.Clear();
}

FolderModel::FolderModel(const THearthSettings& settings, std::string folder,
                         AccessFileNames access_names, EntryLooks looks)
    : settings_(settings),
      folder_(std::move(folder)),
      access_names_(access_names),
      looks_(looks),
      reader_(folder_),
      links_(own_links_) {}

// Of two entries whose links come out the same, the later in enumeration
// order is passed over. As an entry whose link reaches another name is
// passed over first, the one kept is the one its link reaches.
std::optional<DirListItem> FolderModel::Take(const FolderItem& found) {
  if (found.is_symlink) by_names_alone_ = false;
  TListingRules rules;
  rules.ShowAccessFileNames = access_names_ == AccessFileNames::kShown;
  if (!IsListedEntry(folder_, found.name, found.is_symlink, settings_.RootDir, rules)) {
    return std::nullopt;
  }
  FolderEntry entry;
  entry.name = std::string(found.name);
  if (looks_ == EntryLooks::kKindOnly && !found.is_symlink &&
      found.listed_kind != EntryKind::kNone) {
    entry.info.kind = found.listed_kind;
  } else {
    entry.info = reader_.Stat(entry.name);
  }
  if (entry.info.kind == EntryKind::kNone) by_names_alone_ = false;
  if (!IsFolderOrFile(entry.info.kind)) return std::nullopt;
  if (entry.info.kind == EntryKind::kFile &&
      (IsShellLinkName(entry.name) || IsUrlShortcutName(entry.name))) {
    by_names_alone_ = false;
  }
  // An Internet shortcut links to its URL, not to its own name.
  const bool linked_by_name =
      entry.info.kind == EntryKind::kFolder || !IsUrlShortcutName(entry.name);
  if (linked_by_name) {
    const NameWire names = LinkNameWire(settings_);
    std::string name_link = DiskNameToWire(entry.name, names);
    if (!LinkReachesEntry(reader_, entry.name, name_link, names, looked_at_other_names_)) {
      return std::nullopt;
    }
    const uint64_t hash = LinkSet::Hash(name_link);
    if (links_.Contains(name_link, hash)) return std::nullopt;
    std::optional<DirListItem> item =
        ClassifyEntry(settings_, folder_, std::move(entry), name_link);
    if (item) links_.Add(std::move(name_link), hash);
    return item;
  }
  return ClassifyEntry(settings_, folder_, std::move(entry), {});
}

namespace {

// The table doubles before it is more than half full, so probes stay short.
constexpr size_t kFirstLinkSlots = 64;

}  // namespace

uint64_t LinkSet::Hash(std::string_view link) {
  return std::hash<std::string_view>{}(link);
}

bool LinkSet::Contains(std::string_view link, uint64_t hash) const {
  if (slots_.empty()) return false;
  return slots_[SlotOf(link, hash)].index != 0;
}

void LinkSet::Add(std::string link, uint64_t hash) {
  if (2 * (links_.size() + 1) > slots_.size()) Grow();
  const size_t slot = SlotOf(link, hash);
  links_.push_back(std::move(link));
  link_hashes_.push_back(hash);
  slots_[slot] = {hash, links_.size()};
}

void LinkSet::Clear() {
  links_.clear();
  link_hashes_.clear();
  std::fill(slots_.begin(), slots_.end(), Slot{});
}

size_t LinkSet::Bytes() const {
  size_t bytes = links_.capacity() * sizeof(std::string) +
                 link_hashes_.capacity() * sizeof(uint64_t) + slots_.capacity() * sizeof(Slot);
  for (const std::string& link : links_) bytes += link.capacity();
  return bytes;
}

size_t LinkSet::SlotOf(std::string_view link, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const Slot& s = slots_[slot];
    if (s.index == 0) return slot;
    if (s.hash == hash && links_[s.index - 1] == link) return slot;
  }
}

void LinkSet::Grow() {
  const size_t count = slots_.empty() ? kFirstLinkSlots : 2 * slots_.size();
  slots_.assign(count, Slot{});
  const size_t mask = count - 1;
  for (size_t i = 0; i < links_.size(); ++i) {
    const uint64_t hash = link_hashes_[i];
    size_t slot = hash & mask;
    while (slots_[slot].index != 0) slot = (slot + 1) & mask;
    slots_[slot] = {hash, i + 1};
  }
}

std::string_view WithoutExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

namespace detail {

std::string ShortcutCaption(const std::string& target, const std::string& shortcut_path) {
  const std::string_view link_name = LastName(shortcut_path);
  const std::string_view without_lnk =
      link_name.substr(0, link_name.size() >= kShellLinkExtensionLength
                              ? link_name.size() - kShellLinkExtensionLength
                              : 0);
  if (HasExtensionIgnoreCase(without_lnk, kNameShortcutExtension)) {
    return std::string(WithoutExtension(without_lnk));
  }
  const std::string_view target_name = LastName(target);
  if (!TrimBlanks(target_name).empty()) return std::string(target_name);
  return std::string(TrimBlanks(target));
}

}  // namespace detail

}  // namespace hearth

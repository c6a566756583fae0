#include "httpd/folder_page.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "http/file_time.h"
#include "http/html_escape.h"
#include "http/http_date.h"
#include "http/text_utils.h"
#include "httpd/access_control.h"
#include "httpd/folder_model.h"
#include "httpd/folder_page_cache.h"
#include "httpd/folder_page_detail.h"
#include "httpd/hearth_server.h"
#include "httpd/modern_folder.h"
#include "httpd/page_frame.h"
#include "httpd/page_names.h"
#include "httpd/response.h"
#include "platform/change_stamp.h"
#include "platform/collator.h"
#include "platform/file_info.h"
#include "platform/text_codec.h"
#include "support/kept_pool.h"
#include "support/number_text.h"
#include "support/path_utils.h"
#include "support/text_utils.h"
#include "tree/own_names.h"

namespace hearth {
namespace {

// Shift_JIS texts of the page.
constexpr std::string_view kTextByName = "\x96\xbc\x91O\x8f\x87";     // 名前順
constexpr std::string_view kTextByDate = "\x93\xfa\x95t\x8f\x87";     // 日付順
constexpr std::string_view kTextByType = "\x8e\xed\x97\xde\x8f\x87";  // 種類順
// このフォルダには何もありません。
constexpr std::string_view kTextEmpty =
    "\x82\xb1\x82\xcc\x83t\x83H\x83\x8b\x83_\x82\xc9\x82\xcd\x89\xbd\x82\xe0\x82\xa0\x82\xe8"
    "\x82\xdc\x82\xb9\x82\xf1\x81"
    "B";
constexpr std::string_view kTextFiles =
    "[\x83t\x83@\x83"
    "C\x83\x8b]";                                                       // [ファイル]
constexpr std::string_view kTextFolders = "[\x83t\x83H\x83\x8b\x83_]";  // [フォルダ]
constexpr std::string_view kTextSize =
    "[\x83T\x83"
    "C\x83Y]";  // [サイズ]
// ファイルとフォルダの検索
constexpr std::string_view kTextFindForm =
    "\x83t\x83@\x83"
    "C\x83\x8b\x82\xc6\x83t\x83H\x83\x8b\x83_\x82\xcc\x8c\x9f\x8d\xf5";
// このフォルダのファイルリスト
constexpr std::string_view kTextFileList =
    "\x82\xb1\x82\xcc\x83t\x83H\x83\x8b\x83_\x82\xcc\x83t\x83@\x83"
    "C\x83\x8b\x83\x8a\x83X\x83g";
// ファイルをアップロード
constexpr std::string_view kTextUploadForm =
    "\x83t\x83@\x83"
    "C\x83\x8b\x82\xf0\x83"
    "A\x83"
    "b\x83v\x83\x8d\x81[\x83h";

// Bytes of the page around its lines besides the sort bars and the frame.
constexpr size_t kPageOverhead = 1024;

// Byte-wise comparison with ASCII letters folded to upper case.
int CompareFolded(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(AsciiUpper(a[i]));
    const auto y = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CompareBytes(std::string_view a, std::string_view b) {
  const int r = a.compare(b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Bytes a line takes besides its link, caption and icon, with room to spare,
// to size the page once.
constexpr size_t kLineOverhead = 320;

// One shown entry as the folder's names decide it, all its line needs but
// its size and time: taken as the folder gives it (the record is at hand then
// and let go at once), rendered into the page once the order is known. Its
// texts lie in the listing's `texts`, side by side: the disk name with a NUL
// after it (for a later page's stat), the link (percent-encoded, or
// attribute-escaped for a URL), the caption as the page shows it, and the
// text the order by name or by type compares (the caption as on disk, or its
// wire form).
struct ShownEntry {
  ItemKind kind;
  bool linked;          // links: false for a URL shown without a link
  EntryKind disk_kind;  // what the stat of its name found
  uint32_t icon;        // files: the index of its extension in `extensions`
  size_t name_begin;
  size_t begin;
  size_t link_end;
  size_t caption_end;
  size_t end;
};

// What a page shows of an entry from the stat of its name on that page.
struct EntryStat {
  int64_t size;        // files: the size; 0 for folders and links
  int64_t write_time;  // the order by date
  DateTime shown_time;
};

// The entries of a listing as the folder's names decide them, with their
// order by name or by type and their counts: all of one listing that a later
// page of the unchanged folder can take again.
struct ListedNames {
  std::string texts;
  std::vector<ShownEntry> entries;
  std::vector<std::string> extensions;  // of the files' names, each once
  std::vector<size_t> order;            // by name or by type; by date it is each page's
  size_t line_bytes = 0;                // at least the bytes of all lines but their icons
  int64_t files = 0;
  int64_t folders = 0;
  bool truncated = false;

  void Clear() {
    texts.clear();
    entries.clear();
    extensions.clear();
    order.clear();
    line_bytes = 0;
    files = 0;
    folders = 0;
    truncated = false;
  }
  size_t Bytes() const {
    size_t bytes = sizeof *this + texts.capacity() + entries.capacity() * sizeof(ShownEntry) +
                   extensions.capacity() * sizeof(std::string) + order.capacity() * sizeof(size_t);
    for (const std::string& e : extensions) bytes += e.capacity();
    return bytes;
  }
};

// What the order by date needs of an entry, side by side.
struct DatedEntry {
  ItemKind kind;
  int64_t time;
  size_t index;
};

// An entry's sort key, with its first bytes as one number so most
// comparisons read no key: past the kind's byte no key holds a zero byte, so
// the zeros a short key is padded with order it as its end does.
struct KeyedEntry {
  uint64_t head;
  std::string_view key;
  size_t index;
};

// A listing as one page shows it: its entries (read from the folder into
// `names`, or kept from an earlier page in `kept`), the stat of each, the
// order, and the room the sort works in.
struct CollectedListing {
  ListedNames names;                        // the entries read for this page
  std::shared_ptr<const ListedNames> kept;  // or those of an earlier page
  std::vector<EntryStat> stats;             // per entry, in the entries' order
  std::vector<size_t> dated_order;          // the order by date
  int64_t total_size = 0;
  LinkSet links;     // the folder model's links taken
  std::string keys;  // the sort keys side by side
  std::vector<size_t> key_ends;
  std::vector<KeyedEntry> keyed;
  std::vector<DatedEntry> dated;

  const ListedNames& Shown() const { return kept ? *kept : names; }
  const std::vector<size_t>& Order(int sort) const {
    return sort == detail::kSortByDate ? dated_order : Shown().order;
  }
  TFolderListing Counts() const {
    TFolderListing counts;
    counts.Files = Shown().files;
    counts.Folders = Shown().folders;
    counts.TotalSize = total_size;
    counts.Truncated = Shown().truncated;
    return counts;
  }
};

std::string_view Piece(const ListedNames& c, size_t begin, size_t end) {
  return std::string_view(c.texts).substr(begin, end - begin);
}

std::string_view SortText(const ListedNames& c, size_t index) {
  const ShownEntry& e = c.entries[index];
  return Piece(c, e.caption_end, e.end);
}

int CompareKinds(const ShownEntry& a, const ShownEntry& b) {
  return a.kind == b.kind ? 0 : (a.kind < b.kind ? -1 : 1);
}

int CompareByName(const ListedNames& c, size_t a, size_t b, const NameCollator& collator) {
  if (int r = CompareKinds(c.entries[a], c.entries[b])) return r;
  return collator.Compare(SortText(c, a), SortText(c, b));
}

int CompareByType(const ListedNames& c, size_t a, size_t b) {
  if (int r = CompareKinds(c.entries[a], c.entries[b])) return r;
  const std::string_view wa = SortText(c, a);
  const std::string_view wb = SortText(c, b);
  if (int r = CompareFolded(ExtensionOf(wa), ExtensionOf(wb))) return r;
  if (int r = CompareFolded(wa, wb)) return r;
  return CompareBytes(wa, wb);
}

// The first bytes of a sort key, big-endian, zeros past its end.
uint64_t KeyHead(std::string_view key) {
  uint64_t head = 0;
  for (size_t i = 0; i < sizeof head; ++i) {
    head <<= 8;
    if (i < key.size()) head |= static_cast<unsigned char>(key[i]);
  }
  return head;
}

// The order by date, of the times the page's stats found: newer first.
void SortByDate(CollectedListing& room) {
  const ListedNames& c = room.Shown();
  const size_t count = c.entries.size();
  std::vector<DatedEntry>& dated = room.dated;
  dated.clear();
  for (size_t i = 0; i < count; ++i) {
    dated.push_back({c.entries[i].kind, room.stats[i].write_time, i});
  }
  std::sort(dated.begin(), dated.end(), [](const DatedEntry& a, const DatedEntry& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.time > b.time;  // newer first
  });
  room.dated_order.resize(count);
  for (size_t i = 0; i < count; ++i) room.dated_order[i] = dated[i].index;
}

// The order by name or by type of the entries read into `room.names`, as
// indices: sorting indices moves no records, and std::sort given the same
// answers to its comparisons makes the same order of them. By name, each
// caption's collation key is made once and the keys are compared as bytes.
void SortByNames(CollectedListing& room, int sort) {
  ListedNames& c = room.names;
  const size_t count = c.entries.size();
  std::vector<size_t>& order = c.order;
  order.resize(count);
  std::iota(order.begin(), order.end(), size_t{0});
  if (sort == detail::kSortByType) {
    std::sort(order.begin(), order.end(),
              [&c](size_t a, size_t b) { return CompareByType(c, a, b) < 0; });
    return;
  }
  // Each key starts with the kind's byte, so one byte-wise comparison puts
  // folders, files and links in their groups and names in order within
  // them; the keys lie side by side in one buffer.
  const NameCollator collator;
  // A listing of plain ASCII names is keyed without ICU.
  bool ascii = collator.HasAsciiKeys();
  for (size_t i = 0; i < count && ascii; ++i) ascii = IsAscii(SortText(c, i));
  std::string& arena = room.keys;
  std::vector<size_t>& ends = room.key_ends;
  arena.clear();
  ends.clear();
  std::string key;
  bool keyed = true;
  for (size_t i = 0; i < count && keyed; ++i) {
    if (ascii) {
      collator.AsciiSortKey(SortText(c, i), key);
    } else {
      keyed = collator.SortKey(SortText(c, i), key);
    }
    arena += static_cast<char>(c.entries[i].kind);
    arena += key;
    ends.push_back(arena.size());
  }
  if (keyed) {
    std::vector<KeyedEntry>& keyed_items = room.keyed;
    keyed_items.clear();
    for (size_t i = 0, begin = 0; i < count; begin = ends[i], ++i) {
      const std::string_view k = std::string_view(arena).substr(begin, ends[i] - begin);
      keyed_items.push_back({KeyHead(k), k, i});
    }
    std::sort(keyed_items.begin(), keyed_items.end(), [](const KeyedEntry& a, const KeyedEntry& b) {
      if (a.head != b.head) return a.head < b.head;
      return a.key < b.key;
    });
    for (size_t i = 0; i < count; ++i) order[i] = keyed_items[i].index;
  } else {
    std::sort(order.begin(), order.end(),
              [&c, &collator](size_t a, size_t b) { return CompareByName(c, a, b, collator) < 0; });
  }
}

void CountItem(const DirListItem& item, CollectedListing& c) {
  switch (item.Kind) {
    case kItemFolder:
      ++c.names.folders;
      break;
    case kItemFile:
      ++c.names.files;
      c.total_size += item.Size;
      break;
    case kItemLink:
      ++c.names.files;
      break;
  }
}

// The icon markup of a file by its extension.
std::string FileIcon(const TOakMIMEList& mime, std::string_view extension) {
  const std::string icon = mime.GetIcon(DiskNameToWire(extension), "");
  if (icon.empty()) return "<IMG src=\"/hearth.spfile.file\" ALT=\"[FILE]\">";
  return "<IMG src=\"" + icon + "\" ALT=\"[URL]\">";
}

// The href of a folder or a file: an entry linked by its own name has that
// link made already.
void AppendLink(std::string& out, const DirListItem& item) {
  if (item.Link == item.Entry.name) {
    out += item.NameLink;
  } else {
    out += DiskNameLink(item.Link);
  }
}

// A number as printf's "%02d" writes it.
void AppendTwoDigits(std::string& out, int value) {
  if (value >= 0 && value <= 9) {
    out += '0';
    out += static_cast<char>('0' + value);
  } else if (value >= 10 && value <= 99) {
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
  } else {
    out += std::to_string(value);
  }
}

// "yy/mm/dd hh:nn:ss" of a UTC time shifted by `zone_offset`.
void AppendListTime(std::string& out, DateTime utc, DateTime zone_offset) {
  const CivilTime c = ToCivil(utc + zone_offset);
  AppendTwoDigits(out, ((c.year % 100) + 100) % 100);
  out += '/';
  AppendTwoDigits(out, c.month);
  out += '/';
  AppendTwoDigits(out, c.day);
  out += ' ';
  AppendTwoDigits(out, c.hour);
  out += ':';
  AppendTwoDigits(out, c.minute);
  out += ':';
  AppendTwoDigits(out, c.second);
}

// Hash of extensions that looks up std::string keys by string_view, so a
// lookup makes no string.
struct ExtensionHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The entries of one listing as it takes them, and their lines.
class ListingLines {
 public:
  ListingLines(const TOakMIMEList& mime, int sort)
      : mime_(mime),
        sort_(sort),
        sort_text_(std::to_string(sort)),
        zone_offset_(LocalZoneOffset()) {}

  // Keeps what the line of `item` and the order need.
  void Add(const DirListItem& item, CollectedListing& c);
  // Takes the icon of each extension of `names` for Render.
  void TakeIcons(const ListedNames& names);
  // Bytes of the icons of all lines of `names` (after TakeIcons).
  size_t IconBytes(const ListedNames& names) const;
  // Appends the line of entry `index` of `names`, of which the page's stat
  // found `stat`, to `out`.
  void Render(const ListedNames& names, const EntryStat& stat, size_t index,
              std::string& out) const;

 private:
  uint32_t ExtensionIndex(std::string_view extension, ListedNames& names);

  const TOakMIMEList& mime_;
  const int sort_;
  const std::string sort_text_;
  const DateTime zone_offset_;
  // The index in `extensions` of each extension (disk bytes) met so far: a
  // folder holds few kinds of files.
  std::unordered_map<std::string, uint32_t, ExtensionHash, std::equal_to<>> extension_index_;
  // The icon markup of each extension of the listing rendered.
  std::vector<std::string> icons_;
  // The last time rendered and its text: entries made together share their
  // time to the second, and their lines take the text made once.
  mutable bool has_last_time_ = false;
  mutable DateTime last_time_ = 0;
  mutable std::string last_time_text_;
};

uint32_t ListingLines::ExtensionIndex(std::string_view extension, ListedNames& names) {
  auto found = extension_index_.find(extension);
  if (found == extension_index_.end()) {
    const auto index = static_cast<uint32_t>(names.extensions.size());
    names.extensions.emplace_back(extension);
    found = extension_index_.emplace(std::string(extension), index).first;
  }
  return found->second;
}

void ListingLines::TakeIcons(const ListedNames& names) {
  icons_.clear();
  for (const std::string& extension : names.extensions) {
    icons_.push_back(FileIcon(mime_, extension));
  }
}

size_t ListingLines::IconBytes(const ListedNames& names) const {
  size_t longest = 0;
  for (const std::string& icon : icons_) longest = std::max(longest, icon.size());
  return longest * static_cast<size_t>(names.files);
}

void ListingLines::Add(const DirListItem& item, CollectedListing& c) {
  std::string& texts = c.names.texts;
  ShownEntry e{.kind = item.Kind,
               .linked = true,
               .disk_kind = item.Entry.info.kind,
               .icon = 0,
               .name_begin = texts.size(),
               .begin = 0,
               .link_end = 0,
               .caption_end = 0,
               .end = 0};
  texts += item.Entry.name;
  texts += '\0';
  e.begin = texts.size();
  switch (item.Kind) {
    case kItemFolder:
      AppendLink(texts, item);
      e.link_end = texts.size();
      AppendDiskNameCaption(texts, item.Caption.empty() ? item.Link : item.Caption);
      break;
    case kItemFile:
      e.icon = ExtensionIndex(ExtensionOf(item.Caption), c.names);
      AppendLink(texts, item);
      e.link_end = texts.size();
      AppendDiskNameCaption(texts, item.Caption);
      break;
    case kItemLink:
      // A URL that would run script is shown, never linked.
      e.linked = !IsScriptUrl(item.Link);
      if (e.linked) texts += AttributeEscape(item.Link);
      e.link_end = texts.size();
      AppendDiskNameCaption(texts, WithoutExtension(item.Caption));
      break;
  }
  e.caption_end = texts.size();
  if (sort_ == detail::kSortByType) {
    texts += DiskNameToWire(item.Caption);
  } else if (sort_ != detail::kSortByDate) {
    texts += item.Caption;
  }
  e.end = texts.size();
  c.names.line_bytes += kLineOverhead + (e.caption_end - e.begin);
  c.names.entries.push_back(e);
  c.stats.push_back({item.Size, item.Entry.info.write_time, FindDataWriteTime(item.Entry)});
}

void ListingLines::Render(const ListedNames& c, const EntryStat& stat, size_t index,
                          std::string& out) const {
  const ShownEntry& e = c.entries[index];
  const std::string_view link = Piece(c, e.begin, e.link_end);
  const std::string_view caption = Piece(c, e.link_end, e.caption_end);
  out += "      <DIV class=\"clfolderindexitem\">";
  switch (e.kind) {
    case kItemFolder:
      out += "<IMG src=\"/hearth.spfile.folder\" ALT=\"[DIR]\"><SPAN class=\"clfolder\"><A href=\"";
      out += link;
      out += "/?sort=";
      out += sort_text_;
      out += "\">";
      out += caption;
      out += "</A></SPAN>&nbsp;<SPAN class=\"clfolderdatetime\">";
      break;
    case kItemFile:
      out += icons_[e.icon];
      out += "<SPAN class=\"clfile\"><A href=\"";
      out += link;
      out += "\">";
      out += caption;
      out += "</A></SPAN>&nbsp;<SPAN class=\"clfilesize\">";
      AppendSize(out, stat.size);
      out += "</SPAN>&nbsp;<SPAN class=\"clfiledatetime\">";
      break;
    case kItemLink:
      out += "<IMG src=\"/hearth.spfile.url\" ALT=\"[URL]\"><SPAN class=\"clurl\">";
      if (e.linked) {
        out += "<A href=\"";
        out += link;
        out += "\">";
      }
      out += caption;
      if (e.linked) out += "</A>";
      out += "</SPAN>&nbsp;<SPAN class=\"clurldatetime\">";
      break;
  }
  if (!has_last_time_ || stat.shown_time != last_time_) {
    last_time_text_.clear();
    AppendListTime(last_time_text_, stat.shown_time, zone_offset_);
    last_time_ = stat.shown_time;
    has_last_time_ = true;
  }
  out += last_time_text_;
  out += "</SPAN></DIV>\r\n";
}

// Empties `collected` for the next listing; the room its buffers hold stays.
void ClearListing(CollectedListing& collected) {
  collected.names.Clear();
  collected.kept.reset();
  collected.stats.clear();
  collected.dated_order.clear();
  collected.total_size = 0;
}

// Reads the entries of the folder `model` reads into `collected` (emptied
// first), in the order the folder gives them.
void ReadListing(const THearthSettings& settings, FolderModel& model, ListingLines& lines,
                 CollectedListing& collected) {
  ClearListing(collected);
  const size_t limit = settings.MaxFilelist > 0 ? static_cast<size_t>(settings.MaxFilelist) : 0;
  // The folder is read as a stream and each entry looked at as it comes, so
  // a listing costs the entries it takes, not the size of the folder. A
  // folder that can't be read lists nothing.
  FolderItem found;
  while (model.NextName(found)) {
    std::optional<DirListItem> item = model.Take(found);
    if (!item) continue;
    if (collected.names.entries.size() >= limit) {
      // One more listable entry exists: the note says the listing is cut.
      collected.names.truncated = true;
      break;
    }
    CountItem(*item, collected);
    lines.Add(*item, collected);
  }
}

// Takes `kept` as the listing of the folder `model` reads when every entry's
// name still names what it named then, with each one's size and time from
// a stat now; false (and `collected` emptied) when one doesn't.
bool TakeKeptListing(const FolderModel& model, std::shared_ptr<const ListedNames> kept,
                     CollectedListing& collected) {
  ClearListing(collected);
  for (const ShownEntry& e : kept->entries) {
    const FileInfo info = model.Stat(kept->texts.data() + e.name_begin);
    if (info.kind != e.disk_kind) {
      ClearListing(collected);
      return false;
    }
    const int64_t size = e.kind == kItemFile && info.kind == EntryKind::kFile ? info.size : 0;
    collected.total_size += size;
    collected.stats.push_back({size, info.write_time, FileWriteTime(info)});
  }
  collected.kept = std::move(kept);
  return true;
}

// The order kept with a listing: by date the times decide on each page.
int KeptOrder(int sort) {
  return sort == detail::kSortByType || sort == detail::kSortByDate ? sort : detail::kSortByName;
}

// Fills `collected` with the listing of `local_path`, emptied first (the
// room its buffers hold stays). With a cache, a listing of the folder as it
// is now that an earlier page kept is taken instead of reading the names.
void CollectListing(const THearthSettings& settings, const std::string& local_path,
                    ListingLines& lines, int sort, CollectedListing& collected,
                    TFolderPageCache<ListedNames>* cache) {
  // The clock is read before the folder is opened: a change the names read
  // miss then has a time too close to it for the listing to be kept.
  const int64_t read_at = cache != nullptr ? WallClockNanos() : 0;
  FolderModel model(settings, WithBackslash(local_path), AccessFileNames::kLeftOut,
                    collected.links);
  std::optional<ChangeStamp> stamp;
  FolderPageKey key;
  if (cache != nullptr) stamp = model.FolderStamp();
  if (stamp) {
    key = FolderPageKey{.stamp = *stamp,
                        .folder = local_path,
                        .root = settings.RootDir,
                        .locale = CollationLocaleFromEnvironment(),
                        .order = KeptOrder(sort),
                        .max_entries = settings.MaxFilelist,
                        .use_chat = settings.UseChat,
                        .utf8_names = settings.Utf8Names};
    std::shared_ptr<const ListedNames> kept = cache->Find(key);
    if (kept && TakeKeptListing(model, std::move(kept), collected)) {
      if (sort == detail::kSortByDate) SortByDate(collected);
      return;
    }
  }
  ReadListing(settings, model, lines, collected);
  if (sort == detail::kSortByDate) {
    SortByDate(collected);
  } else {
    SortByNames(collected, sort);
  }
  // A listing cut at the limit is kept only when no entry depended on a
  // name past the cut, which was never read. The listing is copied only when
  // it would be kept: a folder that changes often pays for no copy per page.
  if (stamp && TFolderPageCache<ListedNames>::Settled(key, read_at) && model.JudgedByNamesAlone() &&
      (!collected.names.truncated || !model.LookedAtOtherNames())) {
    auto kept = std::make_shared<const ListedNames>(collected.names);
    const size_t bytes = kept->Bytes();
    cache->Keep(std::move(key), read_at, std::move(kept), bytes);
  }
}

// Appends the lines of `collected` in the page's order.
void AppendLinesInOrder(const CollectedListing& collected, const ListingLines& lines, int sort,
                        std::string& out) {
  const ListedNames& names = collected.Shown();
  for (size_t index : collected.Order(sort)) {
    lines.Render(names, collected.stats[index], index, out);
  }
}

std::string SortBar() {
  std::string bar = "      <DIV class=\"clsorttype\"><A href=\"./?sort=0\">";
  bar += kTextByName;
  bar += "</A>/<A href=\"./?sort=3\">";
  bar += kTextByDate;
  bar += "</A>/<A href=\"./?sort=2\">";
  bar += kTextByType;
  bar += "</A></DIV><BR>\r\n";
  return bar;
}

// The page title: "TOP" for the top folder, else the last segment as text.
std::string FolderTitle(const TOakURI& uri, NameWire wire) {
  if (uri.GetDecodedPath() == "/") return "TOP";
  return SegmentToHtml(uri.GetSegment(uri.SegmentCount() - 1), wire);
}

// A buffer whose room is kept for a next page unless it grew
// past this: a folder of tens of thousands of entries keeps its memory
// mapped, a rare larger one gives it back.
constexpr size_t kKeptBufferBytes = size_t{8} << 20;

template <typename Buffer>
void KeepOrRelease(Buffer& buffer) {
  if (buffer.capacity() * sizeof(typename Buffer::value_type) > kKeptBufferBytes) {
    Buffer().swap(buffer);
  }
}

// What a folder page is built in, kept between pages.
struct PageBuffers {
  CollectedListing collected;
  std::string page;
};

// Page buffers kept for the next pages: as many as a few browsers' pages at
// once, so what stays mapped between pages is bounded however many
// connection threads there are.
constexpr size_t kKeptPageBuffers = 8;

TKeptPool<PageBuffers>& SharedPageBuffers() {
  static TKeptPool<PageBuffers> pool(kKeptPageBuffers);
  return pool;
}

// Listings kept for later pages of the same folders: a few folders, each in
// the orders its visitors pick, and no more bytes than a few large folders
// take (a listing of 10,000 names takes about 1.2 MB).
constexpr size_t kKeptListings = 8;
constexpr size_t kKeptListingBytes = size_t{32} << 20;

TFolderPageCache<ListedNames>& SharedListings() {
  // Never destroyed: connection threads abandoned at a forced stop may still
  // build a page while the process exits.
  static auto* const cache = new TFolderPageCache<ListedNames>(kKeptListings, kKeptListingBytes);
  return *cache;
}

// The folder page into `page`, the listing read into `collected`: both are
// emptied first and keep the room they had.
void BuildFolderPageInto(const THearthSettings& settings, const TOakMIMEList& mime,
                         const std::string& local_path, const TOakURI& uri, int sort,
                         bool upload_allowed, bool file_list_on, bool search_on,
                         CollectedListing& collected, std::string& page,
                         TFolderPageCache<ListedNames>* cache, std::string_view modern_block = {}) {
  ListingLines lines(mime, sort);
  CollectListing(settings, local_path, lines, sort, collected, cache);
  lines.TakeIcons(collected.Shown());
  const TFolderListing counts = collected.Counts();
  const std::string sort_bar = SortBar();
  const std::string title = FolderTitle(uri, LinkNameWire(settings));
  const std::string location = LocationBlock(&uri, LinkNameWire(settings));
  // The whole document goes into one buffer, sized once.
  page.clear();
  page.reserve(PageFrameSize(settings, title, location) + collected.Shown().line_bytes +
               lines.IconBytes(collected.Shown()) + 2 * sort_bar.size() + kPageOverhead);
  AppendPageOpening(settings, page, title, true, location);
  page += sort_bar;
  page += "      <DIV class=\"clfolderlist\">\r\n";
  AppendLinesInOrder(collected, lines, sort, page);
  if (counts.Truncated) {
    page += "      <BR><B>";
    page += kTextTooManyEntries;
    page += "</B>";
  }
  if (collected.Shown().entries.empty() && !counts.Truncated) {
    page += "<P>";
    page += kTextEmpty;
    page += "</P>";
  } else {
    page += "      <BR><DIV class=\"clfoldertotal\">";
    page += kTextFiles;
    page += FormatThousands(counts.Files);
    page += "&nbsp;";
    page += kTextFolders;
    page += FormatThousands(counts.Folders);
    page += "&nbsp;";
    page += kTextSize;
    page += FormatSize(counts.TotalSize);
    page += "</DIV>";
  }
  page += "\r\n    </DIV>\r\n";
  page += sort_bar;
  if (search_on) {
    page += "      <DIV class=\"cllinkfindform\"><A href=\"./?func=findform\">";
    page += kTextFindForm;
    page += "</A></DIV>\r\n";
  }
  if (file_list_on) {
    page += "      <DIV class=\"cllinkfilelist\"><A href=\"./?func=filelist\">";
    page += kTextFileList;
    page += "</A></DIV>\r\n";
  }
  if (upload_allowed) {
    page += "      <DIV class=\"cllinkuploadform\"><A href=\"./?func=uploadform\">";
    page += kTextUploadForm;
    page += "</A></DIV>\r\n";
  }
  page += modern_block;
  AppendPageClosing(settings, page, true, location);
}

}  // namespace

namespace detail {

std::string FormatListTime(DateTime utc, DateTime zone_offset) {
  std::string text;
  AppendListTime(text, utc, zone_offset);
  return text;
}

TFolderListing ListFolderWith(const THearthSettings& settings, const TOakMIMEList& mime,
                              const std::string& local_path, int sort) {
  ListingLines lines(mime, sort);
  CollectedListing collected;
  CollectListing(settings, local_path, lines, sort, collected, nullptr);
  lines.TakeIcons(collected.Shown());
  TFolderListing listing = collected.Counts();
  listing.Lines.reserve(collected.Shown().line_bytes + lines.IconBytes(collected.Shown()));
  AppendLinesInOrder(collected, lines, sort, listing.Lines);
  return listing;
}

std::string BuildFolderPageWith(const THearthSettings& settings, const TOakMIMEList& mime,
                                const std::string& local_path, const TOakURI& uri, int sort,
                                bool upload_allowed, bool file_list_on, bool search_on) {
  CollectedListing collected;
  std::string page;
  BuildFolderPageInto(settings, mime, local_path, uri, sort, upload_allowed, file_list_on,
                      search_on, collected, page, nullptr);
  return page;
}

}  // namespace detail

void ServeFolderPage(RequestContext& rc) {
  // Only the low byte of the number counts: 258 sorts as 2.
  const int sort = static_cast<uint8_t>(ParseInt(rc.Uri.Query.GetValue("sort"), 0));
  const THearthSettings& settings = *rc.Settings;
  SendStatusLine(rc, 200);
  SetContentDisposition(rc, kFolderPageName);
  rc.ResponseHeaders.Add("Content-Type", "text/html");
  rc.ResponseHeaders.Add("Cache-Control", "private");
  if (rc.Method == kMethodHead) {
    SendHeaders(rc);
    return;
  }
  // Buffers of an earlier page: a page of a large folder is built in memory
  // already mapped, not in fresh pages each time.
  std::string modern_block;
  if (settings.ModernPages) {
    TModernFolderParts parts;
    parts.search_on = settings.UseFuncFind;
    parts.upload_allowed = (rc.Rights & arUpload) != 0;
    // The configuration page's own check of the administrator's login.
    parts.config_link =
        settings.UseRemoteConfig && AdministratorOf(settings).Accepts(rc.Authorization);
    modern_block = ModernFolderBlock(settings, parts);
  }
  std::unique_ptr<PageBuffers> kept = SharedPageBuffers().Take();
  CollectedListing& collected = kept->collected;
  std::string& page = kept->page;
  BuildFolderPageInto(settings, rc.Server.MimeTypes(), rc.PathInfo.LocalPath, rc.Uri, sort,
                      (rc.Rights & arUpload) != 0, settings.UseFuncFilelist, settings.UseFuncFind,
                      collected, page, &SharedListings(), modern_block);
  rc.ResponseHeaders.Add("Content-Length", std::to_string(page.size()));
  SendHeaders(rc, page);
  KeepOrRelease(page);
  collected.kept.reset();
  KeepOrRelease(collected.names.texts);
  KeepOrRelease(collected.names.entries);
  KeepOrRelease(collected.names.order);
  KeepOrRelease(collected.stats);
  KeepOrRelease(collected.dated_order);
  KeepOrRelease(collected.keys);
  KeepOrRelease(collected.key_ends);
  KeepOrRelease(collected.keyed);
  KeepOrRelease(collected.dated);
  if (collected.links.Bytes() > kKeptBufferBytes) collected.links = LinkSet();
  SharedPageBuffers().Give(std::move(kept));
}

}  // namespace hearth

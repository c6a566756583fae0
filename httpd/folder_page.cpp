#include "httpd/folder_page.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "http/file_time.h"
#include "http/html_escape.h"
#include "http/http_date.h"
#include "http/text_utils.h"
#include "httpd/folder_model.h"
#include "httpd/folder_page_detail.h"
#include "httpd/hearth_server.h"
#include "httpd/page_frame.h"
#include "httpd/page_names.h"
#include "httpd/response.h"
#include "platform/collator.h"
#include "platform/file_info.h"
#include "platform/text_codec.h"
#include "support/number_text.h"
#include "support/path_utils.h"
#include "support/text_utils.h"

namespace hearth {
namespace {

// Shift_JIS texts of the page.
constexpr std::string_view kTextByName = "\x96\xbc\x91O\x8f\x87";    // 名前順
constexpr std::string_view kTextByDate = "\x93\xfa\x95t\x8f\x87";    // 日付順
constexpr std::string_view kTextByType = "\x8e\xed\x97\xde\x8f\x87"; // 種類順
// このフォルダには何もありません。
constexpr std::string_view kTextEmpty =
    "\x82\xb1\x82\xcc\x83t\x83H\x83\x8b\x83_\x82\xc9\x82\xcd\x89\xbd\x82\xe0\x82\xa0\x82\xe8"
    "\x82\xdc\x82\xb9\x82\xf1\x81" "B";
constexpr std::string_view kTextFiles = "[\x83t\x83@\x83" "C\x83\x8b]";  // [ファイル]
constexpr std::string_view kTextFolders = "[\x83t\x83H\x83\x8b\x83_]";    // [フォルダ]
constexpr std::string_view kTextSize = "[\x83T\x83" "C\x83Y]";            // [サイズ]
// ファイルとフォルダの検索
constexpr std::string_view kTextFindForm =
    "\x83t\x83@\x83" "C\x83\x8b\x82\xc6\x83t\x83H\x83\x8b\x83_\x82\xcc\x8c\x9f\x8d\xf5";
// このフォルダのファイルリスト
constexpr std::string_view kTextFileList =
    "\x82\xb1\x82\xcc\x83t\x83H\x83\x8b\x83_\x82\xcc\x83t\x83@\x83" "C\x83\x8b\x83\x8a\x83X\x83g";
// ファイルをアップロード
constexpr std::string_view kTextUploadForm =
    "\x83t\x83@\x83" "C\x83\x8b\x82\xf0\x83" "A\x83" "b\x83v\x83\x8d\x81[\x83h";

// Bytes a rendered line takes besides its names, to size the buffer once.
constexpr size_t kLineOverhead = 320;
// Bytes of the page around its lines besides the sort bars.
constexpr size_t kPageOverhead = 1024;

// The records of a listing: a deque grows without moving the ones it holds.
using ListItems = std::deque<DirListItem>;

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

int CompareKinds(const DirListItem& a, const DirListItem& b) {
  return a.Kind == b.Kind ? 0 : (a.Kind < b.Kind ? -1 : 1);
}

int CompareByName(const DirListItem& a, const DirListItem& b, const NameCollator& collator) {
  if (int r = CompareKinds(a, b)) return r;
  return collator.Compare(a.Caption, b.Caption);
}

int CompareByType(const DirListItem& a, const DirListItem& b) {
  if (int r = CompareKinds(a, b)) return r;
  if (int r = CompareFolded(ExtensionOf(a.WireCaption), ExtensionOf(b.WireCaption))) return r;
  if (int r = CompareFolded(a.WireCaption, b.WireCaption)) return r;
  return CompareBytes(a.WireCaption, b.WireCaption);
}

// The order the page shows `items` in, as indices into it: sorting indices
// moves no records, and std::sort given the same answers to its comparisons
// makes the same order of them. By name, each caption's collation key is
// made once and the keys are compared as bytes.
std::vector<size_t> SortOrder(ListItems& items, int sort) {
  std::vector<size_t> order(items.size());
  std::iota(order.begin(), order.end(), size_t{0});
  if (sort == detail::kSortByType) {
    for (DirListItem& item : items) item.WireCaption = DiskNameToWire(item.Caption);
    std::sort(order.begin(), order.end(),
              [&items](size_t a, size_t b) { return CompareByType(items[a], items[b]) < 0; });
    return order;
  }
  if (sort == detail::kSortByDate) {
    // What the order needs of each record, side by side: the sort then
    // reads no records.
    struct Dated {
      ItemKind kind;
      int64_t time;
      size_t index;
    };
    std::vector<Dated> dated;
    dated.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i)
      dated.push_back({items[i].Kind, items[i].Entry.info.write_time, i});
    std::sort(dated.begin(), dated.end(), [](const Dated& a, const Dated& b) {
      if (a.kind != b.kind) return a.kind < b.kind;
      return a.time > b.time;  // newer first
    });
    for (size_t i = 0; i < dated.size(); ++i) order[i] = dated[i].index;
    return order;
  }
  // Each key starts with the kind's byte, so one byte-wise comparison puts
  // folders, files and links in their groups and names in order within
  // them; the keys lie side by side in one buffer.
  const NameCollator collator;
  std::string arena;
  std::vector<size_t> ends;
  ends.reserve(items.size());
  std::string key;
  bool keyed = true;
  for (size_t i = 0; i < items.size() && keyed; ++i) {
    keyed = collator.SortKey(items[i].Caption, key);
    arena += static_cast<char>(items[i].Kind);
    arena += key;
    ends.push_back(arena.size());
  }
  if (keyed) {
    struct Keyed {
      std::string_view key;
      size_t index;
    };
    std::vector<Keyed> keyed_items;
    keyed_items.reserve(items.size());
    for (size_t i = 0, begin = 0; i < items.size(); begin = ends[i], ++i) {
      keyed_items.push_back({std::string_view(arena).substr(begin, ends[i] - begin), i});
    }
    std::sort(keyed_items.begin(), keyed_items.end(),
              [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    for (size_t i = 0; i < keyed_items.size(); ++i) order[i] = keyed_items[i].index;
  } else {
    std::sort(order.begin(), order.end(), [&items, &collator](size_t a, size_t b) {
      return CompareByName(items[a], items[b], collator) < 0;
    });
  }
  return order;
}

void AddListItem(ListItems& items, DirListItem item, TFolderListing& listing) {
  switch (item.Kind) {
    case kItemFolder:
      ++listing.Folders;
      break;
    case kItemFile:
      ++listing.Files;
      listing.TotalSize += item.Size;
      break;
    case kItemLink:
      ++listing.Files;
      break;
  }
  items.push_back(std::move(item));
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

// The bytes the lines of `items` will take, to size the page once.
size_t EstimateLines(const ListItems& items) {
  size_t estimate = 0;
  for (const DirListItem& item : items) estimate += kLineOverhead + 2 * item.Caption.size() + 3 * item.Link.size();
  return estimate;
}

// Appends one line per item to `lines`, in `order`.
void RenderListItems(const ListItems& items, const std::vector<size_t>& order,
                     const TOakMIMEList& mime, int sort, std::string& lines) {
  const std::string sort_text = std::to_string(sort);
  const DateTime zone_offset = LocalZoneOffset();
  // Icons by extension (disk bytes): a folder holds few kinds of files.
  std::unordered_map<std::string, std::string> icons;
  for (size_t index : order) {
    const DirListItem& item = items[index];
    lines += "      <DIV class=\"clfolderindexitem\">";
    switch (item.Kind) {
      case kItemFolder:
        lines += "<IMG src=\"/hearth.spfile.folder\" ALT=\"[DIR]\"><SPAN class=\"clfolder\"><A href=\"";
        AppendLink(lines, item);
        lines += "/?sort=";
        lines += sort_text;
        lines += "\">";
        lines += DiskNameCaption(item.Caption.empty() ? item.Link : item.Caption);
        lines += "</A></SPAN>&nbsp;<SPAN class=\"clfolderdatetime\">";
        break;
      case kItemFile: {
        const std::string_view extension = ExtensionOf(item.Caption);
        auto icon = icons.find(std::string(extension));
        if (icon == icons.end()) {
          icon = icons.emplace(std::string(extension), FileIcon(mime, extension)).first;
        }
        lines += icon->second;
        lines += "<SPAN class=\"clfile\"><A href=\"";
        AppendLink(lines, item);
        lines += "\">";
        lines += DiskNameCaption(item.Caption);
        lines += "</A></SPAN>&nbsp;<SPAN class=\"clfilesize\">";
        lines += FormatSize(item.Size);
        lines += "</SPAN>&nbsp;<SPAN class=\"clfiledatetime\">";
        break;
      }
      case kItemLink: {
        lines += "<IMG src=\"/hearth.spfile.url\" ALT=\"[URL]\"><SPAN class=\"clurl\">";
        // A URL that would run script is shown, never linked.
        const bool linked = !IsScriptUrl(item.Link);
        if (linked) {
          lines += "<A href=\"";
          lines += AttributeEscape(item.Link);
          lines += "\">";
        }
        lines += DiskNameCaption(WithoutExtension(item.Caption));
        if (linked) lines += "</A>";
        lines += "</SPAN>&nbsp;<SPAN class=\"clurldatetime\">";
        break;
      }
    }
    AppendListTime(lines, FindDataWriteTime(item.Entry), zone_offset);
    lines += "</SPAN></DIV>\r\n";
  }
}

// The entries a listing shows, their order on the page and its counts.
struct CollectedListing {
  ListItems items;
  std::vector<size_t> order;
  TFolderListing counts;  // all but Lines
};

CollectedListing CollectListing(const THearthSettings& settings, const std::string& local_path,
                                int sort) {
  CollectedListing collected;
  const std::string folder = WithBackslash(local_path);
  const size_t limit = settings.MaxFilelist > 0 ? static_cast<size_t>(settings.MaxFilelist) : 0;
  // The folder is read as a stream and each entry looked at as it comes, so
  // a listing costs the entries it takes, not the size of the folder. A
  // folder that can't be read lists nothing.
  FolderModel model(settings, folder, AccessFileNames::kLeftOut);
  FolderItem found;
  while (model.NextName(found)) {
    std::optional<DirListItem> item = model.Take(found);
    if (!item) continue;
    if (collected.items.size() >= limit) {
      // One more listable entry exists: the note says the listing is cut.
      collected.counts.Truncated = true;
      break;
    }
    AddListItem(collected.items, std::move(*item), collected.counts);
  }
  collected.order = SortOrder(collected.items, sort);
  return collected;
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
std::string FolderTitle(const TOakURI& uri) {
  if (uri.GetDecodedPath() == "/") return "TOP";
  return SegmentToHtml(uri.GetSegment(uri.SegmentCount() - 1));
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
  CollectedListing collected = CollectListing(settings, local_path, sort);
  TFolderListing listing = collected.counts;
  listing.Lines.reserve(EstimateLines(collected.items));
  RenderListItems(collected.items, collected.order, mime, sort, listing.Lines);
  return listing;
}

std::string BuildFolderPageWith(const THearthSettings& settings, const TOakMIMEList& mime,
                                const std::string& local_path, const TOakURI& uri, int sort,
                                bool upload_allowed, bool file_list_on, bool search_on) {
  const CollectedListing collected = CollectListing(settings, local_path, sort);
  const TFolderListing& counts = collected.counts;
  const std::string sort_bar = SortBar();
  // The lines go straight into the page, sized once.
  std::string body;
  body.reserve(EstimateLines(collected.items) + 2 * sort_bar.size() + kPageOverhead);
  body += sort_bar;
  body += "      <DIV class=\"clfolderlist\">\r\n";
  RenderListItems(collected.items, collected.order, mime, sort, body);
  if (counts.Truncated) {
    body += "      <BR><B>";
    body += kTextTooManyEntries;
    body += "</B>";
  }
  if (collected.items.empty() && !counts.Truncated) {
    body += "<P>";
    body += kTextEmpty;
    body += "</P>";
  } else {
    body += "      <BR><DIV class=\"clfoldertotal\">";
    body += kTextFiles;
    body += FormatThousands(counts.Files);
    body += "&nbsp;";
    body += kTextFolders;
    body += FormatThousands(counts.Folders);
    body += "&nbsp;";
    body += kTextSize;
    body += FormatSize(counts.TotalSize);
    body += "</DIV>";
  }
  body += "\r\n    </DIV>\r\n";
  body += sort_bar;
  if (search_on) {
    body += "      <DIV class=\"cllinkfindform\"><A href=\"./?func=findform\">";
    body += kTextFindForm;
    body += "</A></DIV>\r\n";
  }
  if (file_list_on) {
    body += "      <DIV class=\"cllinkfilelist\"><A href=\"./?func=filelist\">";
    body += kTextFileList;
    body += "</A></DIV>\r\n";
  }
  if (upload_allowed) {
    body += "      <DIV class=\"cllinkuploadform\"><A href=\"./?func=uploadform\">";
    body += kTextUploadForm;
    body += "</A></DIV>\r\n";
  }
  WrapPage(settings, body, FolderTitle(uri), true, &uri);
  return body;
}

}  // namespace detail

TFolderListing THearth::ListFolder(const THearthSettings& settings, const std::string& local_path,
                                   int sort) const {
  return detail::ListFolderWith(settings, MimeTypes(), local_path, sort);
}

std::string THearth::BuildFolderPage(const THearthSettings& settings, const std::string& local_path,
                                     const TOakURI& uri, int sort, bool upload_allowed, bool file_list_on,
                                     bool search_on) const {
  return detail::BuildFolderPageWith(settings, MimeTypes(), local_path, uri, sort, upload_allowed,
                                     file_list_on, search_on);
}

void ServeFolderPage(RequestContext& rc) {
  // Only the low byte of the number counts: 258 sorts as 2.
  const int sort = static_cast<uint8_t>(ParseInt(rc.Uri.Query.GetValue("sort"), 0));
  const THearthSettings& settings = *rc.Settings;
  SendStatusLine(rc, 200);
  SetContentDisposition(rc, "index.html");
  rc.ResponseHeaders.Add("Content-Type", "text/html");
  rc.ResponseHeaders.Add("Cache-Control", "private");
  if (rc.Method == kMethodHead) {
    SendHeaders(rc);
    return;
  }
  const std::string page =
      rc.Server.BuildFolderPage(settings, rc.PathInfo.LocalPath, rc.Uri, sort, (rc.Rights & arUpload) != 0,
                                settings.UseFuncFilelist, settings.UseFuncFind);
  rc.ResponseHeaders.Add("Content-Length", std::to_string(page.size()));
  SendHeaders(rc, page);
}

}  // namespace hearth

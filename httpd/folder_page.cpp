#include "httpd/folder_page.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "http/file_time.h"
#include "http/html_escape.h"
#include "http/http_date.h"
#include "http/text_utils.h"
#include "httpd/folder_page_detail.h"
#include "httpd/hearth_server.h"
#include "httpd/page_frame.h"
#include "httpd/page_names.h"
#include "httpd/path_resolver.h"
#include "httpd/place_rules.h"
#include "httpd/response.h"
#include "platform/collator.h"
#include "platform/file_info.h"
#include "platform/folder_reader.h"
#include "platform/real_path.h"
#include "platform/text_codec.h"
#include "support/number_text.h"
#include "support/path_utils.h"
#include "support/text_utils.h"
#include "support/url_shortcut.h"

namespace hearth {
namespace {

// Shift_JIS texts of the page.
constexpr std::string_view kTextByName = "\x96\xbc\x91O\x8f\x87";    // 名前順
constexpr std::string_view kTextByDate = "\x93\xfa\x95t\x8f\x87";    // 日付順
constexpr std::string_view kTextByType = "\x8e\xed\x97\xde\x8f\x87"; // 種類順
// ファイル等が多すぎたので省略されました。
constexpr std::string_view kTextTruncated =
    "\x83t\x83@\x83" "C\x83\x8b\x93\x99\x82\xaa\x91\xbd\x82\xb7\x82\xac\x82\xbd\x82\xcc\x82\xc5"
    "\x8f\xc8\x97\xaa\x82\xb3\x82\xea\x82\xdc\x82\xb5\x82\xbd\x81" "B";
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
// 掲示板 in UTF-8: captions are disk text until they are rendered.
constexpr std::string_view kChatCaptionSuffix = "\xe6\x8e\xb2\xe7\xa4\xba\xe6\x9d\xbf";

constexpr std::string_view kChatExtension = ".hearthchat";
constexpr std::string_view kNameShortcutExtension = ".name";
constexpr size_t kShellLinkExtensionLength = 4;  // ".lnk"

// Bytes a rendered line takes besides its names, to size the buffer once.
constexpr size_t kLineOverhead = 320;

enum ItemKind : uint8_t { kItemFolder = 0, kItemFile = 1, kItemLink = 2 };

struct DirListItem {
  // Folders, files, shortcuts: the entry's disk name. Internet shortcuts:
  // the URL from the file. Chat boards: the link, already percent-encoded.
  std::string Link;
  std::string Caption;  // disk text (UTF-8 normally), rendered on output
  int64_t Size = 0;
  ItemKind Kind = kItemFile;
  FolderEntry Entry;
  // The caption as the page sends it, for the byte-wise order by type.
  std::string WireCaption;
};

// The name without its extension.
std::string_view WithoutExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool HasExtensionIgnoreCase(std::string_view name, std::string_view extension) {
  return EqualsIgnoreCase(ExtensionOf(name), extension);
}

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

int CompareByDate(const DirListItem& a, const DirListItem& b) {
  if (int r = CompareKinds(a, b)) return r;
  const int64_t ta = a.Entry.info.write_time;
  const int64_t tb = b.Entry.info.write_time;
  return ta == tb ? 0 : (ta > tb ? -1 : 1);  // newer first
}

void SortItems(std::vector<DirListItem>& items, int sort) {
  if (sort == detail::kSortByType) {
    for (DirListItem& item : items) item.WireCaption = DiskNameToWire(item.Caption);
    std::sort(items.begin(), items.end(),
              [](const DirListItem& a, const DirListItem& b) { return CompareByType(a, b) < 0; });
  } else if (sort == detail::kSortByDate) {
    std::sort(items.begin(), items.end(),
              [](const DirListItem& a, const DirListItem& b) { return CompareByDate(a, b) < 0; });
  } else {
    const NameCollator collator;
    std::sort(items.begin(), items.end(), [&collator](const DirListItem& a, const DirListItem& b) {
      return CompareByName(a, b, collator) < 0;
    });
  }
}

void AddListItem(std::vector<DirListItem>& items, DirListItem item, TFolderListing& listing) {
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

bool IsFolderOrFile(EntryKind kind) {
  return kind == EntryKind::kFile || kind == EntryKind::kFolder;
}

// True when what `path` really leads to is named like the access file.
bool LeadsToAccessFile(const std::string& path) {
  return IsAccessFileName(LastName(RealPath(path)));
}

// The record of one enumerated entry; nothing for a shell link that leads
// nowhere the listing may show: a target that is no absolute path, is
// neither a file nor a folder, lies in a hidden place or is the access file.
std::optional<DirListItem> ClassifyEntry(const THearthSettings& settings, const std::string& folder,
                                         FolderEntry entry) {
  DirListItem item;
  item.Entry = std::move(entry);
  const std::string& name = item.Entry.name;
  if (item.Entry.info.kind == EntryKind::kFolder) {
    item.Kind = kItemFolder;
    item.Link = name;
    item.Caption = name;
    return item;
  }
  if (IsShellLinkName(name)) {
    const std::string path = folder + name;
    const std::string target = ShortcutTarget(path);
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
    item.Link = DiskNameLink(name);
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
// tries the disk names a segment may stand for in order (its Shift_JIS
// reading first, then its bytes), taking the first that names a folder or a
// file. `wire` is the name as its link carries it (DiskNameToWire).
bool LinkReachesEntry(const FolderReader& reader, const std::string& name,
                      const std::string& wire) {
  if (IsBadSegment(wire)) return false;
  for (const std::string& reading : DiskNameReadings(wire)) {
    if (reading == name) return true;
    if (IsFolderOrFile(reader.Stat(reading).kind)) return false;  // another entry takes the link
  }
  return false;
}

// Looks at one enumerated entry as it comes: its record when the listing
// shows it, nothing when it is passed over without counting. Passed over
// are hidden names ("." and ".." among them), the access file in any letter
// case, what is neither a file nor a folder (a dangling symlink, a FIFO, a
// socket, a device), a symlink whose real target is named like the access
// file, a name whose link would not lead back to it, and shell links that
// lead nowhere the listing may show. `links` holds the links (as wire
// bytes) of the entries taken so far: of two entries whose links come out
// the same, the later in enumeration order is passed over. As an entry
// whose link reaches another name is passed over first, the one kept is
// the one its link reaches. `name_link` receives the bytes the entry's link
// carries (DiskNameToWire), empty for an Internet shortcut, which links to
// its URL.
std::optional<DirListItem> ListableEntry(const THearthSettings& settings,
                                         const FolderReader& reader, const std::string& folder,
                                         const FolderItem& found,
                                         const std::unordered_set<std::string>& links,
                                         std::string& name_link) {
  name_link.clear();
  if (found.name.empty() || found.name.front() == '.' || IsAccessFileName(found.name)) {
    return std::nullopt;
  }
  FolderEntry entry;
  entry.name = std::string(found.name);
  entry.info = reader.Stat(entry.name);
  if (!IsFolderOrFile(entry.info.kind)) return std::nullopt;
  if (found.is_symlink && LeadsToAccessFile(folder + entry.name)) return std::nullopt;
  // An Internet shortcut links to its URL, not to its own name.
  const bool linked_by_name =
      entry.info.kind == EntryKind::kFolder || !IsUrlShortcutName(entry.name);
  if (linked_by_name) {
    name_link = DiskNameToWire(entry.name);
    if (!LinkReachesEntry(reader, entry.name, name_link) || links.count(name_link) != 0) {
      return std::nullopt;
    }
  }
  return ClassifyEntry(settings, folder, std::move(entry));
}

std::string FileIcon(const TOakMIMEList& mime, std::string_view caption) {
  const std::string icon = mime.GetIcon(DiskNameToWire(ExtensionOf(caption)), "");
  if (icon.empty()) return "<IMG src=\"/hearth.spfile.file\" ALT=\"[FILE]\">";
  return "<IMG src=\"" + icon + "\" ALT=\"[URL]\">";
}

std::string RenderListItems(const std::vector<DirListItem>& items, const TOakMIMEList& mime, int sort) {
  const std::string sort_text = std::to_string(sort);
  const DateTime zone_offset = LocalZoneOffset();
  size_t estimate = 0;
  for (const DirListItem& item : items) estimate += kLineOverhead + 2 * item.Caption.size() + 3 * item.Link.size();
  std::string lines;
  lines.reserve(estimate);
  for (const DirListItem& item : items) {
    const std::string time = detail::FormatListTime(FindDataWriteTime(item.Entry), zone_offset);
    lines += "      <DIV class=\"clfolderindexitem\">";
    switch (item.Kind) {
      case kItemFolder:
        lines += "<IMG src=\"/hearth.spfile.folder\" ALT=\"[DIR]\"><SPAN class=\"clfolder\"><A href=\"";
        lines += DiskNameLink(item.Link);
        lines += "/?sort=";
        lines += sort_text;
        lines += "\">";
        lines += DiskNameCaption(item.Caption.empty() ? item.Link : item.Caption);
        lines += "</A></SPAN>&nbsp;<SPAN class=\"clfolderdatetime\">";
        break;
      case kItemFile:
        lines += FileIcon(mime, item.Caption);
        lines += "<SPAN class=\"clfile\"><A href=\"";
        lines += DiskNameLink(item.Link);
        lines += "\">";
        lines += DiskNameCaption(item.Caption);
        lines += "</A></SPAN>&nbsp;<SPAN class=\"clfilesize\">";
        lines += FormatSize(item.Size);
        lines += "</SPAN>&nbsp;<SPAN class=\"clfiledatetime\">";
        break;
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
    lines += time;
    lines += "</SPAN></DIV>\r\n";
  }
  return lines;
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

std::string ShortcutCaption(const std::string& target, const std::string& shortcut_path) {
  const std::string_view link_name = LastName(shortcut_path);
  const std::string_view without_lnk =
      link_name.substr(0, link_name.size() >= kShellLinkExtensionLength ? link_name.size() - kShellLinkExtensionLength : 0);
  if (HasExtensionIgnoreCase(without_lnk, kNameShortcutExtension)) {
    return std::string(WithoutExtension(without_lnk));
  }
  const std::string_view target_name = LastName(target);
  if (!TrimBlanks(target_name).empty()) return std::string(target_name);
  return std::string(TrimBlanks(target));
}

std::string FormatListTime(DateTime utc, DateTime zone_offset) {
  const CivilTime c = ToCivil(utc + zone_offset);
  char text[64];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", ((c.year % 100) + 100) % 100,
                c.month, c.day, c.hour, c.minute, c.second);
  return text;
}

TFolderListing ListFolderWith(const THearthSettings& settings, const TOakMIMEList& mime,
                              const std::string& local_path, int sort) {
  TFolderListing listing;
  const std::string folder = WithBackslash(local_path);
  const size_t limit = settings.MaxFilelist > 0 ? static_cast<size_t>(settings.MaxFilelist) : 0;
  std::vector<DirListItem> items;
  std::unordered_set<std::string> links;
  std::string name_link;
  // The folder is read as a stream and each entry looked at as it comes, so
  // a listing costs the entries it takes, not the size of the folder. A
  // folder that can't be read lists nothing.
  FolderReader reader(folder);
  FolderItem found;
  while (reader.Next(found)) {
    std::optional<DirListItem> item = ListableEntry(settings, reader, folder, found, links, name_link);
    if (!item) continue;
    if (items.size() >= limit) {
      // One more listable entry exists: the note says the listing is cut.
      listing.Truncated = true;
      break;
    }
    if (!name_link.empty()) links.insert(std::move(name_link));
    AddListItem(items, std::move(*item), listing);
  }
  SortItems(items, sort);
  listing.Lines = RenderListItems(items, mime, sort);
  return listing;
}

std::string BuildFolderPageWith(const THearthSettings& settings, const TOakMIMEList& mime,
                                const std::string& local_path, const TOakURI& uri, int sort,
                                bool upload_allowed, bool file_list_on, bool search_on) {
  TFolderListing listing = ListFolderWith(settings, mime, local_path, sort);
  std::string& lines = listing.Lines;
  if (listing.Truncated) {
    lines += "      <BR><B>";
    lines += kTextTruncated;
    lines += "</B>";
  }
  if (lines.empty()) {
    lines = "<P>";
    lines += kTextEmpty;
    lines += "</P>";
  } else {
    lines += "      <BR><DIV class=\"clfoldertotal\">";
    lines += kTextFiles;
    lines += FormatThousands(listing.Files);
    lines += "&nbsp;";
    lines += kTextFolders;
    lines += FormatThousands(listing.Folders);
    lines += "&nbsp;";
    lines += kTextSize;
    lines += FormatSize(listing.TotalSize);
    lines += "</DIV>";
  }
  const std::string sort_bar = SortBar();
  std::string body;
  body.reserve(lines.size() + 2 * sort_bar.size() + 512);
  body += sort_bar;
  body += "      <DIV class=\"clfolderlist\">\r\n";
  body += lines;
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
  SendHeaders(rc);
  SendText(rc, page);
}

}  // namespace hearth

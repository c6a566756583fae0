#include "httpd/search_walk.h"

#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "httpd/folder_model.h"
#include "httpd/page_names.h"
#include "platform/file_info.h"
#include "platform/text_codec.h"
#include "support/number_text.h"
#include "support/path_utils.h"
#include "support/text_utils.h"
#include "tree/place.h"

namespace hearth {
namespace {

// One shown entry of a folder, as the walk needs it.
struct SearchEntry {
  std::string Name;       // disk name
  std::string NameLink;   // percent-encoded
  std::string Target;     // a folder shortcut's target folder; empty otherwise
  bool IsFolder = false;  // a folder, or a shortcut or symlink to one
  bool ViaLink = false;   // a shortcut or a symlink
  // The entry's own size (a shell link file's own); -1: not looked at yet,
  // as the folder named its kind.
  int64_t OwnSize = 0;
};

// A folder being walked: its shown entries, read whole so that no folder
// stays open while the walk is below it.
struct Frame {
  std::string Link;
  std::string Text;
  std::string Local;  // ends with "/"
  // A link on the way here: the real place's own access files decide too.
  bool ViaLink = false;
  std::vector<SearchEntry> Entries;
  size_t Next = 0;
  // Names the model passed over come after the last shown entry: once the
  // limit is reached they cut the search short too.
  bool NamesAfterLast = false;
};

using FolderKey = std::pair<uint64_t, uint64_t>;  // device, inode

class SearchWalk {
 public:
  SearchWalk(const TSearchScope& scope, TSearchState& state) : scope_(scope), state_(state) {}

  void Run(const std::string& link, const std::string& text, const std::string& local) {
    Enter(link, text, local, false);
    while (!stack_.empty() && !ended_) Step();
  }

 private:
  bool LimitReached() const { return state_.Count >= scope_.Settings.MaxFilelist; }

  // One entry of the folder on top, or the folder's end.
  void Step() {
    Frame& frame = stack_.back();
    if (frame.Next == frame.Entries.size()) {
      if (frame.NamesAfterLast && LimitReached()) End(true);
      stack_.pop_back();
      return;
    }
    if (!scope_.KeepGoing()) {
      End(false);
      return;
    }
    if (LimitReached()) {
      End(true);
      return;
    }
    SearchEntry entry = std::move(frame.Entries[frame.Next++]);
    if (!entry.IsFolder) {
      if (!NameMatches(entry.Name)) return;
      if (entry.OwnSize < 0) {
        // Looked at only now that it is shown; one that is no longer a file
        // or a folder is passed over, as the listing would have.
        const FileInfo info = StatPath(frame.Local + entry.Name);
        if (info.kind != EntryKind::kFile && info.kind != EntryKind::kFolder) return;
        FolderEntry own;
        own.info = info;
        entry.OwnSize = EntrySize(own);
      }
      ++state_.Count;
      AddResult(frame.Link + entry.NameLink, frame.Text + DiskNameCaption(entry.Name),
                entry.OwnSize);
      return;
    }
    std::string link = frame.Link + entry.NameLink;
    std::string text = frame.Text + DiskNameCaption(entry.Name);
    link += '/';
    text += '/';
    if (Matches(entry.Name)) AddResult(link, text, -1);
    std::string local = entry.Target.empty() ? frame.Local + entry.Name : std::move(entry.Target);
    Enter(link, text, local, frame.ViaLink || entry.ViaLink);  // `frame` may move now
  }

  // True when the access file at `access_file` (none when empty) lets the
  // request read its folder.
  bool MayRead(const std::string& access_file) {
    if (access_file.empty()) return true;
    AccessRights rights = 0;
    bool readable = true;
    AccessFileFault fault = AccessFileFault::kNone;
    CheckAccessFile(access_file, scope_.Auth, rights, &readable, &fault);
    if (!readable) {
      if (scope_.OnUnusableAccessFile) scope_.OnUnusableAccessFile(fault, access_file);
      return false;
    }
    return (rights & arRead) != 0;
  }

  // Starts walking a folder unless its access file keeps the request out or
  // the real folder was walked already. Below a link, the access file that
  // governs the real place in the public folder must let the request in
  // too, as it must for a request that follows that link.
  void Enter(const std::string& link, const std::string& text, const std::string& local,
             bool via_link) {
    Frame frame;
    frame.Local = WithBackslash(local);
    frame.ViaLink = via_link;
    const std::string access_file = FindAccessFile(frame.Local);
    if (!MayRead(access_file)) return;
    std::string real_place_file;
    if (via_link && RealPlaceAccessFileOf(scope_.Settings.RootDir, frame.Local, real_place_file) &&
        real_place_file != access_file && !MayRead(real_place_file)) {
      return;
    }
    const FileInfo info = StatPath(frame.Local);
    if (info.kind != EntryKind::kFolder) return;
    if (!visited_.insert({info.device, info.inode}).second) return;

    FolderModel model(scope_.Settings, frame.Local, AccessFileNames::kLeftOut,
                      EntryLooks::kKindOnly);
    FolderItem found;
    while (model.NextName(found)) {
      if (!scope_.KeepGoing()) {
        End(false);
        return;
      }
      std::optional<DirListItem> item = model.Take(found);
      if (!item) {
        frame.NamesAfterLast = true;
        continue;
      }
      frame.NamesAfterLast = false;
      SearchEntry entry;
      entry.Name = std::move(item->Entry.name);
      entry.NameLink = std::move(item->NameLink);
      entry.IsFolder = item->Kind == kItemFolder;
      entry.ViaLink = found.is_symlink || !item->Target.empty();
      if (entry.IsFolder) entry.Target = std::move(item->Target);
      const bool looked = found.is_symlink || found.listed_kind == EntryKind::kNone;
      entry.OwnSize = entry.IsFolder || looked ? EntrySize(item->Entry) : -1;
      frame.Entries.push_back(std::move(entry));
    }
    frame.Link = link;
    frame.Text = text;
    stack_.push_back(std::move(frame));
  }

  bool NameMatches(const std::string& name) const {
    return ContainsIgnoreCase(state_.Keyword, SearchTextOf(name));
  }

  bool Matches(const std::string& name) {
    if (!NameMatches(name)) return false;
    ++state_.Count;
    return true;
  }

  void AddResult(const std::string& link, const std::string& text, int64_t size) {
    state_.Results += FindResultLine(link, text, size);
  }

  void End(bool truncated) {
    ended_ = true;
    if (truncated) state_.Truncated = true;
  }

  const TSearchScope& scope_;
  TSearchState& state_;
  std::vector<Frame> stack_;
  std::set<FolderKey> visited_;
  bool ended_ = false;
};

}  // namespace

void SearchFolder(const TSearchScope& scope, const std::string& link, const std::string& text,
                  const std::string& local_folder, TSearchState& state) {
  if (state.Truncated) return;
  SearchWalk walk(scope, state);
  walk.Run(link, text, local_folder);
}

std::string SearchTextOf(std::string_view disk_name) {
  return DiskNameToPage(disk_name, [](const std::string& s) { return s; });
}

std::string FindResultLine(std::string_view link, std::string_view text, int64_t size) {
  std::string line = "      <LI><A href=\"";
  line += AttributeEscape(link);
  line += "\">";
  line += text;
  line += "</A>";
  if (size >= 0) {
    line += "&nbsp;<SMALL>[";
    line += FormatSize(size);
    line += "]</SMALL>";
  }
  line += "</LI>\r\n";
  return line;
}

}  // namespace hearth

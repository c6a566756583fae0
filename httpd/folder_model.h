#pragma once
// Which entries a folder shows and what each one is: its kind, size, caption
// and links. The folder page, the search and the file list read folders
// through this one model and differ only in what they make of its records.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tree/hearth_settings.h"
#include "platform/file_info.h"
#include "platform/folder_reader.h"

namespace hearth {

// The note of a listing or a search cut short at MaxFilelist (Shift_JIS):
// ファイル等が多すぎたので省略されました。
inline constexpr std::string_view kTextTooManyEntries =
    "\x83t\x83@\x83" "C\x83\x8b\x93\x99\x82\xaa\x91\xbd\x82\xb7\x82\xac\x82\xbd\x82\xcc\x82\xc5"
    "\x8f\xc8\x97\xaa\x82\xb3\x82\xea\x82\xdc\x82\xb5\x82\xbd\x81" "B";

enum ItemKind : uint8_t { kItemFolder = 0, kItemFile = 1, kItemLink = 2 };

struct DirListItem {
  // Folders, files, shortcuts: the entry's disk name. Internet shortcuts:
  // the URL from the file. Chat boards: the link, already percent-encoded.
  std::string Link;
  std::string Caption;  // disk text (UTF-8 normally), rendered on output
  // Files: the size in bytes (a shell link to a file: the target's); 0 for
  // folders and links.
  int64_t Size = 0;
  ItemKind Kind = kItemFile;
  // The entry as the folder holds it: its name, and its own kind, size and
  // time (a shell link's are those of the link file itself).
  FolderEntry Entry;
  // The entry's own name as a link (percent-encoded wire bytes), whatever
  // the kind: the search and the file list link every entry by its name.
  std::string NameLink;
  // A shell link's target (an absolute disk path); empty for other entries.
  std::string Target;
  // The caption as the page sends it, for the byte-wise order by type.
  std::string WireCaption;
};

// Whether a plain file or folder is looked at for its size and time
// (kLooked), or taken as the folder names its kind (kKindOnly: the record's
// size and time are left unset, for a caller that asks for them only for the
// few entries it shows; symlinks and names of unknown kind are looked at
// all the same).
enum class EntryLooks : uint8_t { kLooked, kKindOnly };

// Whether entries named like the access file (any letter case) are shown.
// Every page leaves them out: the folder page, the search and the file list
// (a name there would tell who guards the folder and invite attempts on it,
// while opening it is refused all the same).
enum class AccessFileNames : uint8_t { kLeftOut, kShown };

// One folder read as a stream, each name looked at as it comes. Passed over
// are hidden names ("." and ".." among them), what is neither a file nor a
// folder (a dangling symlink, a FIFO, a socket, a device), a symlink whose
// real target is named like the access file, a name whose link would not
// lead back to it, a name whose link comes out the same as an earlier
// entry's, a symlink that leads into a dot-place, and shell links that lead
// nowhere a visitor may go: a target
// that can't be read or is no absolute path, is neither a file nor a
// folder, lies in a hidden place or is the access file. A folder that can't
// be read gives no names.
// A set of links (wire bytes) in one open-addressed table: a folder of many
// names checks each one with a probe of a flat array instead of a walk
// through nodes scattered over the heap.
class LinkSet {
 public:
  static uint64_t Hash(std::string_view link);

  bool Contains(std::string_view link) const { return Contains(link, Hash(link)); }
  // With the link's Hash already made.
  bool Contains(std::string_view link, uint64_t hash) const;
  // Adds a link that Contains does not find.
  void Add(std::string link) {
    const uint64_t hash = Hash(link);
    Add(std::move(link), hash);
  }
  void Add(std::string link, uint64_t hash);

  // Empties the set; the room it has stays for the next folder.
  void Clear();
  // The bytes of room it holds.
  size_t Bytes() const;

 private:
  // 1 + the index in links_ of the link a slot holds (0: empty), and that
  // link's hash, side by side so a probe reads one place.
  struct Slot {
    uint64_t hash = 0;
    size_t index = 0;
  };
  // The slot of `link`: the one holding it, or the empty one it would take.
  size_t SlotOf(std::string_view link, uint64_t hash) const;
  void Grow();

  std::vector<std::string> links_;
  std::vector<uint64_t> link_hashes_;  // per link: its hash, so growing hashes nothing again
  std::vector<Slot> slots_;
};

class FolderModel {
 public:
  // `folder` ends with "/".
  FolderModel(const THearthSettings& settings, std::string folder, AccessFileNames access_names);
  // With `links` (emptied first) for the links taken, so a caller that lists
  // folder after folder keeps the table's room.
  FolderModel(const THearthSettings& settings, std::string folder, AccessFileNames access_names,
              LinkSet& links);
  FolderModel(const THearthSettings& settings, std::string folder, AccessFileNames access_names,
              EntryLooks looks);

  // The next name the folder gives, shown or not (for limits that count
  // every name); false at the end.
  bool NextName(FolderItem& item) { return reader_.Next(item); }
  // The record of the name NextName just gave, or nothing when the folder
  // does not show it.
  std::optional<DirListItem> Take(const FolderItem& item);

  // The stamp of the folder as it was opened; nothing when it can't be read.
  std::optional<ChangeStamp> FolderStamp() const { return reader_.Stamp(); }
  // Kind, size and time of a NUL-terminated name in the folder.
  FileInfo Stat(const char* name) const { return reader_.Stat(name); }
  // True while every name given to Take so far was judged by the folder's
  // names and their own kinds alone, which stay as they are until the folder
  // itself changes: no symlink (its target may change), no shortcut file (its
  // contents may), no name that could not be looked at.
  bool JudgedByNamesAlone() const { return by_names_alone_; }
  // True when an entry was judged by another name of the folder as well (a
  // name its link may stand for), which may lie past the names read so far.
  bool LookedAtOtherNames() const { return looked_at_other_names_; }

 private:
  const THearthSettings& settings_;
  const std::string folder_;
  const AccessFileNames access_names_;
  const EntryLooks looks_ = EntryLooks::kLooked;
  FolderReader reader_;
  LinkSet own_links_;
  // The links (wire bytes) of the entries taken so far.
  LinkSet& links_;
  bool by_names_alone_ = true;
  bool looked_at_other_names_ = false;
};

// The name without its last extension (the text from its last ".").
std::string_view WithoutExtension(std::string_view name);

namespace detail {

// The caption of a shell link (disk bytes): "X" for a link named
// "X.name.lnk", else the last name of the target, else the whole target
// trimmed of blanks.
std::string ShortcutCaption(const std::string& target, const std::string& shortcut_path);

}  // namespace detail

}  // namespace hearth

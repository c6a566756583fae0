#pragma once
// TOakenSavefile: one settings file (conf/server.ini, conf/serverf.ini) of
// lines "key TAB value", the value escaped so that it fits on one line:
// TAB -> "\t", LF -> "\l", CR -> "\r", "\" -> "\\", byte by byte (a Shift_JIS
// character whose second byte is 0x5C gets that byte doubled too).
//
// An object serves one file for a short while: Load, read or write values,
// Save, discard. Save writes the entries in memory and nothing else; a caller
// that must keep keys it does not know Loads first, then writes its own keys
// (an existing key keeps its place, a new one is appended) and Saves. Lines
// nobody wrote to (other programs' keys, notes, blank lines) go back byte for
// byte, line end included.
//
// No lock of its own: callers hold GlobalLock around Load and Save.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hearth {

// Longest value a line keeps (in its escaped form); further bytes are dropped
// on reading.
inline constexpr size_t kMaxSettingValueBytes = 16777215;

// The file name used when Create gets none.
inline constexpr std::string_view kDefaultSavefileName = "Save.ini";

// The stored (escaped) form of a value.
std::string EscapeSettingValue(std::string_view value);

// The value of a stored form: "\\" gives "\", "\t" TAB, "\r" CR, "\l" LF; a
// backslash before any other byte vanishes with that byte, one at the very
// end vanishes alone («D:\share» gives «D:hare»).
std::string UnescapeSettingValue(std::string_view stored);

// How LoadFile went.
enum class SavefileLoad {
  kLoaded,      // the entries are the file's lines
  kMissing,     // no file: the entries are unchanged
  kUnreadable,  // a file that can't be read: the entries are empty
};

class TOakenSavefile {
 public:
  // Create. An empty name gives BaseDir() + "Save.ini", a name without "/"
  // gives BaseDir() + the name, any other name is used as it is. The file is
  // not touched.
  explicit TOakenSavefile(const std::string& file_name = "");

  const std::string& FileName() const { return file_name_; }
  // The base folder (the folder of the executable), ending with "/".
  const std::string& BaseDir() const { return base_dir_; }

  // Reads the file: true when it was read. A missing file leaves the entries
  // as they are; an unreadable one leaves them empty.
  bool Load() { return LoadFile() == SavefileLoad::kLoaded; }
  SavefileLoad LoadFile();

  // Replaces the file with every entry in order: an entry written since the
  // load (or a new one) as key, TAB, stored value, CR LF; a loaded one as its
  // line was read (a last line without its line end gets CR LF when entries
  // follow it). No entries give an empty file. The new text is written beside the
  // old file, flushed and renamed over it, so a save that fails (false) leaves
  // the old contents as they were.
  bool Save() const;

  // Position of the first entry whose key equals `key` exactly, -1 when none.
  // Entries of lines without a TAB have an empty key and are never found.
  int IndexOfKey(std::string_view key) const;

  // Stores the escaped value: in place of the first entry with the key, or as
  // a new entry at the end.
  void WriteString(std::string_view key, std::string_view value);
  // The unescaped value of the first entry with the key; `def` unchanged when
  // there is none.
  std::string ReadString(std::string_view key, std::string_view def) const;

  // The signed decimal text.
  void WriteInteger(std::string_view key, int32_t value);
  // The value read by ParseInt64's rules (leading blanks, sign, "$"/"x"/"0x"
  // hex) within the 32-bit range; `def` when missing or not such a number.
  int32_t ReadInteger(std::string_view key, int32_t def) const;

  // "1" or "0".
  void WriteBool(std::string_view key, bool value);
  // The value read as an integer: true when its low eight bits are not all
  // zero ("2" is true, "256" false); `def` when missing or not a number.
  bool ReadBool(std::string_view key, bool def) const;

  // The entries in file order; values in their stored form.
  const std::vector<std::string>& Keys() const { return keys_; }
  const std::vector<std::string>& Values() const { return values_; }

  // The entries from a file's text, and the file's text of the entries (what
  // Load reads and Save writes).
  void SetText(std::string_view text);
  std::string Text() const;

 private:
  const std::string* Stored(std::string_view key) const;
  std::optional<int32_t> ReadNumber(std::string_view key) const;

  std::string base_dir_;
  std::string file_name_;
  std::vector<std::string> keys_;
  std::vector<std::string> values_;
  // Parallel to keys_: a loaded entry's line as read, its line end included;
  // empty for an entry written since (Save writes it in the standard form).
  std::vector<std::string> lines_;
};

}  // namespace hearth

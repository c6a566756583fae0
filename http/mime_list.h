#pragma once
// TOakMIMEList: file extension -> MIME type and listing icon, loaded once
// from spfiles/mime.txt and only read afterwards (safe for any number of
// readers without a lock).
//
// File format: Shift_JIS text, one entry per line (LF or CR LF; a CR not
// followed by LF is dropped; 0x1A ends the file). Up to three TAB-separated
// fields: extension (one leading "." removed), MIME type, icon address;
// missing fields are empty, anything after a third TAB is ignored. A blank
// line is an entry with an empty extension, which answers for files without
// one.
#include <string>
#include <string_view>
#include <vector>

namespace hearth {

// Sent for extensions that are not in the table.
inline constexpr std::string_view kDefaultMimeType = "application/octet-stream";

enum class MimeLoadResult {
  kLoaded,     // the table now holds the file's entries
  kNoFile,     // nothing at the path; the table is unchanged
  kReadError,  // something is there but can't be read; the table is unchanged
};

class TOakMIMEList {
 public:
  MimeLoadResult LoadFromFile(const std::string& path);
  // Replaces the table with the entries of a text in the file format.
  void LoadFromText(std::string_view text);

  // MIME type for an extension given with or without its dot, ignoring ASCII
  // case; kDefaultMimeType when not in the table. A listed entry with an
  // empty type answers with the empty text.
  std::string GetMimeType(std::string_view extension) const;
  // Icon address for an extension; `def` when not in the table.
  std::string GetIcon(std::string_view extension, std::string_view def) const;

  int Count() const { return static_cast<int>(Extensions.size()); }
  void Clear();

 private:
  // Parallel columns, one entry per line in file order.
  std::vector<std::string> Extensions;
  std::vector<std::string> ContentTypes;
  std::vector<std::string> Icons;

  // Index of the first entry for the extension, -1 when none.
  int Find(std::string_view extension) const;
};

}  // namespace hearth

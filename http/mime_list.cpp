#include "http/mime_list.h"

#include "http/text_utils.h"
#include "platform/atomic_file.h"

namespace hearth {

namespace {
// Returns the bytes before the first TAB and removes them and the TAB from
// `line`; the whole rest when there is no TAB.
std::string_view CutTabField(std::string_view& line) {
  size_t tab = line.find('\t');
  std::string_view field = line.substr(0, tab);
  line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
  return field;
}

std::string_view WithoutLeadingDot(std::string_view s) {
  if (!s.empty() && s.front() == '.') s.remove_prefix(1);
  return s;
}
}  // namespace

void TOakMIMEList::Clear() {
  Extensions.clear();
  ContentTypes.clear();
  Icons.clear();
}

MimeLoadResult TOakMIMEList::LoadFromFile(const std::string& path) {
  // A folder, FIFO, device or dangling symlink in its place is no table:
  // a read error, like a file without permission.
  std::string text;
  switch (ReadWholeFile(path, text)) {
    case WholeFileRead::kMissing: return MimeLoadResult::kNoFile;
    case WholeFileRead::kFailed: return MimeLoadResult::kReadError;
    case WholeFileRead::kRead: break;
  }
  LoadFromText(text);
  return MimeLoadResult::kLoaded;
}

void TOakMIMEList::LoadFromText(std::string_view text) {
  Clear();
  for (const std::string& line : ListFileLines(text)) {
    std::string_view rest = line;
    std::string_view ext = CutTabField(rest);
    std::string_view type = CutTabField(rest);
    std::string_view icon = CutTabField(rest);
    Extensions.emplace_back(WithoutLeadingDot(ext));
    ContentTypes.emplace_back(type);
    Icons.emplace_back(icon);
  }
}

int TOakMIMEList::Find(std::string_view extension) const {
  extension = WithoutLeadingDot(extension);
  for (size_t i = 0; i < Extensions.size(); ++i) {
    if (EqualsIgnoreCase(Extensions[i], extension)) return static_cast<int>(i);
  }
  return -1;
}

std::string TOakMIMEList::GetMimeType(std::string_view extension) const {
  int i = Find(extension);
  return i < 0 ? std::string(kDefaultMimeType) : ContentTypes[static_cast<size_t>(i)];
}

std::string TOakMIMEList::GetIcon(std::string_view extension, std::string_view def) const {
  int i = Find(extension);
  return i < 0 ? std::string(def) : Icons[static_cast<size_t>(i)];
}

}  // namespace hearth

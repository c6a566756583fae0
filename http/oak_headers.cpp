#include "http/oak_headers.h"

#include <cstdarg>
#include <cstdio>

#include "http/text_utils.h"

namespace hearth {

namespace {
// Gives NameAt and ValueAt a string that outlives the call when the position is out of range.
const std::string& EmptyString() {
  static const std::string empty;
  return empty;
}
}  // namespace

void TOakHeaders::Add(std::string name, std::string value) {
  pairs_.push_back(Pair{std::move(name), std::move(value)});
}

// printf-style on purpose: the compiler checks every call's format against
// its arguments (gnu::format in the header). NOLINTNEXTLINE(cert-dcl50-cpp)
void TOakHeaders::AddFormat(std::string name, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string value;
  if (n > 0) {
    value.resize(static_cast<size_t>(n) + 1);
    (void)std::vsnprintf(value.data(), value.size(), format, again);  // measured above
    value.resize(static_cast<size_t>(n));
  }
  va_end(again);
  Add(std::move(name), std::move(value));
}

int TOakHeaders::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < pairs_.size(); ++i) {
    if (EqualsIgnoreCase(pairs_[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

std::string TOakHeaders::GetValue(std::string_view name) const {
  return GetValueDef(name, std::string_view());
}

std::string TOakHeaders::GetValueDef(std::string_view name, std::string_view def) const {
  int i = IndexOfName(name);
  return i < 0 ? std::string(def) : pairs_[static_cast<size_t>(i)].value;
}

const std::string& TOakHeaders::NameAt(int index) const {
  if (index < 0 || index >= Count()) return EmptyString();
  return pairs_[static_cast<size_t>(index)].name;
}

const std::string& TOakHeaders::ValueAt(int index) const {
  if (index < 0 || index >= Count()) return EmptyString();
  return pairs_[static_cast<size_t>(index)].value;
}

void TOakHeaders::ParseHeaderBlock(std::string_view text) {
  Clear();
  text = text.substr(0, text.find('\0'));
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end;
    if (pos < text.size()) {
      // CR LF counts as one line end; a lone CR or LF as one each.
      pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // The test keeps substr from throwing when nothing follows the colon. «A: b» has its colon at
    // 1 and gives "b" from position 3; «A:» gives an empty value.
    std::string_view value = colon + 2 <= line.size() ? line.substr(colon + 2) : std::string_view();
    Add(std::string(line.substr(0, colon)), std::string(value.substr(0, kMaxHeaderValueLength)));
  }
}

void TOakHeaders::ParseParameters(std::string_view text) {
  Clear();
  while (!text.empty()) {
    // An empty piece between two ";" still adds a pair with empty name and value, but a ";" at the
    // very end adds nothing more.
    size_t semi = text.find(';');
    std::string_view piece = text.substr(0, semi);
    text = semi == std::string_view::npos ? std::string_view() : text.substr(semi + 1);
    piece = TrimControls(piece);
    std::string_view name = piece;
    std::string_view value;
    size_t eq = piece.find('=');
    if (eq != std::string_view::npos) {
      name = TrimControls(piece.substr(0, eq));
      value = TrimControls(piece.substr(eq + 1));
    }
    if (!value.empty() && value.front() == '"') value.remove_prefix(1);
    // Tested anew because the line above may have emptied the value, as with a lone double quote.
    if (!value.empty() && value.back() == '"') value.remove_suffix(1);
    Add(std::string(name), std::string(value));
  }
}

namespace {

// Appends `text` without its CR and LF bytes: a line end inside a field
// would end the field there and start a field (or a body) of the text's own.
void AppendOnOneLine(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c != '\r' && c != '\n') out += c;
  }
}

}  // namespace

std::string TOakHeaders::BuildHeaderBlock() const {
  if (pairs_.empty()) return "\r\n";
  std::string out;
  for (const Pair& p : pairs_) {
    AppendOnOneLine(out, p.name);
    out += ": ";
    AppendOnOneLine(out, p.value);
    out += "\r\n";
  }
  return out;
}

}  // namespace hearth

#include "httpd/part_disposition.h"

#include "http/shift_jis.h"
#include "http/text_utils.h"

namespace hearth {
namespace {

constexpr std::string_view kNameParameter = "name";
constexpr std::string_view kFilenameParameter = "filename";

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Reads the quoted string that starts after the opening quote at `pos`;
// leaves `pos` after the closing quote (or at the end). False when the
// string is never closed.
bool ReadQuoted(std::string_view text, size_t& pos, std::string& out) {
  while (pos < text.size()) {
    const size_t n = SjisCharLength(text, pos);
    if (n == 1) {
      const char c = text[pos];
      if (c == '"') {
        ++pos;
        return true;
      }
      if (c == '\\' && pos + 1 < text.size() && (text[pos + 1] == '"' || text[pos + 1] == '\\')) {
        out += text[pos + 1];
        pos += 2;
        continue;
      }
    }
    out.append(text.substr(pos, n));
    pos += n;
  }
  return false;
}

}  // namespace

TPartDisposition ParsePartDisposition(std::string_view value) {
  TPartDisposition result;
  bool has_name = false;
  size_t pos = 0;
  while (pos < value.size()) {
    // One parameter: up to "=" or ";" its attribute, then its value.
    size_t end = pos;
    while (end < value.size() && value[end] != '=' && value[end] != ';') ++end;
    const std::string_view attribute = TrimBlanks(value.substr(pos, end - pos));
    pos = end;
    if (pos >= value.size() || value[pos] == ';') {
      ++pos;  // a bare word such as the type "form-data"
      continue;
    }
    ++pos;  // "="
    while (pos < value.size() && IsBlank(value[pos])) ++pos;
    std::string parsed;
    bool closed = true;
    if (pos < value.size() && value[pos] == '"') {
      ++pos;
      closed = ReadQuoted(value, pos, parsed);
    } else {
      end = value.find(';', pos);
      if (end == std::string_view::npos) end = value.size();
      parsed = std::string(TrimBlanks(value.substr(pos, end - pos)));
      pos = end;
    }
    // Whatever stands between a closing quote and the next ";" is dropped.
    while (pos < value.size() && value[pos] != ';') ++pos;
    ++pos;
    if (!has_name && EqualsIgnoreCase(attribute, kNameParameter)) {
      has_name = true;
      result.Name = std::move(parsed);
    } else if (!result.HasFilename && EqualsIgnoreCase(attribute, kFilenameParameter)) {
      result.HasFilename = true;
      result.Filename = std::move(parsed);
      result.FilenameClosed = closed;
    }
  }
  return result;
}

}  // namespace hearth

/*
 * Keeps a settings file as three parallel vectors (keys, escaped values, raw lines) and turns them
 * back into text. SetText fills them from the file, WriteString empties the raw line of the entry
 * it changes, and Text takes an empty raw line as the sign to build the line from key and value.
 * Values stay escaped in memory; the typed readers unescape them on the way out.
 */
#include "support/savefile.h"

#include <algorithm>

#include "platform/atomic_file.h"
#include "platform/base_dir.h"
#include "support/text_utils.h"

namespace hearth {

std::string EscapeSettingValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\l"; break;
      case '\r': out += "\\r"; break;
      // Doubling keeps a backslash followed by "t" apart from an escaped TAB: the two bytes "\t"
      // are stored as "\\t" and come back as the same two bytes.
      case '\\': out += "\\\\"; break;
      default: out += c; break;
    }
  }
  return out;
}

std::string UnescapeSettingValue(std::string_view stored) {
  std::string out;
  out.reserve(stored.size());
  for (size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] != '\\') {
      out += stored[i];
      continue;
    }
    if (++i == stored.size()) break;
    switch (stored[i]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'l': out += '\n'; break;
      default: break;  // the backslash and this byte both vanish
    }
  }
  return out;
}

TOakenSavefile::TOakenSavefile(const std::string& file_name) : base_dir_(hearth::BaseDir()) {
  if (file_name.empty()) {
    file_name_ = base_dir_ + std::string(kDefaultSavefileName);
  } else if (file_name.find('/') == std::string::npos) {
    file_name_ = base_dir_ + file_name;
  } else {
    file_name_ = file_name;
  }
}

SavefileLoad TOakenSavefile::LoadFile() {
  std::string text;
  switch (ReadWholeFile(file_name_, text)) {
    case WholeFileRead::kMissing:
      return SavefileLoad::kMissing;
    case WholeFileRead::kFailed:
      keys_.clear();
      values_.clear();
      lines_.clear();
      return SavefileLoad::kUnreadable;
    case WholeFileRead::kRead:
      break;
  }
  SetText(text);
  return SavefileLoad::kLoaded;
}

bool TOakenSavefile::Save() const { return ReplaceWholeFile(file_name_, Text()); }

void TOakenSavefile::SetText(std::string_view text) {
  keys_.clear();
  values_.clear();
  lines_.clear();
  // Bytes from the NUL on become no entry, so Text doesn't give them back either. Without a NUL,
  // find returns npos and substr keeps the whole text.
  text = text.substr(0, text.find('\0'));  // a NUL byte ends the file
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    // The line ends at the first CR or LF (memchr-speed searches, bounded).
    size_t end = std::min(text.find('\n', pos), text.size());
    const size_t cr = text.substr(pos, end - pos).find('\r');
    if (cr != std::string_view::npos) end = pos + cr;
    std::string_view line = text.substr(pos, end - pos);
    pos = end;
    if (end < text.size()) {  // CR LF, a lone CR or a lone LF ends the line
      // For "k TAB v CR LF", end is 3 (the CR), pos becomes 4 and the LF moves it to 5, so the
      // pair ends one line instead of adding a blank one.
      pos = end + 1;
      if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
    }

    // Only the first TAB splits; later ones stay in the value. A line without one goes whole into
    // the value, under an empty key.
    const size_t tab = line.find('\t');
    std::string_view key = tab == std::string_view::npos ? std::string_view() : line.substr(0, tab);
    std::string_view value = tab == std::string_view::npos ? line : line.substr(tab + 1);
    keys_.emplace_back(key);
    values_.emplace_back(value.substr(0, kMaxSettingValueBytes));
    // Never empty, since each pass takes at least one byte, if only a line end; Text relies on
    // that to tell loaded entries from written ones. It also holds the full line where the value
    // above was cut.
    lines_.emplace_back(text.substr(start, pos - start));
  }
}

std::string TOakenSavefile::Text() const {
  std::string text;
  for (size_t i = 0; i < keys_.size(); ++i) {
    const std::string& line = lines_[i];
    if (line.empty()) {
      text += keys_[i];
      text += '\t';
      text += values_[i];
      text += "\r\n";
      continue;
    }
    text += line;
    // A last line without its line end gets one when lines follow it.
    if (i + 1 < keys_.size() && line.back() != '\n' && line.back() != '\r') text += "\r\n";
  }
  return text;
}

int TOakenSavefile::IndexOfKey(std::string_view key) const {
  // Without this test an empty key would match the first blank line or note, and WriteString would
  // overwrite it. As it is, writing an empty key appends an entry each time.
  if (key.empty()) return -1;
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == key) return static_cast<int>(i);
  }
  return -1;
}

const std::string* TOakenSavefile::Stored(std::string_view key) const {
  const int at = IndexOfKey(key);
  // Points into values_, so it holds only until the next WriteString or SetText.
  return at < 0 ? nullptr : &values_[static_cast<size_t>(at)];
}

void TOakenSavefile::WriteString(std::string_view key, std::string_view value) {
  // Only the value is escaped: a key must hold no TAB, CR, LF or NUL, or the entry reads back
  // differently.
  std::string stored = EscapeSettingValue(value);
  const int at = IndexOfKey(key);
  if (at >= 0) {
    values_[static_cast<size_t>(at)] = std::move(stored);
    lines_[static_cast<size_t>(at)].clear();  // written anew in the standard form
  } else {
    keys_.emplace_back(key);
    values_.push_back(std::move(stored));
    lines_.emplace_back();
  }
}

std::string TOakenSavefile::ReadString(std::string_view key, std::string_view def) const {
  const std::string* stored = Stored(key);
  return stored ? UnescapeSettingValue(*stored) : std::string(def);
}

void TOakenSavefile::WriteInteger(std::string_view key, int32_t value) {
  WriteString(key, std::to_string(value));
}

std::optional<int32_t> TOakenSavefile::ReadNumber(std::string_view key) const {
  const std::string* stored = Stored(key);
  if (!stored) return std::nullopt;
  // A missing key and a text that is no number both end as nullopt, which is how both readers fall
  // back to their default.
  return TryParseInt(UnescapeSettingValue(*stored));
}

int32_t TOakenSavefile::ReadInteger(std::string_view key, int32_t def) const {
  return ReadNumber(key).value_or(def);
}

void TOakenSavefile::WriteBool(std::string_view key, bool value) { WriteString(key, value ? "1" : "0"); }

bool TOakenSavefile::ReadBool(std::string_view key, bool def) const {
  const std::optional<int32_t> n = ReadNumber(key);
  // The cast makes the mask work on the bit pattern of negative numbers: -1 has the low byte 0xFF
  // and is true, -256 has 0x00 and is false.
  return n ? (static_cast<uint32_t>(*n) & 0xFFu) != 0 : def;
}

}  // namespace hearth

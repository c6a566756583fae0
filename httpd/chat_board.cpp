#include "httpd/chat_board.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "http/html_escape.h"
#include "http/oak_uri.h"
#include "net/address_text.h"
#include "platform/file_info.h"
#include "support/text_utils.h"

namespace hearth {

namespace {

std::string WithoutByte(std::string_view text, char byte) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != byte) out += c;
  }
  return out;
}

// The line gathered backwards, in file order.
std::string InFileOrder(std::string reversed) {
  std::reverse(reversed.begin(), reversed.end());
  return reversed;
}

}  // namespace

std::string CleanChatField(std::string_view value) {
  // Decoding comes first, so that line breaks and tabs sent in encoded form (%0D, %0A, %09) are
  // removed too and can't forge a line or a field.
  std::string text = UrlDecode(value, true);
  text = WithoutByte(WithoutByte(text, '\r'), '\n');
  return WithoutByte(HtmlEscape(text), '\t');
}

namespace {

// The entities the chat's escaping makes, kept in a stored field.
constexpr std::string_view kKeptEntities[] = {"&nbsp;", "&amp;", "&lt;", "&gt;", "&quot;"};
constexpr size_t kMaxReferenceDigits = 7;  // U+10FFFF is 1114111

// The length of the entity at the start of `text` that StoredFieldHtml
// keeps; 0 when there is none.
size_t KeptEntityLength(std::string_view text) {
  for (std::string_view entity : kKeptEntities) {
    if (text.starts_with(entity)) return entity.size();
  }
  if (!text.starts_with("&#")) return 0;
  size_t i = 2;
  while (i < text.size() && i - 2 < kMaxReferenceDigits && text[i] >= '0' && text[i] <= '9') ++i;
  return i > 2 && i < text.size() && text[i] == ';' ? i + 1 : 0;
}

}  // namespace

std::string StoredFieldHtml(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size();) {
    const char c = field[i];
    if (c == '&') {
      if (const size_t kept = KeptEntityLength(field.substr(i))) {
        out.append(field.substr(i, kept));
        i += kept;
        continue;
      }
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
    ++i;
  }
  return out;
}

std::string ChatFieldFormValue(std::string_view cleaned) {
  return ReplaceAll(cleaned, "&nbsp;", " ");
}

std::string ChatLine(const TIpAddress& address, const CivilTime& local, std::string_view name,
                     std::string_view message) {
  char time[32];
  (void)std::snprintf(time, sizeof time, "%02d/%02d/%02d %02d:%02d:%02d", local.year % 100, local.month,
                local.day, local.hour, local.minute, local.second);
  std::string line = AddressToText(address);
  line += '\t';
  line += time;
  line += '\t';
  line += name;
  line += '\t';
  line += message;
  line += "\r\n";
  return line;
}

std::vector<std::string> ReadNewestLines(FileStream& file, int max_lines) {
  std::vector<std::string> lines;
  if (max_lines <= 0) return lines;
  const int64_t size = file.Size();
  // The walk ends before this offset: the last line's CR LF is skipped.
  int64_t end = size - 2;
  if (end <= 0) return lines;
  // The bytes of one line before its LF (its CR included) that the walk
  // takes: as many as the longest post's line holds.
  constexpr size_t kMaxWalkedPerLine = kMaxChatLineBytes - 1;
  size_t walked = 1;  // of the line being gathered; the newest one's CR is skipped
  std::string line;   // gathered from its end, so reversed
  char chunk[kChatChunkBytes];
  while (end > 0) {
    const int64_t start = std::max<int64_t>(0, end - kChatChunkBytes);
    const int64_t count = end - start;
    if (!file.Seek(start) || file.ReadFull(chunk, count) != count) return lines;
    for (int64_t i = count - 1; i >= 0; --i) {
      const char c = chunk[i];
      if (start == 0 && i == 0) break;  // the first byte of the file, below
      if (c == '\n') {
        lines.push_back(InFileOrder(std::move(line)));
        line.clear();
        walked = 0;
        if (static_cast<int>(lines.size()) >= max_lines) return lines;
        continue;
      }
      if (++walked > kMaxWalkedPerLine) return lines;
      if (c != '\r') line += c;
    }
    end = start;
  }
  if (++walked > kMaxWalkedPerLine) return lines;
  line += chunk[0];
  lines.push_back(InFileOrder(std::move(line)));
  return lines;
}

bool TChatBoard::Open(const std::string& path, const std::function<bool()>& stopping) {
  const FileInfo info = StatPath(path);
  if (info.kind != EntryKind::kFile) return false;
  // The turn is asked for by device and inode, not by path, and comes before the file lock; each
  // failure after this must release it.
  if (!turn_.Take(info.device, info.inode, kChatTurnWaitMillis, stopping)) return false;
  for (int attempt = 1;; ++attempt) {
    if (file_.OpenExclusive(path, false)) return true;
    // Only a lock held elsewhere is worth another try; other errors end the loop at once.
    if (file_.LastOpenError() != FileStream::OpenError::kLocked) break;
    if (attempt == kChatLockAttempts || (stopping && stopping())) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kChatLockRetryMillis));
  }
  turn_.Release();
  return false;
}

void TChatBoard::Close() {
  // The file closes before the turn passes on, so that the next holder doesn't meet this lock.
  file_.Close();
  turn_.Release();
}

bool TChatBoard::Append(std::string_view line) {
  const int64_t size = file_.Size();
  if (size < 0 || !file_.Seek(size)) return false;
  if (file_.WriteAll(line.data(), static_cast<int64_t>(line.size()))) return true;
  // Goes back to the size from before the write, so that a partly written line isn't left for the
  // next one to join.
  file_.Truncate(size);
  return false;
}

}  // namespace hearth

// The chat board's read-back from the end of a board file of any bytes,
// against a plain reading of its rule: the lines before the last line end,
// newest first, CRs dropped, the walk ending at a line longer than the
// longest post. Stored fields shown as page text never carry markup.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "httpd/chat_board.h"
#include "platform/file_stream.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

std::string FilePath() { return "/tmp/hearth-fuzz-chat-" + std::to_string(getpid()) + ".hearthchat"; }

std::vector<std::string> Reference(const std::string& file, int max_lines) {
  std::vector<std::string> lines;
  if (max_lines <= 0 || file.size() <= 2) return lines;
  const std::string walked = file.substr(0, file.size() - 2);
  // Lines of the walked bytes, oldest first; the first byte is always text.
  std::vector<std::string> raw(1);
  for (size_t i = 0; i < walked.size(); ++i) {
    if (walked[i] == '\n' && i > 0) {
      raw.emplace_back();
    } else {
      raw.back() += walked[i];
    }
  }
  for (size_t k = raw.size(); k-- > 0 && static_cast<int>(lines.size()) < max_lines;) {
    // A line's bytes before its LF, its CR included; the newest one's CR
    // was not walked, so it counts one more.
    const size_t counted = raw[k].size() + (k + 1 == raw.size() ? 1 : 0);
    if (counted > hearth::kMaxChatLineBytes - 1) break;
    std::string line;
    for (size_t j = 0; j < raw[k].size(); ++j) {
      if (raw[k][j] != '\r' || (k == 0 && j == 0)) line += raw[k][j];
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

void CheckStoredField(std::string_view field) {
  const std::string html = hearth::StoredFieldHtml(field);
  FUZZ_CHECK(html.find_first_of("<>\"'") == std::string::npos);
  const std::string cleaned = hearth::CleanChatField(field);
  FUZZ_CHECK(cleaned.find_first_of("\t\r\n<>\"") == std::string::npos);
  // A field hearth stored comes back as stored, but for its apostrophes,
  // which the page writes as "&#39;".
  std::string expected;
  for (char c : cleaned) {
    if (c == '\'') {
      expected += "&#39;";
    } else {
      expected += c;
    }
  }
  FUZZ_CHECK(hearth::StoredFieldHtml(cleaned) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int max_lines = input.ConsumeIntegralInRange<int>(-1, 130);
  const bool long_lines = input.ConsumeBool();
  std::string file = input.ConsumeRemainingBytesAsString();
  if (long_lines && !file.empty()) {
    // Stretch the first line past the longest post now and then.
    file.insert(0, hearth::kMaxChatLineBytes - 2 + (file[0] & 3), 'x');
  }
  {
    std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
    out << file;
  }
  hearth::FileStream stream;
  FUZZ_CHECK(stream.OpenRead(FilePath()));
  const std::vector<std::string> lines = hearth::ReadNewestLines(stream, max_lines);
  FUZZ_CHECK(lines == Reference(file, max_lines));
  for (const std::string& line : lines) {
    std::string_view rest = line;
    for (size_t tab = rest.find('\t'); !rest.empty(); tab = rest.find('\t')) {
      CheckStoredField(rest.substr(0, tab));
      if (tab == std::string_view::npos) break;
      rest.remove_prefix(tab + 1);
    }
  }
  return 0;
}

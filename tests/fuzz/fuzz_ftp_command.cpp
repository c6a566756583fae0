// The FTP command line: trimming settles after one pass, the word and its
// argument make up the line, a PASS line reaches the log without its
// password, a restart offset reads back from its decimal text, and a quoted
// path unquotes to itself.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ftpd/command_line.h"
#include "http/text_utils.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

std::string Unquote(std::string_view quoted) {
  FUZZ_CHECK(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
  std::string out;
  for (size_t i = 1; i + 1 < quoted.size(); ++i) {
    out += quoted[i];
    if (quoted[i] == '"') {
      FUZZ_CHECK(quoted[i + 1] == '"');
      ++i;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::string trimmed = hearth::TrimLine(line);
  FUZZ_CHECK(trimmed.size() <= line.size());
  FUZZ_CHECK(line.find(trimmed) != std::string_view::npos);
  FUZZ_CHECK(hearth::TrimLine(trimmed) == trimmed);
  if (!trimmed.empty()) {
    const auto first = static_cast<unsigned char>(trimmed.front());
    FUZZ_CHECK(first >= 32 && first <= 223);
  }

  const hearth::TCommand command = hearth::SplitCommand(trimmed);
  FUZZ_CHECK(command.Word.find(' ') == std::string::npos);
  if (trimmed.find(' ') == std::string::npos) {
    FUZZ_CHECK(command.Word == trimmed && command.Argument.empty());
  } else {
    FUZZ_CHECK(command.Word + " " + command.Argument == trimmed);
  }
  const std::string logged = hearth::LoggedCommandLine(trimmed);
  if (hearth::EqualsIgnoreCase(command.Word, "PASS")) {
    FUZZ_CHECK(logged == command.Word);
  } else {
    FUZZ_CHECK(logged == trimmed);
  }

  const std::optional<int64_t> offset = hearth::ParseRestartOffset(command.Argument);
  if (offset) FUZZ_CHECK(hearth::ParseRestartOffset(std::to_string(*offset)) == offset);
  FUZZ_CHECK(Unquote(hearth::QuotedPath(line)) == line);
  return 0;
}

#include "ftpd/command_line.h"

#include <vector>

#include "http/shift_jis.h"
#include "http/text_utils.h"
#include "support/text_utils.h"

namespace hearth {
namespace {

// The bytes a command line keeps at its ends.
constexpr unsigned char kFirstKept = 32;
constexpr unsigned char kLastKept = 223;

bool IsKept(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= kFirstKept && b <= kLastKept;
}

}  // namespace

std::string TrimLine(std::string_view line) {
  while (!line.empty() && !IsKept(line.front())) line.remove_prefix(1);
  // Where each character starts, read left to right, so a trail byte is
  // never taken for a character of its own.
  std::vector<size_t> starts;
  for (size_t i = 0; i < line.size(); i += SjisCharLength(line, i)) starts.push_back(i);
  size_t end = line.size();
  while (!starts.empty()) {
    const size_t last = starts.back();
    if (end - last != 1 || IsKept(line[last])) break;  // a whole double-byte character stays
    end = last;
    starts.pop_back();
  }
  return std::string(line.substr(0, end));
}

TCommand SplitCommand(std::string line) {
  TCommand command;
  command.Word = CutToken(' ', line);
  command.Argument = std::move(line);
  return command;
}

std::string LoggedCommandLine(std::string_view trimmed) {
  const size_t space = trimmed.find(' ');
  const std::string_view word = trimmed.substr(0, space);
  if (EqualsIgnoreCase(word, "PASS")) return std::string(word);
  return std::string(trimmed);
}

std::optional<int64_t> ParseRestartOffset(std::string_view argument) {
  bool negative = false;
  if (!argument.empty() && (argument.front() == '+' || argument.front() == '-')) {
    negative = argument.front() == '-';
    argument.remove_prefix(1);
  }
  if (argument.empty()) return std::nullopt;
  // Accumulated as a negative number, whose range reaches INT64_MIN.
  int64_t value = 0;
  constexpr int64_t kMin = INT64_MIN;
  for (char c : argument) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == kMin) return std::nullopt;
    value = -value;
  }
  return value;
}

std::string QuotedPath(std::string_view path) {
  std::string quoted = "\"";
  for (char c : path) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  quoted += '"';
  return quoted;
}

}  // namespace hearth

#pragma once
// Reading a secret line from standard input: without echo when it is a
// terminal.
#include <cstddef>
#include <optional>
#include <string>

namespace hearth {

// Reads one line from standard input (its LF, and a CR before it, are not
// part of it), at most `max_bytes` bytes of it. When standard input is a
// terminal, `prompt` goes to standard error, the typed text is not echoed
// and Ctrl-C gives up. Nullopt when nothing could be read (end of input
// before any byte, a read error, Ctrl-C) or the line is longer than
// `max_bytes`.
std::optional<std::string> ReadSecretLine(const char* prompt, size_t max_bytes);

}  // namespace hearth

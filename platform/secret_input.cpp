#include "platform/secret_input.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace hearth {
namespace {

// The byte a terminal sends for Ctrl-C while it raises no signal.
constexpr char kInterrupt = 0x03;

// Turns the terminal's echo off for its lifetime, and its signal keys too:
// Ctrl-C then arrives as a byte that ends the read, so the echo always comes
// back (the daemon keeps SIGINT blocked).
class TEchoOff {
 public:
  explicit TEchoOff(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ISIG);
    quiet.c_lflag |= ECHONL;
    active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  ~TEchoOff() {
    if (active_) tcsetattr(fd_, TCSAFLUSH, &saved_);
  }
  TEchoOff(const TEchoOff&) = delete;
  TEchoOff& operator=(const TEchoOff&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

}  // namespace

std::optional<std::string> ReadSecretLine(const char* prompt, size_t max_bytes) {
  const bool terminal = isatty(STDIN_FILENO) == 1;
  if (terminal) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
  }
  std::optional<TEchoOff> quiet;
  if (terminal) quiet.emplace(STDIN_FILENO);
  std::string line;
  bool any = false;
  bool too_long = false;
  for (;;) {
    char c;
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    any = true;
    if (c == '\n') break;
    if (terminal && c == kInterrupt) return std::nullopt;
    if (line.size() >= max_bytes + 1) {
      too_long = true;  // keep reading to the line's end, keep nothing more
      continue;
    }
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!any || too_long || line.size() > max_bytes) return std::nullopt;
  return line;
}

}  // namespace hearth

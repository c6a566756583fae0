// hearthd: the hearth file server as a foreground daemon.
//
//   hearthd [--base DIR]
//   hearthd --hash-password
//
// SIGTERM and SIGINT stop it. It reads no environment variables.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "net/lookup_cache.h"
#include "net/ticker.h"
#include "platform/base_dir.h"
#include "platform/file_info.h"
#include "platform/secret_input.h"
#include "platform/stop_signals.h"
#include "service/hearth_service.h"
#include "support/password_kdf.h"

#ifndef HEARTH_VERSION
#define HEARTH_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage =
    "usage: hearthd [--base DIR]\n"
    "       hearthd --hash-password\n"
    "\n"
    "Serves the public folder over HTTP (and FTP when conf/serverf.ini turns it\n"
    "on) until SIGTERM or SIGINT.\n"
    "\n"
    "  --base DIR  the base folder that holds conf/, log/, spfiles/ and temp/\n"
    "              (default: the folder of the executable)\n"
    "  --hash-password  read a password from standard input (not echoed on a\n"
    "              terminal) and print its argon2id hash, for the password field\n"
    "              of an access file or conf/forgeauth.txt\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n";

// The longest password a Basic login carries.
constexpr size_t kMaxPasswordBytes = 4095;

struct Options {
  bool help = false;
  bool version = false;
  bool hash_password = false;
  std::string base;
};

// False (with a message on stderr) for a command line hearthd does not take.
bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--hash-password") {
      options.hash_password = true;
    } else if (arg == "--base") {
      if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) {
        std::fprintf(stderr, "hearthd: --base needs a folder\n");
        return false;
      }
      options.base = argv[++i];
    } else {
      std::fprintf(stderr, "hearthd: unknown argument '%s'\n", argv[i]);
      return false;
    }
  }
  return true;
}

// --hash-password: one line from standard input, its hash on standard output.
int HashPassword() {
  std::optional<std::string> password = hearth::ReadSecretLine("Password: ", kMaxPasswordBytes);
  if (!password || password->empty()) {
    std::fprintf(stderr, "hearthd: no password read (one line of 1 to %zu bytes)\n", kMaxPasswordBytes);
    return hearth::kExitUsage;
  }
  const std::string hash = hearth::MakePasswordHash(*password);
  hearth::WipeText(*password);
  if (hash.empty()) {
    std::fprintf(stderr, "hearthd: can't make the hash\n");
    return hearth::kExitFailure;
  }
  std::printf("%s\n", hash.c_str());
  return hearth::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread exists, so that every thread inherits the mask and the
  // stop signals reach only the signalfd.
  if (!hearth::BlockStopSignals()) {
    std::fprintf(stderr, "hearthd: can't block the stop signals\n");
    return hearth::kExitFailure;
  }

  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return hearth::kExitUsage;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return hearth::kExitOk;
  }
  if (options.version) {
    std::printf("hearthd %s\n", HEARTH_VERSION);
    return hearth::kExitOk;
  }
  if (options.hash_password) return HashPassword();
  if (!options.base.empty()) {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::absolute(options.base, error);
    if (error || !hearth::IsFolder(base.string())) {
      std::fprintf(stderr, "hearthd: --base %s: not a folder\n", options.base.c_str());
      return hearth::kExitUsage;
    }
    hearth::SetBaseDir(base.string());
  }

  hearth::StopSignals stop;
  if (!stop.IsOpen()) {
    std::fprintf(stderr, "hearthd: can't read the stop signals\n");
    return hearth::kExitFailure;
  }

  // Process-wide pieces that every connection uses.
  hearth::LookupCache();
  hearth::Ticker();

  hearth::TServiceResult result;
  try {
    result = hearth::ServiceExecute(stop);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hearthd: %s\n", e.what());
    result = {hearth::kExitFailure, true};
  }
  hearth::StopTicker();
  if (result.ThreadsAbandoned) {
    // Threads that were cut off may still touch process-wide objects: end
    // without running their destructors.
    std::fflush(nullptr);
    std::quick_exit(result.ExitStatus);
  }
  return result.ExitStatus;
}

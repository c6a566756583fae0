// FTP path mapping: a path built from any argument and any current folder
// starts at "/", holds no empty, "." or ".." segment, reads back as itself,
// and its disk path stays below the root.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ftpd/ftp_paths.h"
#include "http/shift_jis.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr std::string_view kRoot = "/nonexistent-hearth-fuzz-root/";

void CheckFtpPath(const std::string& path) {
  FUZZ_CHECK(!path.empty() && path[0] == '/');
  if (path == "/") return;
  FUZZ_CHECK(path.back() != '/');
  FUZZ_CHECK(hearth::FindSjisChar(path, '\\') == std::string::npos);
  size_t from = 1;
  for (;;) {
    const size_t end = hearth::FindSjisChar(path, '/', from);
    const std::string_view segment =
        std::string_view(path).substr(from, end == std::string::npos ? std::string::npos : end - from);
    FUZZ_CHECK(!segment.empty() && segment != "." && segment != "..");
    if (end == std::string::npos) break;
    from = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string cwd_argument = input.ConsumeRandomLengthString(64);
  const std::string argument = input.ConsumeRemainingBytesAsString();
  const std::string cwd = hearth::AbsolutePath(cwd_argument, "/");
  CheckFtpPath(cwd);
  const std::string path = hearth::AbsolutePath(argument, cwd);
  CheckFtpPath(path);
  FUZZ_CHECK(hearth::AbsolutePath(path, "/") == path);
  FUZZ_CHECK(hearth::AbsolutePath(path, cwd) == path);
  const std::string parent = hearth::ParentPath(path);
  CheckFtpPath(parent);
  FUZZ_CHECK(path.compare(0, parent.size(), parent) == 0);

  const std::string disk = hearth::DiskPath(std::string(kRoot), path);
  FUZZ_CHECK(disk.compare(0, kRoot.size(), kRoot) == 0);
  FUZZ_CHECK(disk.find("/../") == std::string::npos && disk.find("/./") == std::string::npos);
  FUZZ_CHECK(disk.find("//") == std::string::npos);
  const std::string_view tail = std::string_view(disk).substr(disk.rfind('/') + 1);
  FUZZ_CHECK(tail != ".." && tail != ".");
  if (hearth::IsUsableArgument(argument) && hearth::IsUsableArgument(cwd_argument)) {
    FUZZ_CHECK(disk.find('\0') == std::string::npos);
  }
  return 0;
}

// FTP path mapping and the tree's confinement: a path built from any
// argument and any current folder starts at "/", holds no empty, "." or ".."
// segment and reads back as itself; the place it names (FtpPlace over a small
// real tree with links that lead out of it) stays below the root as a path,
// and a place that is not refused is never a dot-place or the access file.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "http/shift_jis.h"
#include "http/text_utils.h"
#include "tests/fuzz/fuzz_check.h"
#include "tree/ftp_paths.h"

namespace {

namespace fs = std::filesystem;

// A tree made once per process: files and folders, a dot-folder, an access
// file, a symlink that leads out of the root and one that loops.
const std::string& Root() {
  static const std::string root = [] {
    const fs::path base = fs::temp_directory_path() / ("hearth-fuzz-tree-" + std::to_string(getpid()));
    fs::remove_all(base);
    const fs::path r = base / "root";
    fs::create_directories(r / "a" / "b");
    fs::create_directories(r / ".hidden");
    fs::create_directories(base / "outside");
    std::ofstream(r / "a" / "f.txt") << "f";
    std::ofstream(r / "hearthauth.txt") << "*\t*\t@r\n";
    std::ofstream(r / ".hidden" / "h.txt") << "h";
    std::ofstream(base / "outside" / "secret.txt") << "s";
    fs::create_directory_symlink(base / "outside", r / "out");
    fs::create_directory_symlink(r / "a", r / "in");
    fs::create_directory_symlink(".", r / "a" / "loop");
    fs::create_symlink(r / "hearthauth.txt", r / "a" / "auth");
    return r.string() + "/";
  }();
  return root;
}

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

  const std::string& root = Root();
  const std::string disk = hearth::DiskPath(root, path);
  // More segments than the walk's bound give the loop refusal, whose path is
  // its text: the server refuses it, and it names no place at all.
  const hearth::TPlaceResult walked = hearth::FtpPlace(root, path, false);
  const bool loop = !walked && walked.error().Why == hearth::TRefusal::kLoop;
  FUZZ_CHECK(loop || disk.compare(0, root.size(), root) == 0);
  if (loop) return 0;
  FUZZ_CHECK(disk.find("/../") == std::string::npos && disk.find("/./") == std::string::npos);
  FUZZ_CHECK(disk.find("//") == std::string::npos);
  const std::string_view tail = std::string_view(disk).substr(disk.rfind('/') + 1);
  FUZZ_CHECK(tail != ".." && tail != ".");
  if (hearth::IsUsableArgument(argument) && hearth::IsUsableArgument(cwd_argument)) {
    FUZZ_CHECK(disk.find('\0') == std::string::npos);
  }
  for (const bool refuse_hidden : {true, false}) {
    const hearth::TPlaceResult place = hearth::FtpPlace(root, path, refuse_hidden);
    const hearth::TPlace& at = place ? *place : place.error().Place;
    FUZZ_CHECK(at.LocalPath.empty() || at.LocalPath.compare(0, root.size(), root) == 0 ||
               at.LocalPath == root.substr(0, root.size() - 1));
    if (!place) continue;
    // What is served is neither the access file nor (when refused) a
    // dot-place, also where a link leads.
    const std::string_view local = at.LocalPath;
    const size_t slash = local.find_last_of('/', local.size() > 1 ? local.size() - 2 : 0);
    std::string_view name = local.substr(slash + 1);
    if (!name.empty() && name.back() == '/') name.remove_suffix(1);
    if (at.Kind != hearth::kKindNothing) FUZZ_CHECK(!hearth::EqualsIgnoreCase(name, "hearthauth.txt"));
    if (refuse_hidden && at.Kind != hearth::kKindNothing) {
      FUZZ_CHECK(local.find("/.hidden") == std::string_view::npos);
    }
  }
  return 0;
}

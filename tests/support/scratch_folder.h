/*
 * Gives tests real files by short name. Path puts the folder in front of a name, and Write and
 * MakeFolder go through it; Read is static and takes a full path instead.
 */
#pragma once
// A fresh folder under the system's temp folder for one test, removed with
// everything in it when the test ends.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace hearth::support_test {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device rd;
    // create_directory returns false when the name is already taken, so the loop draws new numbers
    // until this object has made the folder itself.
    for (;;) {
      path_ = std::filesystem::temp_directory_path() /
              ("hearth-support-" + std::to_string(rd()) + "-" + std::to_string(rd()));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~ScratchFolder() {
    // With an error code remove_all reports trouble instead of throwing, which a destructor must
    // not do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would delete the folder while the other object still uses it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The folder with a trailing "/".
  std::string Dir() const { return path_.string() + "/"; }
  std::string Path(std::string_view name) const { return Dir() + std::string(name); }

  // Binary mode keeps CR LF and other bytes as given. Missing parent folders are not created.
  void Write(std::string_view name, std::string_view bytes) const {
    std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void MakeFolder(std::string_view name) const { std::filesystem::create_directories(Path(name)); }

  // A file that cannot be opened reads as an empty string.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path_;
};

}  // namespace hearth::support_test

// Access-file lines against credentials. Without credentials only the line
// "*" TAB "*" grants anything; a right granted to a user always comes from a
// line whose first two fields are that user and password (a line of a user
// alone names the empty password); no line grants a right that has no letter.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "tree/access_file.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

std::string FilePath() { return "/tmp/hearth-fuzz-access-" + std::to_string(getpid()) + ".txt"; }

constexpr hearth::AccessRights kAllRights = hearth::arRead | hearth::arUpload | hearth::arWrite |
                                            hearth::arFlagA | hearth::arDelete |
                                            hearth::arMakeFolder | hearth::arMatched;

// True when some line of `text` (up to a NUL) has `user` and `password` as
// its first two TAB-separated fields.
bool SomeLineNames(const std::string& text, const std::string& user, const std::string& password) {
  const std::string lines = text.substr(0, text.find('\0'));
  for (size_t pos = 0; pos < lines.size();) {
    size_t end = lines.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(pos, end - pos);
    const size_t tab = line.find('\t');
    const std::string first = line.substr(0, tab);
    const std::string second =
        tab == std::string::npos ? std::string() : line.substr(tab + 1).substr(0, line.substr(tab + 1).find('\t'));
    if (first == user && second == password) return true;
    pos = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  hearth::TOakAuthorization auth;
  auth.Present = input.ConsumeBool();
  auth.User = input.ConsumeRandomLengthString(16);
  auth.Password = input.ConsumeRandomLengthString(16);
  const std::string text = input.ConsumeRemainingBytesAsString();
  {
    std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
    out << text;
  }
  constexpr hearth::AccessRights kBefore = 0;
  hearth::AccessRights rights = kBefore;
  bool readable = true;
  hearth::AccessFileFault fault = hearth::AccessFileFault::kNone;
  const bool challenge = hearth::CheckAccessFile(FilePath(), auth, rights, &readable, &fault);
  FUZZ_CHECK(readable && fault == hearth::AccessFileFault::kNone);
  FUZZ_CHECK((rights & ~kAllRights) == 0);
  if (rights != kBefore) {
    FUZZ_CHECK((rights & hearth::arMatched) != 0);
    const bool wildcard = SomeLineNames(text, "*", "*");
    const bool user_line =
        auth.Present && !auth.User.empty() && SomeLineNames(text, auth.User, auth.Password);
    FUZZ_CHECK(wildcard || user_line);
    if (!wildcard) FUZZ_CHECK(challenge);
  } else {
    FUZZ_CHECK(challenge || SomeLineNames(text, "*", "*"));
  }
  FUZZ_CHECK((hearth::ParseRights(text) & ~kAllRights) == 0);
  return 0;
}

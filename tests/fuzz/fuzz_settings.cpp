// The settings file: read, write some keys, save, read again. The text of an
// unchanged file is the file itself (up to a NUL, which ends it); after the
// writes every entry reads back the same, the lines nobody wrote go back byte
// for byte, and an escaped value always fits on its line and unescapes to
// itself.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "support/savefile.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

std::string FilePath() {
  return "/tmp/hearth-fuzz-settings-" + std::to_string(getpid()) + ".ini";
}

// A key as the program writes one: no TAB, CR, LF or NUL.
std::string KeyFrom(FuzzedDataProvider& input) {
  std::string key = input.ConsumeRandomLengthString(12);
  for (char& c : key) {
    if (c == '\t' || c == '\r' || c == '\n' || c == '\0') c = 'k';
  }
  return key.empty() ? "Key" : key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string file = input.ConsumeRandomLengthString(4096);
  const std::string_view read_part = std::string_view(file).substr(0, file.find('\0'));

  hearth::TOakenSavefile settings(FilePath());
  settings.SetText(file);
  FUZZ_CHECK(settings.Text() == read_part);

  std::map<std::string, std::string> written;
  bool only_new_keys = true;
  const int writes = input.ConsumeIntegralInRange<int>(0, 6);
  for (int i = 0; i < writes; ++i) {
    const std::string key = KeyFrom(input);
    const std::string value = input.ConsumeRandomLengthString(64);
    const std::string stored = hearth::EscapeSettingValue(value);
    FUZZ_CHECK(stored.find_first_of(std::string_view("\t\r\n\0", 4)) == std::string::npos);
    std::string kept = value;  // a NUL can't be stored: it would end the file
    std::erase(kept, '\0');
    FUZZ_CHECK(hearth::UnescapeSettingValue(stored) == kept);
    if (settings.IndexOfKey(key) >= 0 && written.count(key) == 0) only_new_keys = false;
    settings.WriteString(key, value);
    written[key] = kept;
  }

  const std::string text = settings.Text();
  if (only_new_keys) {
    // Every loaded line ahead of the new ones, as it was.
    FUZZ_CHECK(text.compare(0, read_part.size(), read_part) == 0);
  }
  FUZZ_CHECK(settings.Save());
  hearth::TOakenSavefile again(FilePath());
  FUZZ_CHECK(again.Load());
  FUZZ_CHECK(again.Text() == text);
  FUZZ_CHECK(again.Keys() == settings.Keys());
  FUZZ_CHECK(again.Values() == settings.Values());
  for (const auto& [key, value] : written) {
    FUZZ_CHECK(again.ReadString(key, "\x01missing") == value);
  }
  return 0;
}

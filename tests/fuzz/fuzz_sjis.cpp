// Shift_JIS and UTF-8. What CP932 holds goes there and back unchanged; a disk
// name of any bytes keeps a way back to itself through the bytes that stand
// for it on the wire, and its pieces put together are the name again. The
// character walk never steps past the end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/shift_jis.h"
#include "platform/text_codec.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

void CheckWalk(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = hearth::SjisCharLength(s, i);
    FUZZ_CHECK(n == 1 || n == 2);
    FUZZ_CHECK(i + n <= s.size());
    i += n;
  }
  const size_t slash = hearth::FindSjisChar(s, '/');
  if (slash != std::string_view::npos) FUZZ_CHECK(s[slash] == '/');
  const size_t last = hearth::FindLastSjisChar(s, '\\');
  if (last != std::string_view::npos) FUZZ_CHECK(s[last] == '\\');
  (void)hearth::SjisEndsWithChar(s, '\\');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckWalk(bytes);

  // Shift_JIS -> UTF-8 -> Shift_JIS -> UTF-8 settles after one turn (CP932
  // has characters with two codes; the second turn uses the first code).
  const hearth::TextConversion utf8 = hearth::SjisToUtf8(bytes);
  FUZZ_CHECK(hearth::IsValidUtf8(utf8.text));
  if (utf8.lossless) {
    const hearth::TextConversion sjis = hearth::Utf8ToSjis(utf8.text);
    FUZZ_CHECK(sjis.lossless);
    const hearth::TextConversion back = hearth::SjisToUtf8(sjis.text);
    FUZZ_CHECK(back.lossless && back.text == utf8.text);
  }

  // UTF-8 -> Shift_JIS -> UTF-8 where CP932 holds every character.
  const hearth::TextConversion sjis = hearth::Utf8ToSjis(bytes);
  CheckWalk(sjis.text);
  if (sjis.lossless) {
    FUZZ_CHECK(hearth::IsValidUtf8(bytes));
    const hearth::TextConversion back = hearth::SjisToUtf8(sjis.text);
    FUZZ_CHECK(back.lossless && back.text == bytes);
  }

  // A disk name of any bytes.
  std::string joined;
  for (const hearth::NamePiece& piece : hearth::SplitDiskName(bytes)) {
    switch (piece.kind) {
      case hearth::NamePiece::Kind::kText:
        joined += hearth::SjisToUtf8(piece.sjis).text;
        break;
      case hearth::NamePiece::Kind::kUnmappable:
        hearth::AppendUtf8(joined, piece.code_point);
        break;
      case hearth::NamePiece::Kind::kInvalidByte:
        joined += static_cast<char>(piece.byte);
        break;
    }
  }
  FUZZ_CHECK(joined == bytes);
  const std::string wire = hearth::DiskNameToWire(bytes);
  bool found = false;
  for (const std::string& reading : hearth::DiskNameReadings(wire)) found = found || reading == bytes;
  FUZZ_CHECK(found);
  const std::string page =
      hearth::DiskNameToPage(bytes, [](const std::string& s) { return s; });
  CheckWalk(page);
  return 0;
}

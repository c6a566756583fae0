#pragma once
// Text at the file-system boundary. Pages, links, logs and FTP speak
// Shift_JIS in its Microsoft form (CP932, "windows-31j"); the disk holds names
// as bytes, UTF-8 normally. Every conversion says whether it was lossless,
// and a disk name that Shift_JIS can't hold (é, ☕, 〜 U+301C) or that is not
// valid UTF-8 keeps a way back to itself: links and FTP carry its own bytes,
// and a request segment is tried as Shift_JIS first, then as those bytes.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hearth {

// A converted text and whether every character came across unchanged.
struct TextConversion {
  std::string text;
  bool lossless = true;
};

// What Utf8ToSjis writes for a character CP932 lacks and for a byte that is
// not part of valid UTF-8.
inline constexpr std::string_view kSjisStandIn = "?";
// What a page shows for a byte of a disk name that is not valid UTF-8: the
// replacement character U+FFFD as a numeric character reference.
inline constexpr std::string_view kInvalidBytePageText = "&#65533;";

// True when every byte of `s` is ASCII (below 0x80): the same bytes in
// Shift_JIS and UTF-8.
bool IsAscii(std::string_view s);

// CP932 -> UTF-8. A byte sequence that is no CP932 character becomes U+FFFD
// and makes the result lossy.
TextConversion SjisToUtf8(std::string_view sjis);

// UTF-8 -> CP932. Each character CP932 lacks, and each byte that is not part
// of valid UTF-8, becomes kSjisStandIn and makes the result lossy. For logs
// and plain text; pages use DiskNameToPage, links and FTP DiskNameToWire.
TextConversion Utf8ToSjis(std::string_view utf8);

// Appends the UTF-8 form of one code point (at most U+10FFFF) to `out`.
void AppendUtf8(std::string& out, char32_t code_point);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// One run of a disk name as Shift_JIS sees it.
struct NamePiece {
  enum class Kind {
    kText,         // `sjis` holds the run in CP932
    kUnmappable,   // `code_point` is a character CP932 lacks
    kInvalidByte,  // `byte` is not part of valid UTF-8
  };
  Kind kind = Kind::kText;
  std::string sjis;
  char32_t code_point = 0;
  unsigned char byte = 0;

  bool operator==(const NamePiece&) const = default;
};

// Splits a disk name into runs CP932 holds, single characters it lacks and
// single bytes that are not valid UTF-8, in order. Adjacent text runs are
// merged.
std::vector<NamePiece> SplitDiskName(std::string_view disk_name);

// Page text for a disk name: the runs CP932 holds go through `escape` (HTML
// escaping) in Shift_JIS, each character it lacks becomes "&#N;" (decimal),
// each byte that is not valid UTF-8 becomes kInvalidBytePageText.
std::string DiskNameToPage(std::string_view disk_name,
                           const std::function<std::string(const std::string&)>& escape);

// How names travel in links and on FTP: in Shift_JIS wherever it holds the
// name (the pages' own charset), or always as the disk's own bytes, UTF-8
// (the setting Utf8Names, for clients that save names as they get them).
enum class NameWire : uint8_t { kShiftJis, kUtf8 };

// The bytes that stand for a disk name in links (before percent-encoding) and
// on FTP: with kShiftJis its CP932 form when the conversion is lossless,
// otherwise (and always with kUtf8) the name's own bytes as the disk holds
// them.
std::string DiskNameToWire(std::string_view disk_name, NameWire wire = NameWire::kShiftJis);

// The disk names a request segment or an FTP name (already percent-decoded)
// may stand for, in the order to look them up: its Shift_JIS reading in UTF-8
// when that reading is lossless, then its bytes as they are. With kUtf8, a
// name that is valid UTF-8 and not plain ASCII is looked up as those bytes
// first, as the server's own links and listings carry them, and its
// Shift_JIS bytes come last (a disk name in Shift_JIS that a UTF-8 client
// was sent as its UTF-8 reading). Never empty;
// holds one entry when both are the same (plain ASCII) or the bytes are no
// valid Shift_JIS.
std::vector<std::string> DiskNameReadings(std::string_view wire_name,
                                          NameWire wire = NameWire::kShiftJis);

// The disk name that a client's name takes when none of its readings names
// anything yet (a file about to be stored, a folder about to be made): its
// bytes as they are when they are valid UTF-8 and not plain ASCII (a
// Shift_JIS name almost never is), else the first of DiskNameReadings.
std::string NewDiskName(std::string_view wire_name);

// True when a client's name is valid UTF-8 and not plain ASCII: it is taken
// as UTF-8 before it is taken as Shift_JIS.
bool IsUtf8Name(std::string_view wire_name);

// A path read from a settings file as the file system takes it: valid UTF-8
// stays as it is; other text (written by hand in Shift_JIS) is read as CP932
// when that reading is lossless, and kept as its bytes otherwise.
std::string SettingToPath(std::string_view value);

}  // namespace hearth

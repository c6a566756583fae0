#pragma once
// The "Content-Disposition" field of one part of a multipart form body, read
// for the two parameters the upload needs. A value is a token or a quoted
// string; a ";" inside the quotes belongs to the value, and "\" escapes a
// double quote or another "\". The text is walked by whole Shift_JIS
// characters, so the 0x5C that ends 表 or ソ is never an escape, and a "\"
// before any other character stays, as in the client path «D:\x\a.doc».
#include <string>
#include <string_view>

namespace hearth {

struct TPartDisposition {
  // The first `name` and `filename` parameters (names in any letter case),
  // their quotes and escapes taken off; empty when absent.
  std::string Name;
  std::string Filename;
  bool HasFilename = false;
  // False when the quoted `filename` value is never closed: the field was
  // cut short (at a NUL, say), so the name is not the one that was sent.
  bool FilenameClosed = true;
};

TPartDisposition ParsePartDisposition(std::string_view value);

}  // namespace hearth

#pragma once
// TOakURI: the request target of one HTTP request, taken apart into path
// segments, a trailing-slash flag and query parameters, all kept as received
// (still percent-encoded). "." and ".." are ordinary segments here; path
// resolution decides what is unsafe. Also the system's only percent-encoding
// and -decoding routines.
#include <string>
#include <string_view>
#include <vector>

#include "http/oak_headers.h"

namespace hearth {

class TOakURI {
 public:
  // Path segments in order, as received; "//" leaves an empty segment.
  std::vector<std::string> Segments;
  // Query parameters in order, undecoded; later also urlencoded body fields.
  TOakHeaders Query;
  // The path part ended with "/".
  bool TrailingSlash = false;

  // Clears, then splits the target at its first "?" into path and query and
  // parses both. The path is walked by whole Shift_JIS characters, so the
  // second byte of a double-byte character never ends a segment.
  void Parse(std::string_view target);
  // Empties Segments and Query.
  void Clear();
  // Appends a segment, percent-encoded first when `encode` is set.
  void AddSegment(std::string segment, bool encode);
  int SegmentCount() const { return static_cast<int>(Segments.size()); }
  // Segment at a zero-based index as received; empty when out of range.
  std::string GetSegment(int index) const;
  // "/" + each segment as received, one more "/" with TrailingSlash; «/» for
  // the root, empty for an empty path.
  std::string GetRawPath() const;
  // As GetRawPath with each segment percent-decoded ("+" stays "+").
  std::string GetDecodedPath() const;

  // Percent-encodes every byte except A-Z a-z 0-9 and - _ . ! ' ( ) *, as
  // "%" and two upper-case hex digits.
  static std::string Encode(std::string_view text);
  // Percent-decodes: "%" takes the next two bytes as hex digits whatever
  // they are (a non-digit counts as 0; an escape cut short by the end writes
  // nothing); "+" becomes a blank only with `plus_as_space`.
  static std::string Decode(std::string_view text, bool plus_as_space);

 private:
  void ParsePath(std::string_view path);
  void ParseQuery(std::string_view query);
};

// The same as TOakURI::Encode and TOakURI::Decode.
std::string UrlEncode(std::string_view text);
std::string UrlDecode(std::string_view text, bool plus_as_space);

// Adds the fields of an application/x-www-form-urlencoded text to `target`
// (not cleared first), undecoded: the text trimmed of bytes 0x00-0x20, cut
// at "&"; a piece with "=" adds (before the first "=", after it), a piece
// without "=" is dropped.
void ParseFormFields(TOakHeaders& target, std::string_view text);

}  // namespace hearth

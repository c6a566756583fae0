#pragma once
// TOakHeaders: the ordered list of (name, value) byte-string pairs that holds
// request and response header fields, query and form fields, multipart part
// headers and their parameters. Pairs are stored exactly as given, never
// merged or replaced; lookups take the first pair whose name matches
// ignoring ASCII case.
#include <string>
#include <string_view>
#include <vector>

namespace hearth {

// A value read from a header block is cut to this many bytes.
inline constexpr size_t kMaxHeaderValueLength = 65535;

class TOakHeaders {
 public:
  // Appends a pair at the end.
  void Add(std::string name, std::string value);
  // Appends (name, the printf-style pattern formatted with the arguments),
  // checked by the compiler: 64-bit numbers go in as long long with "%lld",
  // e.g. AddFormat("Content-Range", "bytes %lld-%lld/%lld", ...).
  [[gnu::format(printf, 3, 4)]] void AddFormat(std::string name, const char* format, ...);

  // Value of the first pair named `name` (ignoring ASCII case); empty when none.
  std::string GetValue(std::string_view name) const;
  // As GetValue, but `def` when there is no such pair (an empty value is
  // still returned as found).
  std::string GetValueDef(std::string_view name, std::string_view def) const;
  // Zero-based position of the first pair named `name`, -1 when none.
  int IndexOfName(std::string_view name) const;

  int Count() const { return static_cast<int>(pairs_.size()); }
  // Name and value at a position; empty for a position out of range.
  const std::string& NameAt(int index) const;
  const std::string& ValueAt(int index) const;
  void Clear() { pairs_.clear(); }

  // Replaces the contents with the fields of a raw header block: lines end at
  // CR LF, lone CR or lone LF, a NUL ends the text; lines without ":" are
  // skipped; the name is everything before the first ":", the value starts
  // at the second byte after it (the byte right after the colon is dropped
  // whatever it is) and is cut at kMaxHeaderValueLength. Nothing is trimmed.
  void ParseHeaderBlock(std::string_view text);
  // Replaces the contents with the parameters of a ";"-separated list such
  // as «form-data; name="x"; filename="a.txt"»: each piece trimmed of bytes
  // 0x00-0x20, split at its first "=", one leading and one trailing double
  // quote dropped from the value. Pieces without "=" give an empty value.
  void ParseParameters(std::string_view text);
  // Every pair as name + ": " + value + CR LF, in order; "\r\n" for an empty
  // list. The empty line that ends an HTTP header is the caller's. CR and LF
  // bytes inside a name or value (from a setting such as AuthRealm) are left
  // out, so no pair can split into two lines.
  std::string BuildHeaderBlock() const;

 private:
  struct Pair {
    std::string name;
    std::string value;
  };
  std::vector<Pair> pairs_;
};

}  // namespace hearth

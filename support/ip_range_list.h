#pragma once
// TOakIPARangeList: the refused address ranges of a listening server, read
// from conf/igipa.ini (Shift_JIS lines "first TAB last TAB note"). A line
// whose first field holds ":" is an IPv6 range: its first field an IPv6
// address or prefix ("2001:db8::/32"), its second field empty (the prefix's
// last address, or the one address) or the range's last IPv6 address. An
// IPv6 line that doesn't read that way contains nothing. The server asks
// it at accept, through TOakAddressFilter, before any thread, reply or log
// line exists. An empty list refuses nobody.
//
// No lock: each server loads its list on the service thread before it
// listens; afterwards the list is only read.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/address_filter.h"
#include "net/address_text.h"

namespace hearth {

// One range; First above Last is allowed and contains nothing.
struct TIPARange {
  uint32_t First = 0;  // host byte order, first dotted number on top
  uint32_t Last = 0;
  std::string Note;    // free text after the two addresses
  // An IPv6 line: its range (empty when it doesn't read), and its two
  // address fields in standard form, as they are written back.
  bool V6 = false;
  bool V6Usable = false;
  TAddressRange Range6;
  std::string Field1;
  std::string Field2;

  bool operator==(const TIPARange&) const = default;
};

class TOakIPARangeList final : public TOakAddressFilter {
 public:
  void Add(uint32_t first, uint32_t last, std::string note);
  // Add of both texts read as lenient dotted quads (TextToAddress): blanks
  // removed, missing or non-numeric parts 0, each part's low eight bits.
  void AddText(std::string_view first, std::string_view last, std::string note);
  void Clear() { ranges_.clear(); }
  int Count() const { return static_cast<int>(ranges_.size()); }
  // Null for an index outside 0 .. Count()-1.
  const TIPARange* GetItem(int index) const;

  // Appends an IPv6 range from the two address fields of its line.
  void AddText6(std::string_view first, std::string_view last, std::string note);

  // True when some range holds First <= address <= Last (unsigned); an IPv4
  // address is looked for in the IPv4 ranges, an IPv6 one in the IPv6 ranges.
  bool Contains(const TIpAddress& address) const;
  bool Refuses(const TIpAddress& address) const override { return Contains(address); }

  // Clears the list, then reads one range per line of the file. A missing file
  // leaves the list empty and counts as success; false when a file exists but
  // can't be read (the list then stays empty).
  bool LoadFromFile(const std::string& path);
  // Replaces the file with one line per range, written beside it, flushed and
  // renamed over it: false when that fails, and the old file stays as it was.
  bool SaveToFile(const std::string& path) const;

  // The ranges of a file's text (after Clear), and the file's text of the
  // ranges: what LoadFromFile reads and SaveToFile writes. Lines end at LF or
  // CR LF, a CR elsewhere is dropped, a byte 0x1A ends the text. A line
  // without a second TAB has an empty last address; one without any TAB is
  // all note.
  void SetText(std::string_view text);
  std::string Text() const;

 private:
  std::vector<TIPARange> ranges_;
};

}  // namespace hearth

/*
 * Keeps address ranges with notes, converts them to and from lines of TAB-separated fields, and
 * tests whether an address falls in one. SetText sends each line to AddText or AddText6, which
 * append to ranges_; Contains scans that list and Text writes it out again. IPv4 entries are
 * compared as plain numbers and IPv6 entries through Range6, and an entry of one family never
 * matches an address of the other.
 */
#include "support/ip_range_list.h"

#include "http/text_utils.h"
#include <string>

#include "net/address_text.h"
#include "platform/atomic_file.h"

namespace hearth {

void TOakIPARangeList::Add(uint32_t first, uint32_t last, std::string note) {
  ranges_.push_back(TIPARange{first, last, std::move(note)});
}

void TOakIPARangeList::AddText(std::string_view first, std::string_view last, std::string note) {
  Add(TextToAddress(first), TextToAddress(last), std::move(note));
}

const TIPARange* TOakIPARangeList::GetItem(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  // Points into ranges_, so don't keep it across an Add or a Clear.
  return &ranges_[static_cast<size_t>(index)];
}

namespace {

// An IPv6 address, or with `prefix_allowed` "address/length"; its standard
// text (the length as a plain number) and its range.
bool ReadV6Field(std::string_view text, bool prefix_allowed, std::string& standard, TAddressRange& range) {
  const size_t slash = text.find('/');
  if (slash != std::string_view::npos && !prefix_allowed) return false;
  TIpAddress address;
  if (!ParseIpAddress(text.substr(0, slash), address) || !address.IsV6()) return false;
  if (!ParseAddressRange(text, range) || !range.First.IsV6()) return false;
  standard = AddressToText(address);
  if (slash != std::string_view::npos) {
    const std::string_view length = text.substr(slash + 1);
    standard += '/';
    standard += std::to_string(std::stoi(std::string(length)));
  }
  return true;
}

std::string WithoutBlanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ') out += c;
  }
  return out;
}

}  // namespace

void TOakIPARangeList::AddText6(std::string_view first, std::string_view last, std::string note) {
  TIPARange r;
  r.Note = std::move(note);
  r.V6 = true;
  const std::string first_text = WithoutBlanks(first);
  const std::string last_text = WithoutBlanks(last);
  TAddressRange head;
  TAddressRange tail;
  bool usable = ReadV6Field(first_text, true, r.Field1, head);
  if (usable && !last_text.empty()) {
    usable = ReadV6Field(last_text, false, r.Field2, tail);
    // The start stays that of the first field, even when it is a prefix; only the end is taken
    // from the second.
    head.Last = tail.Last;
  }
  if (usable) {
    r.V6Usable = true;
    r.Range6 = head;
  } else {
    // Kept as written, so a save does not lose it; it refuses nobody.
    r.Field1 = first_text;
    // Both fields are put back, since Field1 may already hold the standard text when only the
    // second one failed to parse.
    r.Field2 = last_text;
  }
  ranges_.push_back(std::move(r));
}

bool TOakIPARangeList::Contains(const TIpAddress& address) const {
  for (const TIPARange& r : ranges_) {
    if (r.V6) {
      if (r.V6Usable && address.IsV6() && r.Range6.Contains(address)) return true;
      continue;
    }
    if (address.IsV6()) continue;
    // Both ends belong to the range: 5 to 9 holds 5 and 9, while 9 to 5 holds nothing.
    if (r.First <= address.V4() && address.V4() <= r.Last) return true;
  }
  return false;
}

void TOakIPARangeList::SetText(std::string_view text) {
  Clear();
  for (std::string& line : ListFileLines(text)) {
    const size_t tab1 = line.find('\t');
    if (tab1 == std::string::npos) {
      AddText("", "", std::move(line));
      continue;
    }
    const std::string first = line.substr(0, tab1);
    const size_t tab2 = line.find('\t', tab1 + 1);
    // The colon alone picks the family, so an IPv6 text that can't be parsed still goes to
    // AddText6 and is kept.
    const bool v6 = first.find(':') != std::string::npos;
    // With one TAB the second field is the note, not an end address: "fe80::/10", TAB, "lab" is a
    // prefix noted "lab".
    if (tab2 == std::string::npos) {
      if (v6) {
        AddText6(first, "", line.substr(tab1 + 1));
      } else {
        AddText(first, "", line.substr(tab1 + 1));
      }
    } else if (v6) {
      // The note runs to the end of the line, so further TABs stay in it.
      AddText6(first, line.substr(tab1 + 1, tab2 - tab1 - 1), line.substr(tab2 + 1));
    } else {
      AddText(first, line.substr(tab1 + 1, tab2 - tab1 - 1), line.substr(tab2 + 1));
    }
  }
}

std::string TOakIPARangeList::Text() const {
  std::string text;
  for (const TIPARange& r : ranges_) {
    text += r.V6 ? r.Field1 : AddressToText(r.First);
    text += '\t';
    text += r.V6 ? r.Field2 : AddressToText(r.Last);
    text += '\t';
    text += r.Note;
    text += "\r\n";
  }
  return text;
}

bool TOakIPARangeList::LoadFromFile(const std::string& path) {
  Clear();
  std::string text;
  switch (ReadWholeFile(path, text)) {
    case WholeFileRead::kMissing: return true;
    // The list is already empty here, so a save after this result would write no entries.
    case WholeFileRead::kFailed: return false;
    case WholeFileRead::kRead: break;
  }
  SetText(text);
  return true;
}

bool TOakIPARangeList::SaveToFile(const std::string& path) const { return ReplaceWholeFile(path, Text()); }

}  // namespace hearth

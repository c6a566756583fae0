#include "support/ip_range_list.h"

#include "http/text_utils.h"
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
  return &ranges_[static_cast<size_t>(index)];
}

bool TOakIPARangeList::Contains(uint32_t address) const {
  for (const TIPARange& r : ranges_) {
    if (r.First <= address && address <= r.Last) return true;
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
    if (tab2 == std::string::npos) {
      AddText(first, "", line.substr(tab1 + 1));
    } else {
      AddText(first, line.substr(tab1 + 1, tab2 - tab1 - 1), line.substr(tab2 + 1));
    }
  }
}

std::string TOakIPARangeList::Text() const {
  std::string text;
  for (const TIPARange& r : ranges_) {
    text += AddressToText(r.First);
    text += '\t';
    text += AddressToText(r.Last);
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
    case WholeFileRead::kFailed: return false;
    case WholeFileRead::kRead: break;
  }
  SetText(text);
  return true;
}

bool TOakIPARangeList::SaveToFile(const std::string& path) const { return ReplaceWholeFile(path, Text()); }

}  // namespace hearth

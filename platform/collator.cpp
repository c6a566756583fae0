#include "platform/collator.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace hearth {
namespace {

// "ja_JP.UTF-8@x" -> "ja_JP"; C and POSIX in any form -> "" (root).
std::string IcuLocaleName(std::string_view posix) {
  const size_t cut = posix.find_first_of(".@");
  std::string_view base = posix.substr(0, cut);
  if (base.empty() || base == "C" || base == "POSIX") return "";
  return std::string(base);
}

UCollator* OpenAt(const std::string& icu_locale, UColAttributeValue strength) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* c = ucol_open(icu_locale.c_str(), &status);
  if (U_FAILURE(status)) {
    if (c != nullptr) ucol_close(c);
    status = U_ZERO_ERROR;
    c = ucol_open("", &status);  // root
    if (U_FAILURE(status)) {
      if (c != nullptr) ucol_close(c);
      return nullptr;
    }
  }
  ucol_setStrength(c, strength);
  return c;
}

// ICU takes lengths as int32_t; a negative one would mean "up to a NUL".
constexpr size_t kMaxIcuLength = 0x7FFFFFFF;

// What Compare puts in place of bytes that are not valid UTF-8.
constexpr UChar32 kReplacementCharacter = 0xFFFD;

int Sign(UCollationResult r) { return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0; }

// Bytes of plain ASCII.
constexpr int kAsciiBytes = 0x80;
// Key bytes: the levels are parted by kLevelSeparator, and every weight is
// above it.
constexpr uint8_t kLevelSeparator = 0x01;
constexpr uint8_t kFirstWeight = 0x02;
// The three-character strings the check of an ASCII order also compares:
// letters in both cases, digits and the punctuation of file names, where a
// contraction of three characters would show.
constexpr std::string_view kThreeCharacterAlphabet = "aAbBcChHlLsSzZ09 -_.~'";

}  // namespace

// The weights of plain ASCII in one collation, character by character.
struct NameCollator::AsciiOrder {
  // Per byte: 0 when the collation ignores the character, else the rank of
  // its primary weight (kFirstWeight and up).
  std::array<uint8_t, kAsciiBytes> primary{};
  // Per byte: the rank of its case and variant among the characters of the
  // same primary weight (kFirstWeight and up).
  std::array<uint8_t, kAsciiBytes> tertiary{};
};

namespace {

int SignOf(int r) {
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// The key of an ASCII name: the primary ranks of the characters the
// collation weighs, the separator, then their case and variant ranks.
void AppendAsciiKey(const NameCollator::AsciiOrder& order, std::string_view name,
                    std::string& key) {
  for (char c : name) {
    if (uint8_t w = order.primary[static_cast<unsigned char>(c) & 0x7F]) {
      key += static_cast<char>(w);
    }
  }
  key += static_cast<char>(kLevelSeparator);
  for (char c : name) {
    const unsigned b = static_cast<unsigned char>(c) & 0x7F;
    if (order.primary[b] != 0) key += static_cast<char>(order.tertiary[b]);
  }
}

// The ASCII weights of `collator`'s locale, read from the collator one
// character at a time and then checked against it on every string of up to
// two ASCII characters and on three-character strings of the characters of
// file names: null when the collation does not order ASCII character by
// character.
std::shared_ptr<const NameCollator::AsciiOrder> DeriveAsciiOrder(const NameCollator& collator,
                                                                 const std::string& icu_locale) {
  std::unique_ptr<UCollator, void (*)(UCollator*)> primary_only(OpenAt(icu_locale, UCOL_PRIMARY),
                                                                ucol_close);
  if (!primary_only) return nullptr;
  auto at_primary = [&primary_only](std::string_view a, std::string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    const int r =
        Sign(ucol_strcollUTF8(primary_only.get(), a.data(), static_cast<int32_t>(a.size()),
                              b.data(), static_cast<int32_t>(b.size()), &status));
    return U_FAILURE(status) ? 2 : r;  // 2: no answer
  };
  auto order = std::make_shared<NameCollator::AsciiOrder>();
  std::vector<char> weighted;
  for (int b = 0; b < kAsciiBytes; ++b) {
    const char c = static_cast<char>(b);
    const std::string_view one(&c, 1);
    const bool ignored = collator.Compare(one, {}) == 0;
    const int primary = at_primary(one, {});
    if (primary == 2) return nullptr;
    if (ignored) continue;
    if (primary == 0) return nullptr;  // weighed past the primary level only
    weighted.push_back(c);
  }
  auto primary_less = [&at_primary](char a, char b) {
    return at_primary(std::string_view(&a, 1), std::string_view(&b, 1)) < 0;
  };
  std::stable_sort(weighted.begin(), weighted.end(), primary_less);
  // Ranks of primary weights, then of the characters within each of them.
  int rank = kFirstWeight - 1;
  for (size_t i = 0; i < weighted.size();) {
    size_t end = i + 1;
    while (end < weighted.size() && at_primary(std::string_view(&weighted[i], 1),
                                               std::string_view(&weighted[end], 1)) == 0) {
      ++end;
    }
    ++rank;
    std::vector<char> group(weighted.begin() + static_cast<std::ptrdiff_t>(i),
                            weighted.begin() + static_cast<std::ptrdiff_t>(end));
    auto tertiary_less = [&collator](char a, char b) {
      return collator.Compare(std::string_view(&a, 1), std::string_view(&b, 1)) < 0;
    };
    std::stable_sort(group.begin(), group.end(), tertiary_less);
    int tertiary = kFirstWeight;
    for (size_t k = 0; k < group.size(); ++k) {
      if (k > 0 && tertiary_less(group[k - 1], group[k])) ++tertiary;
      order->primary[static_cast<unsigned char>(group[k])] = static_cast<uint8_t>(rank);
      order->tertiary[static_cast<unsigned char>(group[k])] = static_cast<uint8_t>(tertiary);
    }
    i = end;
  }
  // The check: sorted by the derived keys, each string must sort after the
  // one before it, or equal to it, by the collator too, and equal exactly
  // when the keys are equal. Both orders then agree on every pair.
  std::vector<std::string> strings{std::string()};
  for (int a = 0; a < kAsciiBytes; ++a) {
    strings.emplace_back(1, static_cast<char>(a));
    for (int b = 0; b < kAsciiBytes; ++b) {
      strings.push_back({static_cast<char>(a), static_cast<char>(b)});
    }
  }
  for (char a : kThreeCharacterAlphabet) {
    for (char b : kThreeCharacterAlphabet) {
      for (char c : kThreeCharacterAlphabet) strings.push_back({a, b, c});
    }
  }
  auto key_of = [&order](std::string_view name) {
    std::string key;
    AppendAsciiKey(*order, name, key);
    return key;
  };
  std::vector<std::pair<std::string, size_t>> keyed;
  keyed.reserve(strings.size());
  for (size_t i = 0; i < strings.size(); ++i) keyed.emplace_back(key_of(strings[i]), i);
  std::sort(keyed.begin(), keyed.end());
  for (size_t i = 1; i < keyed.size(); ++i) {
    const int by_key = SignOf(keyed[i - 1].first.compare(keyed[i].first));
    const int by_collator =
        collator.Compare(strings[keyed[i - 1].second], strings[keyed[i].second]);
    if (by_key != by_collator) return nullptr;
  }
  return order;
}

// The ASCII weights of a locale, derived once per locale for the process.
std::shared_ptr<const NameCollator::AsciiOrder> AsciiOrderOf(const NameCollator& collator,
                                                             const std::string& icu_locale) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const NameCollator::AsciiOrder>> orders;
  const std::lock_guard<std::mutex> lock(mutex);
  auto found = orders.find(icu_locale);
  if (found == orders.end()) {
    found = orders.emplace(icu_locale, DeriveAsciiOrder(collator, icu_locale)).first;
  }
  return found->second;
}

}  // namespace

std::string CollationLocaleFromEnvironment() {
  for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    // Read once at start, before any thread changes the environment (none
    // ever does). NOLINTNEXTLINE(concurrency-mt-unsafe)
    const char* value = std::getenv(var);
    if (value != nullptr && *value != '\0') return IcuLocaleName(value);
  }
  return "";
}

void NameCollator::Closer::operator()(UCollator* c) const { ucol_close(c); }

NameCollator::NameCollator() : NameCollator(CollationLocaleFromEnvironment()) {}

NameCollator::NameCollator(const std::string& locale) {
  const std::string icu_locale = IcuLocaleName(locale);
  ignore_case_.reset(OpenAt(icu_locale, UCOL_SECONDARY));
  with_case_.reset(OpenAt(icu_locale, UCOL_TERTIARY));
  if (ignore_case_ && with_case_) ascii_ = AsciiOrderOf(*this, icu_locale);
}

NameCollator::~NameCollator() = default;
NameCollator::NameCollator(NameCollator&&) noexcept = default;
NameCollator& NameCollator::operator=(NameCollator&&) noexcept = default;

int NameCollator::Compare(std::string_view a, std::string_view b) const {
  const int bytewise = a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
  if (!ignore_case_ || !with_case_) return bytewise;  // ICU without collation data
  if (a.size() > kMaxIcuLength || b.size() > kMaxIcuLength) return bytewise;
  const auto alen = static_cast<int32_t>(a.size());
  const auto blen = static_cast<int32_t>(b.size());
  UErrorCode status = U_ZERO_ERROR;
  int r = Sign(ucol_strcollUTF8(ignore_case_.get(), a.data(), alen, b.data(), blen, &status));
  if (r == 0 && U_SUCCESS(status)) {
    r = Sign(ucol_strcollUTF8(with_case_.get(), a.data(), alen, b.data(), blen, &status));
  }
  return U_FAILURE(status) ? bytewise : r;
}

// The tertiary key alone orders as Compare does: its levels are compared in
// turn, so names that differ before the case level sort as at secondary
// strength, and case decides only between names equal up to it.
bool NameCollator::SortKey(std::string_view name, std::string& key) const {
  key.clear();
  if (!ignore_case_ || !with_case_ || name.size() > kMaxIcuLength) return false;
  const auto length = static_cast<int32_t>(name.size());
  UErrorCode status = U_ZERO_ERROR;
  int32_t units = 0;
  // A UTF-16 name is never longer in units than the UTF-8 one in bytes.
  utf16_.resize(name.size());
  u_strFromUTF8WithSub(utf16_.data(), length, &units, name.data(), length, kReplacementCharacter,
                       nullptr, &status);
  if (U_FAILURE(status)) return false;
  key.resize(key.capacity());
  for (;;) {
    const int32_t room = static_cast<int32_t>(std::min(key.size(), kMaxIcuLength));
    const int32_t needed = ucol_getSortKey(with_case_.get(), utf16_.data(), units,
                                           reinterpret_cast<uint8_t*>(key.data()), room);
    if (needed <= 0) return false;
    if (needed <= room) {
      key.resize(static_cast<size_t>(needed) - 1);  // without the closing zero byte
      return true;
    }
    key.resize(static_cast<size_t>(needed));
  }
}

void NameCollator::AsciiSortKey(std::string_view name, std::string& key) const {
  key.clear();
  AppendAsciiKey(*ascii_, name, key);
}

}  // namespace hearth

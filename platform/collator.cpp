#include "platform/collator.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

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

}  // namespace

std::string CollationLocaleFromEnvironment() {
  for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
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

}  // namespace hearth

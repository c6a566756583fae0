#include "platform/collator.h"

#include <unicode/ucol.h>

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

}  // namespace hearth

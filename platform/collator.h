#pragma once
// The order of names in folder listings: the user's locale collation, first
// ignoring case (secondary strength), then with case (tertiary) on a tie.
// Under a C or POSIX locale (systemd units, CI) the root collation is used,
// which still ignores case first; ICU's own "POSIX" collation would sort by
// code point instead.
#include <memory>
#include <string>
#include <string_view>

struct UCollator;

namespace hearth {

// The locale listings sort by: the first set of LC_ALL, LC_COLLATE and LANG,
// without its codeset or modifier ("ja_JP.UTF-8" -> "ja_JP"). Empty, meaning
// the root collation, when none is set or it is C or POSIX (also "C.UTF-8").
std::string CollationLocaleFromEnvironment();

// Compares UTF-8 names (bytes that are not valid UTF-8 count as U+FFFD).
// An object is for one thread at a time: make one per listing or per thread.
class NameCollator {
 public:
  // The locale of CollationLocaleFromEnvironment().
  NameCollator();
  // A given locale; "", "C", "POSIX" and "C.<codeset>" mean the root
  // collation, and a locale ICU doesn't know falls back to the root too.
  explicit NameCollator(const std::string& locale);
  ~NameCollator();
  NameCollator(const NameCollator&) = delete;
  NameCollator& operator=(const NameCollator&) = delete;
  NameCollator(NameCollator&&) noexcept;
  NameCollator& operator=(NameCollator&&) noexcept;

  // Negative, zero or positive as `a` sorts before, with or after `b`. Zero
  // only for names equal at tertiary strength.
  int Compare(std::string_view a, std::string_view b) const;

  // A cheap less-than for std::sort that refers to this object (which must
  // outlive the sort): std::sort(v.begin(), v.end(), collator.Less()).
  auto Less() const {
    return [this](std::string_view a, std::string_view b) { return Compare(a, b) < 0; };
  }

  // Puts into `key` bytes whose byte-wise order is the order of Compare, so
  // that a long list computes each name's key once instead of comparing
  // every pair through the collator. False when no key can be made (no
  // collation data, a name too long, an ICU failure): then sort with Compare.
  bool SortKey(std::string_view name, std::string& key) const;

  // True when AsciiSortKey can make keys: this collation orders plain ASCII
  // one character at a time (each character one weight or none, no
  // contractions), as checked once per locale against the collator itself.
  bool HasAsciiKeys() const { return ascii_ != nullptr; }
  // For a name of bytes below 0x80 only, when HasAsciiKeys: puts into `key`
  // bytes whose byte-wise order among keys made this way is the order of
  // Compare, without a call into ICU. Such keys are never to be compared with
  // SortKey's: a list uses them when every name in it is ASCII.
  void AsciiSortKey(std::string_view name, std::string& key) const;

  struct AsciiOrder;

 private:
  struct Closer {
    void operator()(UCollator* c) const;
  };
  std::unique_ptr<UCollator, Closer> ignore_case_;  // secondary strength
  std::unique_ptr<UCollator, Closer> with_case_;    // tertiary strength
  mutable std::u16string utf16_;                    // SortKey's scratch: the name in UTF-16
  std::shared_ptr<const AsciiOrder> ascii_;         // null: no ASCII keys
};

}  // namespace hearth

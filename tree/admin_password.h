#pragma once
// The administrator password verifier (`AdminPassword`): holds either a
// password in memory (the 12 random letters drawn at construction, or one read
// in base64 form or set in clear) or a salted argon2id hash read from the
// settings file, and tells whether a given password is the administrator's.
//
// A value is immutable; copies are cheap and share one verification cache, so
// settings snapshots can hold it by value and many connection threads may call
// `Matches` at once.
#include <memory>
#include <string>
#include <string_view>

#include "support/password_kdf.h"

namespace hearth {

namespace detail {
struct TAdminPasswordState;
struct TAdminPasswordAccess;
}  // namespace detail

class TAdminPassword {
 public:
  // 12 letters, each drawn uniformly from "A" to "Z". Nobody is told them: they
  // are never logged, shown or stored in readable form.
  TAdminPassword();

  // The same as the default: a fresh draw of 12 random letters.
  static TAdminPassword Random();

  // A password given in clear, held in memory. An empty password is never
  // accepted.
  static TAdminPassword FromPassword(std::string password);

  // The value of the "AdminPassword" settings key: a text beginning with "$" is
  // a stored hash ("$argon2id$..."; "$" never occurs in base64), anything else
  // is the base64 form of a password, written by hand, which is decoded.
  static TAdminPassword FromStored(std::string_view stored);

  // True when `password` is the administrator's, byte for byte (letter case
  // counts). Comparisons take constant time. A stored hash is checked with the
  // KDF only when this password was not checked before by this verifier; at
  // most `kMaxConcurrentKdf` such checks run in the process at once, and a
  // check that can't get its turn within `kKdfWaitMs` is refused (false).
  bool Matches(std::string_view password) const;

  // What "AdminPassword" receives in the settings file: the argon2id hash in
  // its standard encoded form, never the password or its base64. A password
  // held in memory is hashed on the first call (with a fresh salt) and the same
  // text is returned after that. Empty when no hash can be made (then nothing
  // should be written for the key).
  std::string StoredForm() const;

  // At most this many KDF checks run at once in the process (the one gate of
  // support/password_kdf.h, shared with the access files' stored hashes), so
  // a flood of wrong passwords costs neither memory nor every core.
  static constexpr int kMaxConcurrentKdf = hearth::kMaxConcurrentKdf;
  // How long a check waits for its turn before it is refused.
  static constexpr int kKdfWaitMs = hearth::kKdfWaitMs;

 private:
  explicit TAdminPassword(std::shared_ptr<detail::TAdminPasswordState> state);
  friend struct detail::TAdminPasswordAccess;

  std::shared_ptr<detail::TAdminPasswordState> state_;
};

}  // namespace hearth

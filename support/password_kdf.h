#pragma once
// Passwords stored as argon2id hashes in their standard encoded form
// ("$argon2id$..."): the check of a password against one, the gate that lets
// only a few such checks run in the process at once, and the making of one.
//
// A KDF check costs tens of megabytes and a good part of a core: a flood of
// logins must cost neither memory nor every core, so every check (the
// administrator's and the access files') takes a turn in one process-wide
// gate, and a check that can't get its turn in time is refused.
#include <chrono>
#include <string>
#include <string_view>

namespace hearth {

// At most this many KDF checks run at once in the process.
inline constexpr int kMaxConcurrentKdf = 2;
// How long a check waits for its turn before it is refused.
inline constexpr int kKdfWaitMs = 1000;
// What marks a password field of an access file as a stored hash.
inline constexpr std::string_view kArgon2idPrefix = "$argon2id$";

// One turn in the process-wide gate, left on every path.
class TKdfTurn {
 public:
  TKdfTurn();
  ~TKdfTurn();
  TKdfTurn(const TKdfTurn&) = delete;
  TKdfTurn& operator=(const TKdfTurn&) = delete;
  // False: no turn came within kKdfWaitMs; the check must be refused.
  bool Held() const { return held_; }

 private:
  bool held_;
};

// True when an access file's password field is an argon2id hash.
inline bool IsStoredHash(std::string_view field) { return field.substr(0, kArgon2idPrefix.size()) == kArgon2idPrefix; }

// True when `password` is the one `hash` was made from. Verdicts are
// remembered for the process (as keyed hashes, never the password), so a
// browser resending the same credentials with every request runs the KDF
// once; a check without a turn in the gate, or a hash that can't be read,
// is false and not remembered.
bool StoredHashMatches(std::string_view hash, std::string_view password);

// A fresh argon2id hash of `password` (random salt, libsodium's interactive
// cost); empty when none can be made.
std::string MakePasswordHash(std::string_view password);

// Overwrites a text that held a secret, in a way the compiler keeps.
void WipeText(std::string& text);

}  // namespace hearth

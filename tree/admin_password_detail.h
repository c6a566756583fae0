#pragma once
// Internals of the administrator password verifier that tests reach: the KDF
// cost of new hashes, a verifier whose KDF check is replaced, and the password
// held in memory.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "tree/admin_password.h"

namespace hearth::detail {

// Outcome of one KDF check of a password against a stored hash. kError (a
// hash that can't be read, no memory) is not a verdict on the password and is
// never remembered.
enum class TKdfVerdict { kMatch, kMismatch, kError };

using TKdfCheck = std::function<TKdfVerdict(const std::string& hash, std::string_view password)>;

// Operations and memory of the argon2id hash that `StoredForm` makes.
struct TKdfCost {
  unsigned long long ops;
  size_t memory;
};

// libsodium's interactive limits: the cost in production.
TKdfCost InteractiveKdfCost();
// The smallest cost argon2id takes: keeps tests fast under sanitizers.
TKdfCost MinimumKdfCost();

// The process-wide cost of new hashes (interactive unless set). Set it before
// threads hash (start-up, test set-up). A stored hash carries its own cost.
void SetKdfCost(TKdfCost cost);
TKdfCost KdfCost();

// The KDF check used in production (libsodium's argon2 verification).
TKdfVerdict SodiumKdfCheck(const std::string& hash, std::string_view password);

struct TAdminPasswordAccess {
  // A verifier of the stored hash `hash` whose KDF checks go to `check`, under
  // the same caches and gate as the real one.
  static TAdminPassword WithKdfCheck(std::string hash, TKdfCheck check);
  // The password held in memory; empty when a hash is held.
  static std::string HeldPassword(const TAdminPassword& password);
};

}  // namespace hearth::detail

#include "tree/admin_password.h"

#include <sodium.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>

#include "http/base64.h"
#include "platform/random.h"
#include "support/password_kdf.h"
#include "tree/admin_password_detail.h"

namespace hearth {

namespace {

constexpr size_t kDefaultPasswordLength = 12;
// Wrong passwords remembered per verifier, so that a client resending the same
// wrong credentials with every request of a page runs the KDF once.
constexpr size_t kRejectedCacheSize = 32;

using TTag = std::array<unsigned char, crypto_generichash_BYTES>;

// The per-process key of the keyed hashes that stand for passwords in memory.
struct TProcessKey {
  std::array<unsigned char, crypto_generichash_KEYBYTES> key{};
  bool ok = false;  // false: no random key, so nothing is remembered
};

const TProcessKey& ProcessKey() {
  static const TProcessKey key = [] {
    TProcessKey k;
    k.ok = sodium_init() >= 0 && RandomBytes(k.key);
    return k;
  }();
  return key;
}

TTag Tag(std::string_view password) {
  const TProcessKey& key = ProcessKey();
  TTag tag;
  crypto_generichash(tag.data(), tag.size(),
                     reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                     key.key.data(), key.key.size());
  return tag;
}

bool SameTag(const TTag& a, const TTag& b) {
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::atomic<unsigned long long> g_kdf_ops{crypto_pwhash_OPSLIMIT_INTERACTIVE};
std::atomic<size_t> g_kdf_memory{crypto_pwhash_MEMLIMIT_INTERACTIVE};

}  // namespace

namespace detail {

struct TAdminPasswordState {
  enum class TKind { kNone, kPlain, kHash };

  TKind kind = TKind::kNone;
  std::string plain;  // kPlain: the password
  TTag plain_tag{};   // kPlain: its keyed hash
  std::string hash;   // kHash: the stored hash
  TKdfCheck check;    // kHash: the KDF check

  // kHash: what the KDF has already said; kPlain: the hash made for the file.
  mutable std::mutex mutex;
  mutable std::optional<TTag> verified;
  mutable std::array<TTag, kRejectedCacheSize> rejected{};
  mutable size_t rejected_count = 0;
  mutable size_t rejected_next = 0;
  mutable std::string stored;

  TAdminPasswordState() = default;
  TAdminPasswordState(const TAdminPasswordState&) = delete;
  TAdminPasswordState& operator=(const TAdminPasswordState&) = delete;
  ~TAdminPasswordState() {
    sodium_memzero(plain.data(), plain.size());
    sodium_memzero(plain_tag.data(), plain_tag.size());
  }

  // Under `mutex`: the KDF's answer for `tag` when it was given before.
  std::optional<bool> Remembered(const TTag& tag) const {
    if (verified && SameTag(*verified, tag)) return true;
    for (size_t i = 0; i < rejected_count; ++i) {
      if (SameTag(rejected[i], tag)) return false;
    }
    return std::nullopt;
  }

  void Remember(const TTag& tag, TKdfVerdict verdict) const {
    if (verdict == TKdfVerdict::kMatch) {
      verified = tag;
    } else if (verdict == TKdfVerdict::kMismatch) {
      rejected[rejected_next] = tag;
      rejected_next = (rejected_next + 1) % rejected.size();
      if (rejected_count < rejected.size()) ++rejected_count;
    }
  }

  bool MatchesHash(std::string_view password) const {
    const bool remember = ProcessKey().ok;
    const TTag tag = Tag(password);
    if (remember) {
      std::lock_guard lock(mutex);
      if (auto known = Remembered(tag)) return *known;
    }
    TKdfTurn turn;
    if (!turn.Held()) return false;  // too many checks running: refuse, remember nothing
    if (remember) {
      // Another thread may have checked the same password while this one waited.
      std::lock_guard lock(mutex);
      if (auto known = Remembered(tag)) return *known;
    }
    const TKdfVerdict verdict = check(hash, password);
    if (remember) {
      std::lock_guard lock(mutex);
      Remember(tag, verdict);
    }
    return verdict == TKdfVerdict::kMatch;
  }
};

TKdfCost InteractiveKdfCost() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

TKdfCost MinimumKdfCost() {
  return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

void SetKdfCost(TKdfCost cost) {
  g_kdf_ops.store(cost.ops, std::memory_order_relaxed);
  g_kdf_memory.store(cost.memory, std::memory_order_relaxed);
}

TKdfCost KdfCost() {
  return {g_kdf_ops.load(std::memory_order_relaxed), g_kdf_memory.load(std::memory_order_relaxed)};
}

TKdfVerdict SodiumKdfCheck(const std::string& hash, std::string_view password) {
  // libsodium sets EINVAL only when the password was checked and differs;
  // any other failure (a hash it can't read, no memory) says nothing about it.
  errno = 0;
  if (crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0)
    return TKdfVerdict::kMatch;
  return errno == EINVAL ? TKdfVerdict::kMismatch : TKdfVerdict::kError;
}

TAdminPassword TAdminPasswordAccess::WithKdfCheck(std::string hash, TKdfCheck check) {
  ProcessKey();
  auto state = std::make_shared<TAdminPasswordState>();
  state->kind = TAdminPasswordState::TKind::kHash;
  state->hash = std::move(hash);
  state->check = std::move(check);
  return TAdminPassword(std::move(state));
}

std::string TAdminPasswordAccess::HeldPassword(const TAdminPassword& password) {
  return password.state_->kind == TAdminPasswordState::TKind::kPlain ? password.state_->plain
                                                                     : std::string();
}

}  // namespace detail

using detail::TAdminPasswordState;

TAdminPassword::TAdminPassword(std::shared_ptr<TAdminPasswordState> state)
    : state_(std::move(state)) {}

TAdminPassword::TAdminPassword() : TAdminPassword(Random()) {}

TAdminPassword TAdminPassword::Random() {
  std::string letters;
  for (size_t i = 0; i < kDefaultPasswordLength; ++i) {
    const std::optional<uint32_t> letter = RandomBelow(26);
    if (!letter) {
      // No randomness: hold no password at all rather than a guessable one.
      sodium_memzero(letters.data(), letters.size());
      return FromPassword(std::string());
    }
    letters += static_cast<char>('A' + *letter);
  }
  return FromPassword(std::move(letters));
}

TAdminPassword TAdminPassword::FromPassword(std::string password) {
  ProcessKey();
  auto state = std::make_shared<TAdminPasswordState>();
  if (!password.empty()) {
    state->kind = TAdminPasswordState::TKind::kPlain;
    state->plain_tag = Tag(password);
    state->plain = std::move(password);
  }
  return TAdminPassword(std::move(state));
}

TAdminPassword TAdminPassword::FromStored(std::string_view stored) {
  if (!stored.empty() && stored.front() == '$') {
    // A text with a NUL byte would be cut short on its way into libsodium.
    if (stored.find('\0') != std::string_view::npos) return FromPassword(std::string());
    return detail::TAdminPasswordAccess::WithKdfCheck(std::string(stored), detail::SodiumKdfCheck);
  }
  std::string decoded = Base64Decode(stored);
  TAdminPassword result = FromPassword(decoded);
  sodium_memzero(decoded.data(), decoded.size());
  return result;
}

bool TAdminPassword::Matches(std::string_view password) const {
  if (password.empty()) return false;  // there is no empty administrator password
  switch (state_->kind) {
    case TAdminPasswordState::TKind::kNone:
      return false;
    case TAdminPasswordState::TKind::kPlain:
      return SameTag(Tag(password), state_->plain_tag);
    case TAdminPasswordState::TKind::kHash:
      return state_->MatchesHash(password);
  }
  return false;
}

std::string TAdminPassword::StoredForm() const {
  switch (state_->kind) {
    case TAdminPasswordState::TKind::kNone:
      return std::string();
    case TAdminPasswordState::TKind::kHash:
      return state_->hash;
    case TAdminPasswordState::TKind::kPlain:
      break;
  }
  std::lock_guard lock(state_->mutex);
  if (state_->stored.empty()) {
    const detail::TKdfCost cost = detail::KdfCost();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, state_->plain.data(), state_->plain.size(), cost.ops, cost.memory) ==
        0) {
      state_->stored = out;
    }
  }
  return state_->stored;
}

}  // namespace hearth

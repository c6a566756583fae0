#include "support/password_kdf.h"

#include <sodium.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/random.h"

namespace hearth {
namespace {

// Counts the KDF checks running in the process and lets at most
// kMaxConcurrentKdf run at once.
class TKdfGate {
 public:
  bool Enter(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    if (!free_.wait_for(lock, wait, [this] { return running_ < kMaxConcurrentKdf; })) return false;
    ++running_;
    return true;
  }
  void Leave() {
    {
      std::lock_guard lock(mutex_);
      --running_;
    }
    free_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  int running_ = 0;
};

// Never freed: a connection thread abandoned at a forced stop may still be in it.
TKdfGate& KdfGate() {
  static TKdfGate* gate = new TKdfGate;
  return *gate;
}

using TTag = std::array<unsigned char, crypto_generichash_BYTES>;

// Verdicts remembered per kind, the oldest dropped first.
constexpr size_t kRememberedVerdicts = 256;

// The remembered verdicts of stored hashes, each under the keyed hash of the
// stored hash and the password.
class TVerdictCache {
 public:
  TVerdictCache() { ok_ = sodium_init() >= 0 && RandomBytes(key_); }

  std::optional<TTag> TagOf(std::string_view hash, std::string_view password) const {
    if (!ok_) return std::nullopt;
    crypto_generichash_state state;
    crypto_generichash_init(&state, key_.data(), key_.size(), crypto_generichash_BYTES);
    const unsigned long long hash_size = hash.size();
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(&hash_size), sizeof hash_size);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(hash.data()), hash.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(password.data()), password.size());
    TTag tag;
    crypto_generichash_final(&state, tag.data(), tag.size());
    return tag;
  }

  std::optional<bool> Find(const TTag& tag) const {
    std::lock_guard hold(lock_);
    for (const TTag& t : matched_) {
      if (sodium_memcmp(t.data(), tag.data(), tag.size()) == 0) return true;
    }
    for (const TTag& t : refused_) {
      if (sodium_memcmp(t.data(), tag.data(), tag.size()) == 0) return false;
    }
    return std::nullopt;
  }

  void Remember(const TTag& tag, bool matched) {
    std::lock_guard hold(lock_);
    std::deque<TTag>& list = matched ? matched_ : refused_;
    list.push_back(tag);
    if (list.size() > kRememberedVerdicts) list.pop_front();
  }

 private:
  bool ok_ = false;
  std::array<unsigned char, crypto_generichash_KEYBYTES> key_{};
  mutable std::mutex lock_;
  std::deque<TTag> matched_;
  std::deque<TTag> refused_;
};

TVerdictCache& Verdicts() {
  static TVerdictCache* cache = new TVerdictCache;
  return *cache;
}

}  // namespace

TKdfTurn::TKdfTurn() : held_(KdfGate().Enter(std::chrono::milliseconds(kKdfWaitMs))) {}

TKdfTurn::~TKdfTurn() {
  if (held_) KdfGate().Leave();
}

bool StoredHashMatches(std::string_view hash, std::string_view password) {
  // A text with a NUL byte would be cut short on its way into libsodium.
  if (!IsStoredHash(hash) || hash.find('\0') != std::string_view::npos) return false;
  TVerdictCache& verdicts = Verdicts();
  const std::optional<TTag> tag = verdicts.TagOf(hash, password);
  if (tag) {
    if (const std::optional<bool> known = verdicts.Find(*tag)) return *known;
  }
  TKdfTurn turn;
  if (!turn.Held()) return false;  // too many checks running: refuse, remember nothing
  if (tag) {
    if (const std::optional<bool> known = verdicts.Find(*tag)) return *known;
  }
  const std::string text(hash);
  errno = 0;
  const bool matched = crypto_pwhash_str_verify(text.c_str(), password.data(), password.size()) == 0;
  // libsodium sets EINVAL only when the password was checked and differs; any
  // other failure (a hash it can't read, no memory) is no verdict to keep.
  if (tag && (matched || errno == EINVAL)) verdicts.Remember(*tag, matched);
  return matched;
}

std::string MakePasswordHash(std::string_view password) {
  if (sodium_init() < 0) return {};
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return {};
  }
  return out;
}

void WipeText(std::string& text) {
  sodium_memzero(text.data(), text.size());
  text.clear();
}

}  // namespace hearth

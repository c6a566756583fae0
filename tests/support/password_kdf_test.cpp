/*
 * Checks how stored password hashes are recognised, matched and made. IsStoredHash() goes by the
 * form of the text, StoredHashMatches() checks a password against it, and MakePasswordHash()
 * yields a text that both accept.
 */
#include "support/password_kdf.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

namespace hearth {
namespace {

// A hash at the smallest cost, so the tests stay quick under sanitizers.
std::string CheapHash(const std::string& password) {
  char out[crypto_pwhash_STRBYTES];
  // sodium_init() returns 1 when the library is already initialised, so any result from 0 up is a
  // success.
  EXPECT_EQ(sodium_init() >= 0, true);
  EXPECT_EQ(crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_MIN,
                              crypto_pwhash_MEMLIMIT_MIN),
            0);
  return out;
}

TEST(StoredHash, TellsAHashFromAPassword) {
  EXPECT_TRUE(IsStoredHash("$argon2id$v=19$m=8,t=1,p=1$x$y"));
  EXPECT_FALSE(IsStoredHash("$argon2i$v=19$m=8,t=1,p=1$x$y"));
  EXPECT_FALSE(IsStoredHash("secret"));
  EXPECT_FALSE(IsStoredHash(""));
}

TEST(StoredHash, MatchesOnlyItsPassword) {
  const std::string hash = CheapHash("right");
  for (int round = 0; round < 2; ++round) {  // the second round comes from the remembered verdicts
    EXPECT_TRUE(StoredHashMatches(hash, "right"));
    EXPECT_FALSE(StoredHashMatches(hash, "Right"));
    EXPECT_FALSE(StoredHashMatches(hash, ""));
    EXPECT_FALSE(StoredHashMatches(hash, hash));
  }
  EXPECT_FALSE(StoredHashMatches("$argon2id$garbage", "right"));
  // A C string would end before the added zero byte and match, so the whole length must count.
  EXPECT_FALSE(StoredHashMatches(hash + std::string(1, '\0'), "right"));
  EXPECT_FALSE(StoredHashMatches("right", "right"));
}

TEST(StoredHash, MakesAHashThatMatches) {
  const std::string hash = MakePasswordHash("made");
  ASSERT_TRUE(IsStoredHash(hash)) << hash;
  EXPECT_TRUE(StoredHashMatches(hash, "made"));
  // Each hash gets its own random salt, so one password gives different texts.
  EXPECT_NE(MakePasswordHash("made"), hash);
}

}  // namespace
}  // namespace hearth

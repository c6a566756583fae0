/*
 * Tests how an administrator password is drawn, read from its stored form, hashed and matched.
 * Most tests make a TAdminPassword, from plain text or stored text, and ask Matches about right
 * and wrong candidates, often after a round trip through StoredForm. The last two tests put a
 * function of their own in place of the KDF, to see which verdicts are remembered and how many
 * checks run at once. The fixture sets the KDF cost for the whole suite, and copies of a password
 * share one cache of verdicts, so neither is private to a single object.
 */
#include "tree/admin_password.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "tree/admin_password_detail.h"

namespace hearth {
namespace {

using detail::TAdminPasswordAccess;
using detail::TKdfVerdict;

// Runs the suite at the minimum KDF cost, since many tests hash repeatedly, and sets the
// interactive cost again afterwards. The cost is set through a global call, so it would otherwise
// carry over into other suites of the same program.
class AdminPasswordTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { detail::SetKdfCost(detail::MinimumKdfCost()); }
  static void TearDownTestSuite() { detail::SetKdfCost(detail::InteractiveKdfCost()); }
};

TEST_F(AdminPasswordTest, DefaultIsTwelveFreshCapitalLetters) {
  const TAdminPassword a, b;
  const std::string held = TAdminPasswordAccess::HeldPassword(a);
  ASSERT_EQ(held.size(), 12u);
  EXPECT_TRUE(std::all_of(held.begin(), held.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
  // Two independent draws of 12 letters from 26 agree about once in 9.5e16, so a match here means
  // that the draw is not fresh.
  EXPECT_NE(held, TAdminPasswordAccess::HeldPassword(b));
  EXPECT_TRUE(a.Matches(held));
  EXPECT_FALSE(b.Matches(held));
  std::string lower = held;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return static_cast<char>(c - 'A' + 'a'); });
  EXPECT_FALSE(a.Matches(lower));
}

// Stored text that is no hash is taken as base64, with or without its padding: secret! has 7
// bytes, which make 10 characters plus two equals signs. The stored text itself must not work as a
// password.
TEST_F(AdminPasswordTest, HandWrittenBase64IsDecoded) {
  struct Case {
    const char* stored;
    const char* password;
  };
  for (const Case& c :
       {Case{"c2VjcmV0", "secret"}, Case{"c2VjcmV0IQ==", "secret!"}, Case{"c2VjcmV0IQ", "secret!"},
        Case{"U2BbsvG9AWClm8OiOq==", "Secret Pass 2"}}) {
    SCOPED_TRACE(c.stored);
    const TAdminPassword p = TAdminPassword::FromStored(c.stored);
    EXPECT_TRUE(p.Matches(c.password));
    EXPECT_FALSE(p.Matches(c.stored));
    EXPECT_FALSE(p.Matches(std::string(c.password) + " "));
    EXPECT_FALSE(p.Matches(std::string(c.password).substr(1)));
  }
}

TEST_F(AdminPasswordTest, StoredHashComesBackAsTheSamePassword) {
  struct Case {
    TAdminPassword source;
    std::string password;
    // Written without padding, so that the search finds it whether or not padding follows. Empty
    // means no check, as searching for an empty string would always succeed.
    std::string base64;  // a form that must not appear in the file either
  };
  const TAdminPassword drawn;
  for (const Case& c :
       {Case{TAdminPassword::FromPassword("S3cret-pass"), "S3cret-pass", "UzNjcmV0LXBhc3M"},
        Case{TAdminPassword::FromStored("c2VjcmV0"), "secret", "c2VjcmV0"},
        Case{drawn, TAdminPasswordAccess::HeldPassword(drawn), ""}}) {
    SCOPED_TRACE(c.password);
    const std::string stored = c.source.StoredForm();
    // Searching backwards from position 0 can match only there, so this tests for a prefix.
    EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
    EXPECT_EQ(stored.find(c.password), std::string::npos);
    if (!c.base64.empty()) {
      EXPECT_EQ(stored.find(c.base64), std::string::npos);
    }
    EXPECT_EQ(c.source.StoredForm(), stored);  // hashed once, then kept

    const TAdminPassword loaded = TAdminPassword::FromStored(stored);
    EXPECT_TRUE(loaded.Matches(c.password));
    // Asked twice, so that an answer remembered from the first check is tested as well.
    EXPECT_TRUE(loaded.Matches(c.password));
    EXPECT_FALSE(loaded.Matches(c.password + "x"));
    EXPECT_FALSE(loaded.Matches(""));
    EXPECT_EQ(loaded.StoredForm(), stored);
    // A hash does not give its password back, so none is held after loading.
    EXPECT_TRUE(TAdminPasswordAccess::HeldPassword(loaded).empty());
  }
  // Salted: the same password never gives the same text twice.
  EXPECT_NE(TAdminPassword::FromPassword("same").StoredForm(),
            TAdminPassword::FromPassword("same").StoredForm());
}

TEST_F(AdminPasswordTest, CaseCountsUnderTheHash) {
  const TAdminPassword p =
      TAdminPassword::FromStored(TAdminPassword::FromPassword("MixedCase").StoredForm());
  EXPECT_TRUE(p.Matches("MixedCase"));
  EXPECT_FALSE(p.Matches("mixedcase"));
  EXPECT_FALSE(p.Matches("MIXEDCASE"));
  // Asked again after two mismatches, which must not have displaced or altered the earlier match.
  EXPECT_TRUE(p.Matches("MixedCase"));
}

// Unusable stored text has to lock everyone out, and above all must not let an empty password in.
TEST_F(AdminPasswordTest, NothingUsableMatchesNothing) {
  // An empty value, "=" (decodes to nothing), a hash libsodium can't read, a
  // hash with a NUL byte in it.
  for (const std::string& stored :
       {std::string(""), std::string("=="), std::string("$argon2id$garbage"),
        std::string("$argon2id$v=19\0$x", 17)}) {
    // The explicit length of 17 above keeps the bytes after the NUL, which would otherwise end the
    // string.
    const TAdminPassword p = TAdminPassword::FromStored(stored);
    EXPECT_FALSE(p.Matches(""));
    EXPECT_FALSE(p.Matches("garbage"));
    EXPECT_FALSE(p.Matches(stored));
  }
  // An empty password is treated as none: it matches nothing and is stored as empty text, not as a
  // hash.
  EXPECT_FALSE(TAdminPassword::FromPassword("").Matches(""));
  EXPECT_EQ(TAdminPassword::FromPassword("").StoredForm(), "");
}

TEST_F(AdminPasswordTest, ManyThreadsCheckOneVerifier) {
  const TAdminPassword p =
      TAdminPassword::FromStored(TAdminPassword::FromPassword("right").StoredForm());
  const TAdminPassword copy = p;  // copies share one cache
  std::atomic<int> wrong_results{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Odd threads use the original and even ones the copy, so both reach the shared cache at the
      // same time.
      const TAdminPassword& mine = t % 2 ? p : copy;
      for (int i = 0; i < 20; ++i) {
        if (!mine.Matches("right")) ++wrong_results;
        // Three wrong passwords per thread, for thread 3 wrong300 to wrong302, come round
        // repeatedly, mixing new checks with remembered ones. A refusal for want of a free turn
        // would make the right password count as wrong, so the test leans on the cheap KDF cost.
        if (mine.Matches("wrong" + std::to_string(t * 100 + i % 3))) ++wrong_results;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong_results.load(), 0);
}

// A stand-in for the KDF whose verdicts the test decides.
TEST_F(AdminPasswordTest, KdfVerdictsAreRememberedButErrorsAreNot) {
  struct Case {
    std::vector<TKdfVerdict> kdf_says;  // successive answers of the KDF
    std::vector<bool> expected;         // successive results of Matches
  };
  using V = TKdfVerdict;
  // Each second answer contradicts the first, so a repeated KDF call would show. In the last case
  // the error gives false but is not kept, the next call asks again and gets a match, and the
  // third result comes from memory. Asking beyond the script makes at() throw.
  for (const Case& c : {Case{{V::kMatch, V::kMismatch}, {true, true}},
                        Case{{V::kMismatch, V::kMatch}, {false, false}},
                        Case{{V::kError, V::kMatch, V::kMismatch}, {false, true, true}}}) {
    size_t next = 0;
    const TAdminPassword p = TAdminPasswordAccess::WithKdfCheck(
        "$test$", [&](const std::string&, std::string_view) { return c.kdf_says.at(next++); });
    for (size_t i = 0; i < c.expected.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(p.Matches("pw"), c.expected[i]);
    }
  }
}

// Holds KDF checks inside until released, and records how many were inside at once.
class TBlockingKdf {
 public:
  // Waiting gives up the mutex, so further checks can enter and be counted while earlier ones are
  // held.
  TKdfVerdict Check(std::string_view password) {
    std::unique_lock lock(mutex_);
    ++inside_;
    most_inside_ = std::max(most_inside_, inside_);
    changed_.notify_all();
    // Bounded, so that a gate that lets too many in fails the test instead of hanging it.
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
    --inside_;
    return password == "right" ? TKdfVerdict::kMatch : TKdfVerdict::kMismatch;
  }
  // Has no time limit, so at least n checks must be on their way in when this is called.
  void WaitUntilInside(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return inside_ >= n; });
  }
  // Not undone: later checks pass straight through.
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  int MostInside() {
    std::lock_guard lock(mutex_);
    return most_inside_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int inside_ = 0;
  int most_inside_ = 0;
  bool released_ = false;
};

TEST_F(AdminPasswordTest, AtMostTwoKdfChecksRunAndTheRestAreRefused) {
  TBlockingKdf kdf;
  const TAdminPassword p = TAdminPasswordAccess::WithKdfCheck(
      "$test$", [&](const std::string&, std::string_view pw) { return kdf.Check(pw); });
  std::vector<std::thread> floods;
  for (int t = 0; t < TAdminPassword::kMaxConcurrentKdf; ++t) {
    // Each thread uses a different password, so that no check can be answered from another's
    // verdict.
    floods.emplace_back([&, t] { EXPECT_FALSE(p.Matches("flood" + std::to_string(t))); });
  }
  // Without this wait the main thread could take one of the turns itself and be let in.
  kdf.WaitUntilInside(TAdminPassword::kMaxConcurrentKdf);
  // Both turns are taken: the right password is refused once its wait ends.
  EXPECT_FALSE(p.Matches("right"));
  // Must come before the joins, as the flooding threads are held inside the KDF until then.
  kdf.Release();
  for (auto& th : floods) th.join();
  // The refusal was no verdict: once turns are free the password is checked.
  EXPECT_TRUE(p.Matches("right"));
  // Equality shows both that the turns were really used together and that the refused call never
  // entered the KDF.
  EXPECT_EQ(kdf.MostInside(), TAdminPassword::kMaxConcurrentKdf);
}

}  // namespace
}  // namespace hearth

#include "platform/collator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace hearth {
namespace {

std::vector<std::string> Sorted(std::vector<std::string> names, const NameCollator& collator) {
  std::sort(names.begin(), names.end(), collator.Less());
  return names;
}

// Root collation under every spelling of the C locale, and the two locales
// the system meets most.
class NameOrder : public testing::TestWithParam<const char*> {};

TEST_P(NameOrder, IgnoresCaseFirstThenPutsCaseInOrder) {
  NameCollator collator(GetParam());
  // Byte order would put every capital first; case only breaks ties.
  EXPECT_EQ(Sorted({"b2", "B1", "a2", "A1", "readme", "README", "Readme"}, collator),
            (std::vector<std::string>{"A1", "a2", "B1", "b2", "readme", "Readme", "README"}));
  EXPECT_LT(collator.Compare("apple", "Banana"), 0);
  EXPECT_GT(collator.Compare("Banana", "apple"), 0);
  EXPECT_LT(collator.Compare("readme", "README"), 0);
  EXPECT_EQ(collator.Compare("Same", "Same"), 0);
}

TEST_P(NameOrder, AccentsCountBeforeCase) {
  NameCollator collator(GetParam());
  EXPECT_LT(collator.Compare("Resume", "résumé"), 0);
  EXPECT_LT(collator.Compare("resume", "Résumé"), 0);
  EXPECT_LT(collator.Compare("résumé", "RESUMES"), 0);
}

// Names whose order the listings pin: case, accents, width, kana and kanji,
// digits, blanks and punctuation, and bytes that are not UTF-8.
const std::vector<std::string>& PinnedNames() {
  static const std::vector<std::string> names = {
      "b2",     "B1",         "a2",        "A1",         "readme",     "README",     "Readme",
      "Resume", "résumé",     "RESUMES",   "resume",     "Résumé",     "あいう",     "かきく",
      "漢字",   "ｶ1",         "カ2",       "カ1",        "ｶ2",         "ベータ",     "あるふぁ",
      "表示",   "file10.txt", "file9.txt", "file 9.txt", "file_9.txt", "file-9.txt", "FILE9.TXT",
      "a\xff",  "b\xfe",      "a\xff\xfe", "a\xc3",      "\xe3\x81",   "a",          "A",
      "ab",     "a b",        "#1",        "(x)",        "~",          "Ω",          "ω",
      "ß",      "ss",         "SS",        "日本語.txt", "にほんご",   "ニホンゴ",   "ﾆﾎﾝｺﾞ"};
  return names;
}

TEST_P(NameOrder, SortKeysOrderAsCompare) {
  NameCollator collator(GetParam());
  const std::vector<std::string>& names = PinnedNames();
  std::vector<std::string> keys(names.size());
  for (size_t i = 0; i < names.size(); ++i)
    ASSERT_TRUE(collator.SortKey(names[i], keys[i])) << names[i];
  auto sign = [](int r) { return r < 0 ? -1 : r > 0 ? 1 : 0; };
  for (size_t i = 0; i < names.size(); ++i) {
    for (size_t j = 0; j < names.size(); ++j) {
      EXPECT_EQ(sign(keys[i].compare(keys[j])), sign(collator.Compare(names[i], names[j])))
          << names[i] << " / " << names[j];
    }
  }
}

// Besides those, locales that sort capitals first (Danish) and that contract
// letters (Czech "ch", Danish "aa").
class AsciiKeyOrder : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Locales, AsciiKeyOrder,
                         testing::Values("", "C.UTF-8", "en_US.UTF-8", "ja_JP.UTF-8", "da_DK.UTF-8",
                                         "cs_CZ.UTF-8", "de_DE.UTF-8"));

// Plain ASCII names of every kind of character, control bytes among them,
// made from a fixed seed: the ASCII keys must order them as Compare does.
std::vector<std::string> AsciiNames() {
  static constexpr std::string_view kCommon = "aAbBzZ09 -_.~!#$%&'()+,;=@[]^`{}\t";
  std::vector<std::string> names = {"",          "a",          "A",         "ab",     "aB",
                                    "Ab",        "a b",        "a\x01b",    "ab\x01", "\x7f",
                                    "file9.txt", "file10.txt", "FILE9.TXT", "a-b",    "a_b"};
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  for (int i = 0; i < 600; ++i) {
    std::string name;
    const size_t length = next() % 9;
    for (size_t k = 0; k < length; ++k) {
      // Mostly the characters of file names, now and then any ASCII byte.
      name += next() % 4 != 0 ? kCommon[next() % kCommon.size()] : static_cast<char>(next() % 0x80);
    }
    names.push_back(name);
  }
  return names;
}

TEST_P(AsciiKeyOrder, KeysOrderAsCompare) {
  NameCollator collator(GetParam());
  if (!collator.HasAsciiKeys()) GTEST_SKIP() << "no ASCII keys for " << GetParam();
  const std::vector<std::string> names = AsciiNames();
  std::vector<std::string> keys(names.size());
  for (size_t i = 0; i < names.size(); ++i) collator.AsciiSortKey(names[i], keys[i]);
  auto sign = [](int r) { return r < 0 ? -1 : r > 0 ? 1 : 0; };
  for (size_t i = 0; i < names.size(); ++i) {
    for (size_t j = i + 1; j < names.size(); ++j) {
      ASSERT_EQ(sign(keys[i].compare(keys[j])), sign(collator.Compare(names[i], names[j])))
          << testing::PrintToString(names[i]) << " / " << testing::PrintToString(names[j]);
    }
  }
}

TEST(NameCollator, TheRootCollationHasAsciiKeys) {
  EXPECT_TRUE(NameCollator("").HasAsciiKeys());
  EXPECT_TRUE(NameCollator("C.UTF-8").HasAsciiKeys());
}

TEST(NameCollator, NoAsciiKeysWhereLettersContract) {
  // Czech sorts "ch" as one letter after "h": no order character by character.
  EXPECT_FALSE(NameCollator("cs_CZ.UTF-8").HasAsciiKeys());
}

INSTANTIATE_TEST_SUITE_P(Locales, NameOrder,
                         testing::Values("", "C", "POSIX", "C.UTF-8", "en_US.UTF-8", "ja_JP.UTF-8",
                                         "xx_NOWHERE"));

TEST(NameCollator, SortsJapaneseNamesByReading) {
  NameCollator collator("ja_JP.UTF-8");
  // Kana in gojūon order, before kanji; half- and full-width kana differ only
  // by width, which ranks below the letters.
  EXPECT_LT(collator.Compare("あいう", "かきく"), 0);
  EXPECT_LT(collator.Compare("かきく", "漢字"), 0);
  EXPECT_LT(collator.Compare("ｶ1", "カ2"), 0);
  EXPECT_LT(collator.Compare("カ1", "ｶ2"), 0);
}

TEST(NameCollator, ComparesBytesThatAreNotUtf8WithoutFailing) {
  NameCollator collator("C");
  EXPECT_LT(collator.Compare("a\xff", "b"), 0);
  EXPECT_GT(collator.Compare("b\xfe", "a"), 0);
}

TEST(NameCollator, OneObjectPerThreadSortsTheSame) {
  const std::vector<std::string> names = {"Zeta", "alpha", "Beta", "ベータ", "あるふぁ", "ALPHA", "beta", "表示"};
  const std::vector<std::string> expected = Sorted(names, NameCollator("ja_JP.UTF-8"));
  std::vector<std::vector<std::string>> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&names, &result] {
      NameCollator collator("ja_JP.UTF-8");
      for (int i = 0; i < 50; ++i) result = Sorted(names, collator);
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
}

// Sets the three locale variables for one test and puts the old ones back.
class LocaleEnvironment {
 public:
  LocaleEnvironment(const char* lc_all, const char* lc_collate, const char* lang) {
    const char* values[] = {lc_all, lc_collate, lang};
    for (size_t i = 0; i < kVars.size(); ++i) {
      const char* old = std::getenv(kVars[i]);
      saved_[i] = old ? std::optional<std::string>(old) : std::nullopt;
      Set(kVars[i], values[i]);
    }
  }
  ~LocaleEnvironment() {
    for (size_t i = 0; i < kVars.size(); ++i) Set(kVars[i], saved_[i] ? saved_[i]->c_str() : nullptr);
  }

 private:
  static void Set(const char* name, const char* value) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  static constexpr std::array<const char*, 3> kVars = {"LC_ALL", "LC_COLLATE", "LANG"};
  std::array<std::optional<std::string>, 3> saved_;
};

TEST(CollationLocaleFromEnvironment, FollowsThePosixPrecedence) {
  struct Case {
    const char* lc_all;
    const char* lc_collate;
    const char* lang;
    std::string locale;
  };
  const std::vector<Case> cases = {
      {"ja_JP.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "ja_JP"},
      {nullptr, "de_DE@euro", "fr_FR.UTF-8", "de_DE"},
      {"", "", "fr_FR.UTF-8", "fr_FR"},  // empty counts as unset
      {nullptr, nullptr, "C.UTF-8", ""},
      {"POSIX", nullptr, "ja_JP.UTF-8", ""},
      {"C", nullptr, nullptr, ""},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    LocaleEnvironment env(c.lc_all, c.lc_collate, c.lang);
    EXPECT_EQ(CollationLocaleFromEnvironment(), c.locale)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_collate ? c.lc_collate : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace hearth

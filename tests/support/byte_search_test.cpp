#include "support/byte_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace hearth {
namespace {

constexpr size_t npos = std::string_view::npos;

// A haystack of `size` '.' with `needle` written at `at`.
std::string WithNeedleAt(size_t size, std::string_view needle, size_t at) {
  std::string haystack(size, '.');
  haystack.replace(at, needle.size(), needle);
  return haystack;
}

TEST(FindBytes, CasesAnswerAsStringViewFind) {
  const std::string delimiter = "\r\n--boundary";
  const struct {
    std::string haystack;
    std::string needle;
  } cases[] = {
      {"", ""},
      {"abc", ""},
      {"", "a"},
      {"ab", "abc"},
      {"abc", "abc"},
      {"abc", "c"},
      {"abc", "d"},
      {"xab", "ab"},
      {"ba", "ab"},
      {"aaab", "aab"},
      {"abababac", "ababac"},
      {"\x80\xff\xfe\x80", "\xff\xfe"},
      {std::string("a\0b\0c", 5), std::string("\0c", 2)},
      {WithNeedleAt(4096, delimiter, 0), delimiter},
      {WithNeedleAt(4096, delimiter, 4096 - delimiter.size()), delimiter},
      {WithNeedleAt(4096, "\xe3\x81\x82\x80", 4000), "\xe3\x81\x82\x80"},
      // Only the first and last bytes match: no candidate is a match.
      {WithNeedleAt(4096, "\r..........a", 700), "\r\n--.......a"},
      {std::string(4096, 'a'), std::string(300, 'a') + "b"},
      {std::string(4096, 'a') + "b", std::string(300, 'a') + "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindBytes(c.haystack, c.needle), std::string_view(c.haystack).find(c.needle))
        << "needle of " << c.needle.size() << " in " << c.haystack.size();
  }
}

TEST(FindBytes, MatchOnEitherSideOfEachBlockEdge) {
  // Every start from 0 to 300 in haystacks of several lengths, so matches
  // and their last bytes fall on both sides of each 16-, 32- and 128-byte edge
  // and in the bytes after the last whole step.
  for (const std::string needle : {"ab", "\r\n--x", "\r\n--0123456789abcdefghij0123456789_"}) {
    for (size_t size : {needle.size(), size_t{130}, size_t{300}, size_t{333}}) {
      for (size_t at = 0; at + needle.size() <= size; ++at) {
        const std::string haystack = WithNeedleAt(size, needle, at);
        ASSERT_EQ(FindBytes(haystack, needle), at) << needle.size() << " " << size;
      }
      EXPECT_EQ(FindBytes(std::string(size, '.'), needle), npos);
    }
  }
}

TEST(FindBytes, SmallAlphabetAgreesWithStringViewFind) {
  std::mt19937 random(20240607);
  for (int i = 0; i < 5000; ++i) {
    const size_t haystack_size = random() % 400;
    const size_t needle_size = 1 + random() % 6;
    const char alphabet = static_cast<char>(2 + random() % 2);  // 'a' and 'b', or 'a' to 'c'
    std::string haystack, needle;
    for (size_t k = 0; k < haystack_size; ++k)
      haystack += static_cast<char>('a' + random() % alphabet);
    for (size_t k = 0; k < needle_size; ++k) needle += static_cast<char>('a' + random() % alphabet);
    ASSERT_EQ(FindBytes(haystack, needle), std::string_view(haystack).find(needle))
        << "needle " << needle << " in " << haystack;
  }
}

TEST(FindBytes, NearMatchesEverywhereThenOneMatch) {
  // The delimiter of the longest boundary, and content where every fourth
  // offset starts with its first byte and has its last byte under the
  // needle's end: candidates everywhere, each compared in full, until the
  // search hands the rest over. Matches before, at and after that point are
  // found; the near-matches alone are none.
  const std::string needle = "\r\n--" + std::string(255, 'a');
  std::string near;
  while (near.size() < (1u << 20)) near += "\raaa";
  EXPECT_EQ(FindBytes(near, needle), npos);
  for (size_t at : {size_t{0}, size_t{1}, size_t{4}, size_t{700}, size_t{4099}, near.size() - 1}) {
    std::string haystack = near;
    haystack.insert(at, needle);
    EXPECT_EQ(FindBytes(haystack, needle), at) << at;
  }
  // Copies of the delimiter with one byte changed late, then the true one.
  std::string late = needle;
  late[needle.size() - 5] = 'b';
  std::string copies;
  while (copies.size() < (1u << 20)) copies += late;
  const size_t match = copies.size() + 3;
  copies += "xyz" + needle + "tail";
  EXPECT_EQ(FindBytes(copies, needle), match);
}

}  // namespace
}  // namespace hearth

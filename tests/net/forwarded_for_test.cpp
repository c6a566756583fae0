/*
 * Checks how the real client address is picked out of forwarded-for values when some of the hops
 * are trusted proxies. A text list is first parsed into address ranges, which then decide how far
 * the search goes from the right-hand end of the values. The result is absent, found with an
 * address, or malformed.
 */
#include "net/forwarded_for.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hearth {
namespace {

TEST(TrustedProxies, EntriesOfEitherFamilyBadOnesTrustNobody) {
  int bad = 0;
  const std::vector<TAddressRange> trusted =
      ParseTrustedProxies("127.0.0.1, 10.0.0.0/8  ::1,2001:db8::/32 , proxy.example, 10.0.0.0/40", &bad);
  EXPECT_EQ(trusted.size(), 4u);
  EXPECT_EQ(bad, 2);
  TIpAddress a;
  for (const char* yes : {"127.0.0.1", "10.9.8.7", "::1", "2001:db8:5::1"}) {
    ASSERT_TRUE(ParseIpAddress(yes, a));
    EXPECT_TRUE(IsTrusted(trusted, a)) << yes;
  }
  for (const char* no : {"127.0.0.2", "11.0.0.1", "::2", "2001:db9::1"}) {
    ASSERT_TRUE(ParseIpAddress(no, a));
    EXPECT_FALSE(IsTrusted(trusted, a)) << no;
  }
  EXPECT_TRUE(ParseTrustedProxies("").empty());
}

TEST(ForwardedFor, TheRightMostUntrustedEntryIsTheClient) {
  const std::vector<TAddressRange> trusted = ParseTrustedProxies("127.0.0.1 10.0.0.0/8 ::1");
  struct Case {
    std::vector<std::string> values;
    TForwardedKind kind;
    const char* client;
  };
  // An unreadable entry matters only if the search from the right reaches it. A trailing comma
  // leaves an empty right-most entry, so that value is malformed at the first step.
  const std::vector<Case> cases = {
      {{}, TForwardedKind::kAbsent, ""},
      {{"203.0.113.7"}, TForwardedKind::kFound, "203.0.113.7"},
      {{"198.51.100.1, 203.0.113.7"}, TForwardedKind::kFound, "203.0.113.7"},  // a forged left part
      {{"203.0.113.7, 10.1.1.1"}, TForwardedKind::kFound, "203.0.113.7"},     // an inner proxy
      {{"203.0.113.7", "10.1.1.1"}, TForwardedKind::kFound, "203.0.113.7"},   // two fields
      {{"10.2.2.2, 10.1.1.1"}, TForwardedKind::kFound, "10.2.2.2"},           // all trusted: left-most
      {{" 203.0.113.7:4711 "}, TForwardedKind::kFound, "203.0.113.7"},
      {{"2001:DB8::7"}, TForwardedKind::kFound, "2001:db8::7"},
      {{"[2001:db8::7]:4711"}, TForwardedKind::kFound, "2001:db8::7"},
      {{"::ffff:203.0.113.7"}, TForwardedKind::kFound, "203.0.113.7"},
      {{"unknown, 203.0.113.7"}, TForwardedKind::kFound, "203.0.113.7"},  // never reached
      {{"203.0.113.7, unknown"}, TForwardedKind::kMalformed, ""},
      {{""}, TForwardedKind::kMalformed, ""},
      {{"203.0.113.7,"}, TForwardedKind::kMalformed, ""},
      {{"999.1.1.1"}, TForwardedKind::kMalformed, ""},
      {{"[203.0.113.7]"}, TForwardedKind::kMalformed, ""},
      {{"203.0.113.7:x"}, TForwardedKind::kMalformed, ""},
  };
  for (const Case& c : cases) {
    const TForwardedClient found = ClientFromForwardedFor(c.values, trusted);
    // Taking values[0] of an empty vector would be undefined, so the case without fields gets a
    // label of its own.
    const std::string shown = c.values.empty() ? "(none)" : c.values[0];
    EXPECT_EQ(found.Kind, c.kind) << shown;
    if (c.kind == TForwardedKind::kFound) {
      EXPECT_EQ(AddressToText(found.Client), c.client) << shown;
    }
  }
}

}  // namespace
}  // namespace hearth

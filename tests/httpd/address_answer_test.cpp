#include "httpd/address_answer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace hearth {
namespace {

TEST(AddressAnswerTest, RequestByteForByte) {
  // The literals join into one string, so field order, the double blank before "[ja]" and the
  // closing empty line all count. The argument shows up only in the Host field.
  EXPECT_EQ(BuildAddressCheckRequest("hearth.invalid"),
            "GET /~wren/cgi4app/hearth/hearth.cgi?20070912%20%20Moonstone%203 HTTP/1.1\r\n"
            "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0) Opera 7.23  [ja]\r\n"
            "Host: hearth.invalid\r\n"
            "Accept: text/html, application/xml;q=0.9, application/xhtml+xml;q=0.9, image/png, "
            "image/jpeg, image/gif, image/x-xbitmap, */*;q=0.1\r\n"
            "Accept-Language: ja, en\r\n"
            "Accept-Charset: shift_jis, utf-8, utf-16, iso-8859-1;q=0.6, *;q=0.1\r\n"
            "Accept-Encoding: deflate, gzip, x-gzip, identity, *;q=0\r\n"
            "Cache-Control: no-cache\r\n"
            "Connection: Keep-Alive, TE\r\n"
            "TE: deflate, gzip, chunked, identity, trailers\r\n"
            "\r\n");
}

TEST(AddressAnswerTest, AnswerLineIsTheFirstWithASecondField) {
  struct Case {
    std::string body;
    std::optional<std::string> address;
  };
  // In the third case, an untrimmed line would have blanks as its first field and the address as
  // its second. A tab with nothing after it gives no second field, so the search moves on to the
  // next line or ends empty.
  const Case cases[] = {
      {"192.0.2.1\tx\r\n", "192.0.2.1"},
      {"no tab here\r\n192.0.2.1\tx\r\n", "192.0.2.1"},
      {"  \t192.0.2.1\tx  \r\n", "192.0.2.1"},  // bytes 0-32 trimmed first
      {"192.0.2.1\t\r\nhost.example\tok", "host.example"},
      {"<html>error</html>", std::nullopt},
      {"", std::nullopt},
      {"192.0.2.1\t", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<TCheckAnswer> answer = FindAnswerLine(c.body);
    // Stops the test on a mismatch, so the expected address is never dereferenced while empty.
    ASSERT_EQ(answer.has_value(), c.address.has_value()) << c.body;
    if (answer) {
      EXPECT_EQ(answer->Address, *c.address) << c.body;
    }
  }
}

TEST(AddressAnswerTest, OnlyHostNamesAndAddressesWithAnOptionalPort) {
  for (const char* good : {"192.0.2.1", "192.0.2.1:8080", "host.example", "a-b.example:1",
                           "localhost", "x1.example:65535"}) {
    EXPECT_TRUE(IsAcceptableServerAddress(good)) << good;
  }
  for (const char* bad :
       {"", "a b", "a\tb", "host\x01", "evil.example/path", "user@host", "host:", "host:0",
        "host:65536", "host:8x", "-host.example", "host..example", "999.1.1.1", "1.2.3",
        "\x83z\x83X\x83g", "javascript:alert(1)", "host.example:80:80", "<b>"}) {
    EXPECT_FALSE(IsAcceptableServerAddress(bad)) << bad;
  }
}

TEST(AddressAnswerTest, AnAddressEndingInColonAndDigitsHasItsOwnPort) {
  for (const char* with : {"example.org:8080", "192.0.2.1:1", "[::1]:81"})
    EXPECT_TRUE(HasOwnPort(with)) << with;
  for (const char* without : {"example.org", "192.0.2.1", "host:", "host:8x", "[::1]", ""})
    EXPECT_FALSE(HasOwnPort(without)) << without;
}

TEST(AddressAnswerTest, AnIPv6AnswerTakesItsStandardFormInBrackets) {
  struct Case {
    const char* answer;
    const char* stored;  // nullptr: refused
  };
  const Case cases[] = {
      {"2001:DB8:0::1", "[2001:db8::1]"},
      {"[2001:db8::1]", "[2001:db8::1]"},
      {"[2001:0db8::1]:8080", "[2001:db8::1]:8080"},
      {"::ffff:192.0.2.1", nullptr},  // no IPv6 address: written as IPv4
      {"[::1]x", nullptr},
      {"[::1]:0", nullptr},
      {"[::1", nullptr},
      {"2001:db8::g", nullptr},
      {"192.0.2.1", "192.0.2.1"},
      {"example.org:8080", "example.org:8080"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> stored = StandardServerAddress(c.answer);
    EXPECT_EQ(stored.has_value(), c.stored != nullptr) << c.answer;
    if (stored && c.stored != nullptr) {
      EXPECT_EQ(*stored, c.stored) << c.answer;
    }
  }
  EXPECT_FALSE(HasOwnPort("[2001:db8::1]"));
  EXPECT_TRUE(HasOwnPort("[2001:db8::1]:8080"));
}

}  // namespace
}  // namespace hearth

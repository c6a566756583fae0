/*
 * Checks writing and reading of HTTP dates, and the offset of the local time zone. Formatting has
 * one output form, while parsing accepts three: the fixed-length form, the older one with a
 * two-digit year, and the C asctime layout. Tables of good and bad text share one parameterized
 * test, in which an empty optional means that the text must be refused. The zone tests change the
 * process-wide TZ variable, so they go through a scope object that restores it.
 */
#include "http/http_date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace hearth {
namespace {

DateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return FromCivil(CivilTime{y, mo, d, h, mi, s}); }

struct FormatCase {
  DateTime time;
  std::string text;
};

class FormatHttpDateTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatHttpDateTest, Formats) { EXPECT_EQ(FormatHttpDate(GetParam().time), GetParam().text); }

// 0.0 is the start of the day count, 30 December 1899. In the last case 1e-9 of a day is about 86
// microseconds, so plain truncation would show second 36.
INSTANTIATE_TEST_SUITE_P(Cases, FormatHttpDateTest,
                         ::testing::Values(FormatCase{At(2007, 9, 12, 4, 5, 9), "Wed, 12 Sep 2007 04:05:09 GMT"},
                                           FormatCase{At(999, 1, 1), "Tue, 01 Jan 0999 00:00:00 GMT"},
                                           FormatCase{0.0, "Sat, 30 Dec 1899 00:00:00 GMT"},
                                           FormatCase{At(1970, 1, 1), "Thu, 01 Jan 1970 00:00:00 GMT"},
                                           FormatCase{At(2000, 2, 29, 23, 59, 59), "Tue, 29 Feb 2000 23:59:59 GMT"},
                                           // a value a hair below a whole second still shows that second
                                           FormatCase{At(1994, 11, 6, 8, 49, 37) - 1e-9, "Sun, 06 Nov 1994 08:49:37 GMT"}));

struct ParseCase {
  const char* name;
  std::string text;
  // No value means that the parser must refuse the text.
  std::optional<DateTime> expected;
};

class ParseHttpDateTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseHttpDateTest, Reads) {
  // The fixed year 2024 is the reference for two-digit years, so the results do not change with
  // the clock.
  std::optional<DateTime> got = ParseHttpDate(GetParam().text, 2024);
  // Stops the test on a mismatch, so that below a present result implies a present expected value
  // and both can be dereferenced.
  ASSERT_EQ(got.has_value(), GetParam().expected.has_value()) << GetParam().text;
  if (got) {
    // Compared as Unix seconds, because a time of day held as a fraction of a day need not be
    // exact to the last bit.
    EXPECT_EQ(DateTimeToUnix(*got), DateTimeToUnix(*GetParam().expected));
  }
}

const DateTime kSample = At(1994, 11, 6, 8, 49, 37);

// A two-digit year may lie at most 50 years after the reference year: with 2024, 74 becomes 2074,
// but 75 would be 51 years ahead and becomes 1975. Second 60 is accepted and read as 59. The
// weekday must be a known name but need not fit the date.
INSTANTIATE_TEST_SUITE_P(
    Good, ParseHttpDateTest,
    ::testing::Values(ParseCase{"ImfFixdate", "Sun, 06 Nov 1994 08:49:37 GMT", kSample},
                      ParseCase{"Rfc850", "Sunday, 06-Nov-94 08:49:37 GMT", kSample},
                      ParseCase{"Asctime", "Sun Nov  6 08:49:37 1994", kSample},
                      ParseCase{"AsctimeTwoDigitDay", "Wed Sep 12 04:05:09 2007", At(2007, 9, 12, 4, 5, 9)},
                      ParseCase{"BlanksAround", " \tSun, 06 Nov 1994 08:49:37 GMT \t", kSample},
                      ParseCase{"WeekdayNotChecked", "Mon, 06 Nov 1994 08:49:37 GMT", kSample},
                      ParseCase{"LeapDay", "Tue, 29 Feb 2000 00:00:00 GMT", At(2000, 2, 29)},
                      ParseCase{"LeapSecond", "Wed, 31 Dec 2008 23:59:60 GMT", At(2008, 12, 31, 23, 59, 59)},
                      ParseCase{"Rfc850NearFuture", "Monday, 01-Jan-74 00:00:00 GMT", At(2074, 1, 1)},
                      ParseCase{"Rfc850TooFarAhead", "Monday, 01-Jan-75 00:00:00 GMT", At(1975, 1, 1)},
                      ParseCase{"Rfc850ThisCentury", "Monday, 01-Jan-24 00:00:00 GMT", At(2024, 1, 1)}),
    [](const auto& info) { return info.param.name; });

// Matching is strict about case, widths and the end of the text. Second 61 fails although 60
// passes, and 1900 has no 29 February because it divides by 100 but not by 400. A one-digit day in
// the asctime layout needs a second blank to fill its column.
INSTANTIATE_TEST_SUITE_P(
    Bad, ParseHttpDateTest,
    ::testing::Values(ParseCase{"Empty", "", std::nullopt},
                      ParseCase{"OtherZone", "Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
                      ParseCase{"NoZone", "Sun, 06 Nov 1994 08:49:37", std::nullopt},
                      ParseCase{"OneDigitDay", "Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
                      ParseCase{"TwoDigitYearInFixdate", "Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},
                      ParseCase{"LowerCaseNames", "sun, 06 nov 1994 08:49:37 gmt", std::nullopt},
                      ParseCase{"UnknownWeekday", "Foo, 06 Nov 1994 08:49:37 GMT", std::nullopt},
                      ParseCase{"UnknownMonth", "Sun, 06 Noe 1994 08:49:37 GMT", std::nullopt},
                      ParseCase{"TrailingText", "Sun, 06 Nov 1994 08:49:37 GMT; length=12", std::nullopt},
                      ParseCase{"April31", "Sun, 31 Apr 1994 08:49:37 GMT", std::nullopt},
                      ParseCase{"Feb29CommonYear", "Thu, 29 Feb 1900 00:00:00 GMT", std::nullopt},
                      ParseCase{"Day0", "Sun, 00 Nov 1994 08:49:37 GMT", std::nullopt},
                      ParseCase{"Hour24", "Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
                      ParseCase{"Minute60", "Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
                      ParseCase{"Second61", "Sun, 06 Nov 1994 08:49:61 GMT", std::nullopt},
                      ParseCase{"Year0", "Sun, 06 Nov 0000 08:49:37 GMT", std::nullopt},
                      ParseCase{"Rfc850FourDigitYear", "Sunday, 06-Nov-1994 08:49:37 GMT", std::nullopt},
                      ParseCase{"Rfc850ShortWeekday", "Sun, 06-Nov-94 08:49:37 GMT", std::nullopt},
                      ParseCase{"AsctimeOneBlank", "Sun Nov 6 08:49:37 1994", std::nullopt},
                      ParseCase{"AsctimeWithZone", "Sun Nov  6 08:49:37 1994 GMT", std::nullopt},
                      ParseCase{"Number", "784111777", std::nullopt},
                      ParseCase{"Garbage", "\x95\x5C", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(HttpDate, FormattedDatesReadBack) {
  // 03:14:08 on 19 January 2038 is one second past the largest signed 32-bit Unix time. 1 March
  // 2100 comes after a 28-day February, since 2100 is no leap year.
  for (DateTime t : {At(2007, 9, 12, 4, 5, 9), At(1970, 1, 1), At(2038, 1, 19, 3, 14, 8), At(2100, 3, 1, 12)}) {
    std::optional<DateTime> back = ParseHttpDate(FormatHttpDate(t));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(DateTimeToUnix(*back), DateTimeToUnix(t));
  }
}

// Sets TZ for one test and puts the old value back.
class ZoneScope {
 public:
  explicit ZoneScope(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  // A variable that was not set is removed again instead of being left empty. tzset is needed here
  // too, or the C library could keep the test's zone for later tests.
  ~ZoneScope() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(LocalZoneOffset, FollowsTheZone) {
  {
    // POSIX zone strings count hours west of Greenwich, so "JST-9" lies nine hours east and gives
    // +9/24 of a day. The inner blocks restore TZ before the next zone is set.
    ZoneScope zone("JST-9");
    EXPECT_NEAR(LocalZoneOffset(), 9.0 / 24.0, 1e-9);
  }
  {
    ZoneScope zone("EST5");
    // "EST5" names no summer time, so the offset is the same all year. -5/24 has no exact binary
    // form, hence the tolerance.
    EXPECT_NEAR(LocalZoneOffset(), -5.0 / 24.0, 1e-9);
  }
  {
    ZoneScope zone("UTC0");
    EXPECT_EQ(LocalZoneOffset(), 0.0);
  }
}

}  // namespace
}  // namespace hearth

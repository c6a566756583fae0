#pragma once
// HTTP dates: the form the system writes ("Date", "Last-Modified") and a
// reader of the three forms HTTP allows (for the conditional requests of
// downloads), plus the local zone offset that turns local now into UTC.
#include <optional>
#include <string>
#include <string_view>

#include "platform/datetime.h"

namespace hearth {

// «Wed, 12 Sep 2007 04:05:09 GMT». No zone conversion: pass UTC.
std::string FormatHttpDate(DateTime utc);

// Reads an HTTP date in any of its three forms, blanks and TABs around it
// ignored:
//   IMF-fixdate  «Sun, 06 Nov 1994 08:49:37 GMT»
//   RFC 850      «Sunday, 06-Nov-94 08:49:37 GMT»
//   asctime      «Sun Nov  6 08:49:37 1994»
// Names are matched exactly (as HTTP says, case-sensitive); the weekday must
// be a weekday name but is not checked against the date. A second of 60 (a
// leap second) reads as 59. The result is UTC; nothing for any other text
// or for an impossible date (31 Apr, 29 Feb of a common year, 25:00).
std::optional<DateTime> ParseHttpDate(std::string_view text);
// The same with the year that decides the century of a two-digit RFC 850
// year: the one within 50 years of `current_year`, the past on a tie.
std::optional<DateTime> ParseHttpDate(std::string_view text, int current_year);

// Local time minus UTC now, as a fraction of a day (Japan gives 9/24).
DateTime LocalZoneOffset();

}  // namespace hearth

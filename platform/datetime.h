#pragma once
// Points in time as the rest of the system counts them: a day count since
// 1899-12-30 with the time of day as the fraction. File times are UTC; log
// lines and listings show local time.
#include <cstdint>

namespace hearth {

using DateTime = double;

inline constexpr double kSecondsPerDay = 86400.0;
// Days between 1899-12-30 and the Unix epoch 1970-01-01.
inline constexpr double kUnixEpochDays = 25569.0;

inline DateTime UnixToDateTime(int64_t seconds) {
  return kUnixEpochDays + static_cast<double>(seconds) / kSecondsPerDay;
}

// Rounds to the nearest whole second, so a round trip keeps the value.
int64_t DateTimeToUnix(DateTime t);

// Now, as UTC and as local wall-clock time.
DateTime NowUtc();
DateTime NowLocal();

// Offset of local time from UTC at the given UTC instant, in seconds east.
int32_t LocalZoneOffsetSeconds(int64_t unix_seconds);

// Broken-down fields of a DateTime (no time zone applied).
struct CivilTime {
  int year, month, day, hour, minute, second;
};
CivilTime ToCivil(DateTime t);
DateTime FromCivil(const CivilTime& c);

}  // namespace hearth

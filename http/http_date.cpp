#include "http/http_date.h"

#include <array>
#include <cstdio>

namespace hearth {

namespace {
constexpr std::array<std::string_view, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                           "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr int64_t kSecondsPerDayInt = 86400;
// 1970-01-01 was a Thursday.
constexpr int kUnixEpochWeekday = 4;
constexpr int kTwoDigitYearWindow = 50;

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `month` must be 1 to 12, since it indexes the table; IsPossible tests the month before it calls
// this.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// A cursor over the date text; every reader consumes on success only.
class DateReader {
 public:
  explicit DateReader(std::string_view s) : s_(s) {}
  bool AtEnd() const { return pos_ == s_.size(); }

  // substr shortens its count near the end of the text, so a rest shorter than `lit` compares
  // unequal instead of failing.
  bool Literal(std::string_view lit) {
    if (s_.substr(pos_, lit.size()) != lit) return false;
    pos_ += lit.size();
    return true;
  }
  // Exactly `n` decimal digits.
  bool Digits(int n, int& out) {
    // Tested before the loop so that no byte past the end is read.
    if (pos_ + static_cast<size_t>(n) > s_.size()) return false;
    int v = 0;
    for (int i = 0; i < n; ++i) {
      char c = s_[pos_ + static_cast<size_t>(i)];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    pos_ += static_cast<size_t>(n);
    out = v;
    return true;
  }
  // One of the names; its index in `out`.
  template <size_t N>
  bool Name(const std::array<std::string_view, N>& names, int& out) {
    // No name in a table is the start of another one, so the first match is the only possible one.
    for (size_t i = 0; i < N; ++i) {
      if (Literal(names[i])) {
        out = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }
  // hh:mm:ss
  bool TimeOfDay(CivilTime& t) {
    // Only the layout is checked here: «25:00:00» is read, and IsPossible turns it down later.
    return Digits(2, t.hour) && Literal(":") && Digits(2, t.minute) && Literal(":") && Digits(2, t.second);
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// «Sun, 06 Nov 1994 08:49:37 GMT»
bool ReadImfFixdate(std::string_view s, CivilTime& t) {
  DateReader r(s);
  int weekday = 0;
  int month = 0;
  // The chain stops at the first mismatch and may leave `t` partly filled. «Sunday, 06-Nov-94 ...»
  // matches "Sun" here, then fails on ", " against "day", which leaves it to ReadRfc850.
  if (!(r.Name(kDayNames, weekday) && r.Literal(", ") && r.Digits(2, t.day) && r.Literal(" ") &&
        r.Name(kMonthNames, month) && r.Literal(" ") && r.Digits(4, t.year) && r.Literal(" ") &&
        r.TimeOfDay(t) && r.Literal(" GMT") && r.AtEnd()))
    return false;
  t.month = month + 1;
  return true;
}

// «Sunday, 06-Nov-94 08:49:37 GMT»
bool ReadRfc850(std::string_view s, int current_year, CivilTime& t) {
  DateReader r(s);
  int weekday = 0;
  int month = 0;
  int yy = 0;
  if (!(r.Name(kLongDayNames, weekday) && r.Literal(", ") && r.Digits(2, t.day) && r.Literal("-") &&
        r.Name(kMonthNames, month) && r.Literal("-") && r.Digits(2, yy) && r.Literal(" ") && r.TimeOfDay(t) &&
        r.Literal(" GMT") && r.AtEnd()))
    return false;
  t.month = month + 1;
  // Start in the current century, then move by 100 years if that lies too far off. With 2024, 94
  // gives 2094, beyond 2074, so 1994; with 2080, 10 gives 2010, before 2030, so 2110.
  int year = current_year - current_year % 100 + yy;
  if (year > current_year + kTwoDigitYearWindow) year -= 100;
  else if (year <= current_year - kTwoDigitYearWindow) year += 100;
  t.year = year;
  return true;
}

// «Sun Nov  6 08:49:37 1994» (a one-digit day follows a second blank)
bool ReadAsctime(std::string_view s, CivilTime& t) {
  DateReader r(s);
  int weekday = 0;
  int month = 0;
  if (!(r.Name(kDayNames, weekday) && r.Literal(" ") && r.Name(kMonthNames, month) && r.Literal(" ")))
    return false;
  // The blank after the month is already consumed. Another one means a one-digit day, as in «Nov
  // 6»; otherwise two digits must follow, as in «Nov 16».
  if (!(r.Literal(" ") ? r.Digits(1, t.day) : r.Digits(2, t.day))) return false;
  if (!(r.Literal(" ") && r.TimeOfDay(t) && r.Literal(" ") && r.Digits(4, t.year) && r.AtEnd())) return false;
  t.month = month + 1;
  return true;
}

bool IsPossible(CivilTime& t) {
  if (t.year < 1 || t.month < 1 || t.month > 12) return false;
  if (t.day < 1 || t.day > DaysInMonth(t.year, t.month)) return false;
  // No lower bounds are needed: Digits accepts no sign, so these fields can't be negative.
  if (t.hour > 23 || t.minute > 59 || t.second > 60) return false;
  if (t.second == 60) t.second = 59;
  return true;
}
}  // namespace

std::string FormatHttpDate(DateTime utc) {
  CivilTime c = ToCivil(utc);
  int64_t secs = DateTimeToUnix(utc);
  int64_t days = secs >= 0 ? secs / kSecondsPerDayInt : -((-secs + kSecondsPerDayInt - 1) / kSecondsPerDayInt);
  int weekday = static_cast<int>(((days + kUnixEpochWeekday) % 7 + 7) % 7);
  char buf[96];
  (void)std::snprintf(buf, sizeof buf, "%s, %.2d %s %.4d %.2d:%.2d:%.2d GMT", kDayNames[static_cast<size_t>(weekday)].data(),
                c.day, kMonthNames[static_cast<size_t>(c.month - 1)].data(), c.year, c.hour, c.minute, c.second);
  return buf;
}

std::optional<DateTime> ParseHttpDate(std::string_view text, int current_year) {
  text = TrimBlanks(text);
  // Each reader fills every field when it succeeds.
  CivilTime t{};
  bool read = ReadImfFixdate(text, t) || ReadRfc850(text, current_year, t) || ReadAsctime(text, t);
  if (!read || !IsPossible(t)) return std::nullopt;
  return FromCivil(t);
}

std::optional<DateTime> ParseHttpDate(std::string_view text) {
  return ParseHttpDate(text, ToCivil(NowUtc()).year);
}

DateTime LocalZoneOffset() {
  return LocalZoneOffsetSeconds(DateTimeToUnix(NowUtc())) / kSecondsPerDay;
}

}  // namespace hearth

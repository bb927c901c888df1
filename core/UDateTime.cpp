#include "core/UDateTime.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace fennrow {

namespace {

constexpr int64_t kMsPerDay = 86'400'000;
constexpr int64_t kSecondsPerDay = 86'400;
// Day numbers (days since 1899-12-30) of the representable range and of the Unix epoch.
constexpr int64_t kMinDay = -693'593;  // 0001-01-01
constexpr int64_t kMaxDay = 2'958'465;  // 9999-12-31
constexpr int64_t kUnixEpochDay = 25'569;  // 1970-01-01

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (the era-based civil-day algorithm).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t mp = (m + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146'097 + doe - 719'468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719'468;
  const int64_t era = FloorDiv(z, 146'097);
  const int64_t doe = z - era * 146'097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146'096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

int64_t DayNumber(int year, int month, int day) { return DaysFromCivil(year, month, day) + kUnixEpochDay; }

// The day-count encoding: the whole part is the day, the fraction the time of day; for days before
// the epoch the fraction is subtracted so that it still reads as the time of day.
TDateTime FromDayAndMs(int64_t dayNumber, int64_t msOfDay) {
  const double fraction = static_cast<double>(msOfDay) / static_cast<double>(kMsPerDay);
  const double whole = static_cast<double>(dayNumber);
  return dayNumber >= 0 ? whole + fraction : whole - fraction;
}

// Splits a value into its day number and its time of day in milliseconds (rounded to the nearest
// millisecond, a rounding to midnight carrying into the next day). Values outside years 1 .. 9999
// are clamped to the range so that garbage never produces undefined conversions.
void ToDayAndMs(TDateTime value, int64_t& dayNumber, int64_t& msOfDay) {
  if (!std::isfinite(value)) value = 0;
  if (value > static_cast<double>(kMaxDay + 1)) value = static_cast<double>(kMaxDay + 1);
  if (value < static_cast<double>(kMinDay - 1)) value = static_cast<double>(kMinDay - 1);
  const double whole = std::trunc(value);
  dayNumber = static_cast<int64_t>(whole);
  const double fraction = std::fabs(value - whole);
  msOfDay = static_cast<int64_t>(std::llround(fraction * static_cast<double>(kMsPerDay)));
  if (msOfDay >= kMsPerDay) {
    msOfDay -= kMsPerDay;
    ++dayNumber;
  }
  if (dayNumber > kMaxDay) {
    dayNumber = kMaxDay;
    msOfDay = kMsPerDay - 1;
  } else if (dayNumber < kMinDay) {
    dayNumber = kMinDay;
    msOfDay = 0;
  }
}

// Milliseconds on one linear scale (day number * ms per day + time of day): the form in which
// steps and differences are plain integer arithmetic.
int64_t ToLinearMs(TDateTime value) {
  int64_t day = 0, ms = 0;
  ToDayAndMs(value, day, ms);
  return day * kMsPerDay + ms;
}

bool FromLinearMs(int64_t linear, TDateTime& result) {
  const int64_t day = FloorDiv(linear, kMsPerDay);
  if (day < kMinDay || day > kMaxDay) return false;
  result = FromDayAndMs(day, linear - day * kMsPerDay);
  return true;
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

bool TryEncodeDateTime(const TDateParts& parts, TDateTime& value) {
  if (!IsValidDate(parts.Year, parts.Month, parts.Day)) return false;
  if (parts.Hour < 0 || parts.Hour > 23 || parts.Minute < 0 || parts.Minute > 59 || parts.Second < 0 ||
      parts.Second > 59 || parts.Millisecond < 0 || parts.Millisecond > 999) {
    return false;
  }
  const int64_t ms = ((parts.Hour * 60LL + parts.Minute) * 60 + parts.Second) * 1000 + parts.Millisecond;
  value = FromDayAndMs(DayNumber(parts.Year, parts.Month, parts.Day), ms);
  return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  TDateTime value = 0;
  if (!TryEncodeDateTime({year, month, day, hour, minute, second, millisecond}, value)) {
    throw std::invalid_argument("invalid date or time");
  }
  return value;
}

TDateParts DecodeDateTime(TDateTime value) {
  int64_t day = 0, ms = 0;
  ToDayAndMs(value, day, ms);
  TDateParts p;
  CivilFromDays(day - kUnixEpochDay, p.Year, p.Month, p.Day);
  p.Millisecond = static_cast<int>(ms % 1000);
  const int64_t seconds = ms / 1000;
  p.Second = static_cast<int>(seconds % 60);
  p.Minute = static_cast<int>(seconds / 60 % 60);
  p.Hour = static_cast<int>(seconds / 3600);
  return p;
}

TDateTime DatePart(TDateTime value) {
  int64_t day = 0, ms = 0;
  ToDayAndMs(value, day, ms);
  return static_cast<double>(day);
}

TDateTime TimePart(TDateTime value) {
  int64_t day = 0, ms = 0;
  ToDayAndMs(value, day, ms);
  return static_cast<double>(ms) / static_cast<double>(kMsPerDay);
}

TDateTime CombineDateAndTime(TDateTime date, TDateTime time) {
  int64_t day = 0, ms = 0, ignoredDay = 0, timeMs = 0;
  ToDayAndMs(date, day, ms);
  ToDayAndMs(time, ignoredDay, timeMs);
  return FromDayAndMs(day, timeMs);
}

TDateTime WithoutMilliseconds(TDateTime value) {
  int64_t day = 0, ms = 0;
  ToDayAndMs(value, day, ms);
  return FromDayAndMs(day, ms - ms % 1000);
}

bool TryIncSeconds(TDateTime value, int64_t seconds, TDateTime& result) {
  // Beyond this the result leaves years 1 .. 9999 anyway; the bound keeps the product in range.
  constexpr int64_t kLimit = (kMaxDay - kMinDay + 2) * kSecondsPerDay;
  if (seconds > kLimit || seconds < -kLimit) return false;
  return FromLinearMs(ToLinearMs(value) + seconds * 1000, result);
}

bool TryIncDays(TDateTime value, int64_t days, TDateTime& result) {
  constexpr int64_t kLimit = kMaxDay - kMinDay + 2;
  if (days > kLimit || days < -kLimit) return false;
  return FromLinearMs(ToLinearMs(value) + days * kMsPerDay, result);
}

bool TryIncMonths(TDateTime value, int64_t months, TDateTime& result) {
  if (months > 12 * 10'000 || months < -12 * 10'000) return false;
  int64_t day = 0, ms = 0;
  ToDayAndMs(value, day, ms);
  int year = 0, month = 0, dom = 0;
  CivilFromDays(day - kUnixEpochDay, year, month, dom);
  const int64_t total = static_cast<int64_t>(year) * 12 + (month - 1) + months;
  const int64_t newYear = FloorDiv(total, 12);
  if (newYear < 1 || newYear > 9999) return false;
  const int newMonth = static_cast<int>(total - newYear * 12) + 1;
  const int lastDay = DaysInMonth(static_cast<int>(newYear), newMonth);
  result = FromDayAndMs(DayNumber(static_cast<int>(newYear), newMonth, dom < lastDay ? dom : lastDay), ms);
  return true;
}

bool TryIncYears(TDateTime value, int64_t years, TDateTime& result) {
  if (years > 10'000 || years < -10'000) return false;
  return TryIncMonths(value, years * 12, result);
}

double DateTimeOrderKey(TDateTime value) {
  // A negative value reads as its whole day (counted back, -0 being day 0) plus the time of day.
  if (!std::signbit(value)) return value;
  const double whole = std::trunc(value);
  return whole + std::fabs(value - whole);
}

int64_t SecondsBetween(TDateTime a, TDateTime b) {
  const double seconds = (DateTimeOrderKey(b) - DateTimeOrderKey(a)) * static_cast<double>(kSecondsPerDay);
  constexpr double kHalfMs = 0.0005;
  if (seconds >= 0) return static_cast<int64_t>(std::floor(seconds + kHalfMs));
  return -static_cast<int64_t>(std::floor(-seconds + kHalfMs));
}

TDateTime UnixSecondsToDateTime(int64_t unixSeconds) {
  const int64_t days = FloorDiv(unixSeconds, kSecondsPerDay);
  const int64_t day = kUnixEpochDay + days;
  if (day < kMinDay) return FromDayAndMs(kMinDay, 0);
  if (day > kMaxDay) return FromDayAndMs(kMaxDay, kMsPerDay - 1000);
  return FromDayAndMs(day, (unixSeconds - days * kSecondsPerDay) * 1000);
}

int64_t DateTimeToUnixSeconds(TDateTime value) {
  return FloorDiv(ToLinearMs(value) - kUnixEpochDay * kMsPerDay, 1000);
}

TDateTime LowDefaultTime() { return FromDayAndMs(DayNumber(1980, 1, 1), 0); }

std::string FormatLogDateTime(TDateTime value) {
  const TDateParts p = DecodeDateTime(value);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d %02d:%02d:%02d", p.Day, p.Month, p.Year, p.Hour, p.Minute,
                p.Second);
  return buffer;
}

std::string FormatIsoDateTime(TDateTime value) {
  const TDateParts p = DecodeDateTime(value);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                p.Second);
  return buffer;
}

bool ParseIsoDateTime(const std::string& text, TDateTime& value) {
  static constexpr char kPattern[] = "dddd-dd-dd dd:dd:dd";
  if (text.size() != sizeof kPattern - 1) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i]) return false;
  }
  auto number = [&](size_t pos, size_t len) {
    int n = 0;
    for (size_t i = pos; i < pos + len; ++i) n = n * 10 + (text[i] - '0');
    return n;
  };
  TDateParts parts{number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(14, 2), number(17, 2), 0};
  return TryEncodeDateTime(parts, value);
}

}  // namespace fennrow

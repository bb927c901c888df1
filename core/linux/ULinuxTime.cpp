// Local time with the system's zone database, and the user's LC_TIME formats.

#include <langinfo.h>
#include <time.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "core/UPlatform.h"

namespace fennrow::platform {

namespace {

// Follows a changed TZ, as the Windows calls follow the current zone, but reads the zone only when
// the TZ text changed since the last call: with TZ unset every tzset() checks /etc/localtime again,
// which would cost a file look-up per converted time.
void FollowZone() {
  static std::mutex lock;
  static bool known = false;
  static bool wasSet = false;
  static std::string lastValue;
  std::lock_guard<std::mutex> guard(lock);
  const char* value = std::getenv("TZ");
  const bool isSet = value != nullptr;
  if (known && isSet == wasSet && (!isSet || lastValue == value)) return;
  ::tzset();
  known = true;
  wasSet = isSet;
  lastValue = isSet ? value : "";
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

bool Valid(const TCivilTime& t) {
  return t.Month >= 1 && t.Month <= 12 && t.Day >= 1 && t.Day <= DaysIn(t.Year, t.Month) && t.Hour >= 0 &&
         t.Hour <= 23 && t.Minute >= 0 && t.Minute <= 59 && t.Second >= 0 && t.Second <= 59;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int64_t CivilAsUtc(const TCivilTime& t) {
  return DaysFromCivil(t.Year, t.Month, t.Day) * 86400 + t.Hour * 3600 + t.Minute * 60 + t.Second;
}

std::optional<tm> Local(int64_t seconds) {
  time_t tt = static_cast<time_t>(seconds);
  tm out{};
  if (!::localtime_r(&tt, &out)) return std::nullopt;
  return out;
}

std::optional<long> OffsetAt(int64_t seconds) {
  auto t = Local(seconds);
  if (!t) return std::nullopt;
  return t->tm_gmtoff;
}

tm ToTm(const TCivilTime& t) {
  tm out{};
  out.tm_year = t.Year - 1900;
  out.tm_mon = t.Month - 1;
  out.tm_mday = t.Day;
  out.tm_hour = t.Hour;
  out.tm_min = t.Minute;
  out.tm_sec = t.Second;
  out.tm_wday = static_cast<int>(((DaysFromCivil(t.Year, t.Month, t.Day) % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  out.tm_yday = static_cast<int>(DaysFromCivil(t.Year, t.Month, t.Day) - DaysFromCivil(t.Year, 1, 1));
  out.tm_isdst = -1;
  return out;
}

std::string Format(const char* format, const TCivilTime& t) {
  tm value = ToTm(t);
  std::array<char, 256> buffer{};
  size_t n = ::strftime(buffer.data(), buffer.size(), format, &value);
  return std::string(buffer.data(), n);
}

bool IsTwelveHourFormat(const char* format) {
  return std::strstr(format, "%I") || std::strstr(format, "%l") || std::strstr(format, "%r") ||
         std::strstr(format, "%p") || std::strstr(format, "%P");
}

}  // namespace

bool UtcToLocal(int64_t unixSeconds, TCivilTime& local) {
  FollowZone();
  auto t = Local(unixSeconds);
  if (!t) return false;
  local = TCivilTime{t->tm_year + 1900, t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec};
  return true;
}

bool LocalToUtc(const TCivilTime& local, int64_t& unixSeconds) {
  if (!Valid(local)) return false;
  FollowZone();
  const int64_t asUtc = CivilAsUtc(local);
  // The offsets in force around that civil time; a transition lies between them at most.
  std::optional<long> before = OffsetAt(asUtc - 2 * 86400);
  std::optional<long> after = OffsetAt(asUtc + 2 * 86400);
  std::optional<long> here = OffsetAt(asUtc);
  if (!before || !after || !here) return false;
  std::optional<int64_t> best;
  for (long offset : {*before, *here, *after}) {
    int64_t candidate = asUtc - offset;
    auto check = Local(candidate);
    if (!check) continue;
    if (check->tm_gmtoff != offset) continue;
    if (TCivilTime{check->tm_year + 1900, check->tm_mon + 1, check->tm_mday, check->tm_hour, check->tm_min,
                   check->tm_sec} != local) {
      continue;
    }
    // Two valid readings in an overlap: the earlier instant (daylight-saving time) wins.
    if (!best || candidate < *best) best = candidate;
  }
  if (!best) {
    // In a gap: read the time with the offset in force before it, which lands past the gap
    // (02:30 in a 02:00 -> 03:00 gap becomes 03:30 daylight-saving time).
    best = asUtc - *before;
  }
  unixSeconds = *best;
  return true;
}

std::string FormatLocaleShortDate(const TCivilTime& t) { return Format("%x", t); }

std::string FormatLocaleLongTime(const TCivilTime& t) {
  const char* timeFormat = ::nl_langinfo(T_FMT);
  if (!Is24HourClock() && !std::strstr(timeFormat, "%p") && !std::strstr(timeFormat, "%P") &&
      !std::strstr(timeFormat, "%r")) {
    return Format((std::string(timeFormat) + " %p").c_str(), t);
  }
  return Format("%X", t);
}

bool Is24HourClock() {
  const char* timeFormat = ::nl_langinfo(T_FMT);
  if (!timeFormat || !*timeFormat) return true;
  return !IsTwelveHourFormat(timeFormat);
}

std::string LocaleAmPmDesignator(const TCivilTime& t) {
  if (Is24HourClock()) return {};
  return ::nl_langinfo(t.Hour < 12 ? AM_STR : PM_STR);
}

}  // namespace fennrow::platform

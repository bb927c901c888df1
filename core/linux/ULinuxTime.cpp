// Local time with the system's zone database, and the user's LC_TIME formats.

#include <langinfo.h>
#include <time.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "core/UPlatform.h"

namespace fennrow::platform {

namespace {

// Follows TZ, as the Windows calls follow the current zone. With TZ set, tzset() runs on every
// call: glibc compares the text with the one it loaded last and returns at once when they agree,
// and otherwise replaces whatever zone anyone else loaded since. With TZ unset, tzset() would look
// up /etc/localtime again on every call, so the system zone is read only when this thread saw a
// different TZ last time. The generation names the TZ text this thread saw, so that its conversion
// caches hold the answers of one zone only.
// The pin in force (0: none); pins are numbered, so a thread tells a new one from the last it saw.
std::mutex g_PinMutex;
int g_Pins = 0;
uint64_t g_LastPin = 0;
std::atomic<uint64_t> g_Pin{0};

uint64_t FollowZone() {
  thread_local bool known = false;
  thread_local bool wasSet = false;
  thread_local std::string lastValue;
  thread_local uint64_t generation = 0;
  thread_local uint64_t checkedUnder = 0;
  const uint64_t pin = g_Pin.load(std::memory_order_relaxed);
  if (pin != 0 && known && checkedUnder == pin) return generation;
  checkedUnder = pin;
  const char* value = std::getenv("TZ");
  const bool isSet = value != nullptr;
  const bool changed = !known || isSet != wasSet || (isSet && lastValue != value);
  if (isSet || changed) ::tzset();
  if (changed) {
    ++generation;
    known = true;
    wasSet = isSet;
    lastValue = isSet ? value : "";
  }
  return generation;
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

namespace {

TCivilTime CivilOf(const tm& t) {
  return TCivilTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

TCivilTime CivilFromUtc(int64_t seconds) {
  int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  int64_t rest = seconds - days * 86400;
  // Days to civil date (proleptic Gregorian).
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int y = static_cast<int>(yoe + era * 400 + (m <= 2));
  return TCivilTime{y, m, d, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                    static_cast<int>(rest % 60)};
}

// The zone's offset through one hour of UTC. Offsets change only at the zone's transitions, and no
// zone has two of them within days of each other, so an hour whose first and last second share an
// offset has it throughout. An hour holding a transition, or a zone whose local time is not UTC
// plus the offset (leap seconds counted), is never cached.
struct THourOffset {
  uint64_t Generation = 0;
  int64_t Hour = 0;
  long Offset = 0;
  bool Seen = false;   // one time of the hour converted: a second one checks the hour
  bool Valid = false;  // the offset holds for the whole hour
};

bool LocalMatchesOffset(int64_t seconds, const tm& local) {
  return CivilOf(local) == CivilFromUtc(seconds + local.tm_gmtoff);
}

// Local seconds of a UTC time; the civil time as well when it had to be looked up.
bool LookUpLocal(uint64_t generation, int64_t unixSeconds, int64_t& localSeconds, TCivilTime* civil) {
  constexpr size_t kSlots = 16;
  thread_local std::array<THourOffset, kSlots> cache;
  const int64_t hour = unixSeconds >= 0 ? unixSeconds / 3600 : -((-unixSeconds + 3599) / 3600);
  THourOffset& slot = cache[static_cast<uint64_t>(hour) % kSlots];
  if (slot.Valid && slot.Generation == generation && slot.Hour == hour) {
    localSeconds = unixSeconds + slot.Offset;
    if (civil) *civil = CivilFromUtc(localSeconds);
    return true;
  }
  auto t = Local(unixSeconds);
  if (!t) return false;
  const TCivilTime local = CivilOf(*t);
  localSeconds = CivilAsUtc(local);
  if (civil) *civil = local;
  // Checking the hour costs two more look-ups: worth it only for an hour met more than once.
  if (!slot.Seen || slot.Generation != generation || slot.Hour != hour) {
    slot = THourOffset{generation, hour, t->tm_gmtoff, true, false};
    return true;
  }
  auto first = Local(hour * 3600);
  auto last = Local(hour * 3600 + 3599);
  if (first && last && first->tm_gmtoff == last->tm_gmtoff && t->tm_gmtoff == first->tm_gmtoff &&
      LocalMatchesOffset(hour * 3600, *first) && LocalMatchesOffset(hour * 3600 + 3599, *last) &&
      LocalMatchesOffset(unixSeconds, *t)) {
    slot = THourOffset{generation, hour, t->tm_gmtoff, true, true};
  }
  return true;
}

}  // namespace

TZonePin::TZonePin() {
  std::lock_guard<std::mutex> lock(g_PinMutex);
  if (g_Pins++ == 0) g_Pin.store(++g_LastPin, std::memory_order_relaxed);
}

TZonePin::~TZonePin() {
  std::lock_guard<std::mutex> lock(g_PinMutex);
  if (--g_Pins == 0) g_Pin.store(0, std::memory_order_relaxed);
}

bool UtcToLocal(int64_t unixSeconds, TCivilTime& local) {
  int64_t ignored = 0;
  return LookUpLocal(FollowZone(), unixSeconds, ignored, &local);
}

bool UtcToLocalSeconds(const int64_t* unixSeconds, int64_t* localSeconds, size_t count) {
  const uint64_t generation = FollowZone();
  bool ok = true;
  for (size_t i = 0; i < count; ++i) ok = LookUpLocal(generation, unixSeconds[i], localSeconds[i], nullptr) && ok;
  return ok;
}

namespace {

bool ZoneLocalToUtc(const TCivilTime& local, int64_t& unixSeconds) {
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

}  // namespace

// A run sets one value on many items: the last answer is kept.
bool LocalToUtc(const TCivilTime& local, int64_t& unixSeconds) {
  if (!Valid(local)) return false;
  const uint64_t generation = FollowZone();
  thread_local struct {
    uint64_t Generation = 0;
    TCivilTime Local;
    int64_t Utc = 0;
    bool Valid = false;
  } last;
  if (last.Valid && last.Generation == generation && last.Local == local) {
    unixSeconds = last.Utc;
    return true;
  }
  if (!ZoneLocalToUtc(local, unixSeconds)) return false;
  last.Generation = generation;
  last.Local = local;
  last.Utc = unixSeconds;
  last.Valid = true;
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

// The parts of the date-time helpers that need the operating system: the clock, the time-zone
// rules and the locale's date format. Kept apart so that the pure calendar code links alone.
#include <atomic>
#include <cstdio>

#include "core/UDateTime.h"

namespace fennrow {

namespace {

TDateTime FromCivil(const platform::TCivilTime& t, int millisecond = 0) {
  TDateTime value = 0;
  if (!TryEncodeDateTime({t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, millisecond}, value)) return 0;
  return value;
}

platform::TCivilTime ToCivil(TDateTime value) {
  const TDateParts p = DecodeDateTime(value);
  return platform::TCivilTime{p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second};
}

// Without zone data the UTC value is the best answer there is.
TDateTime LocalFromUtcSeconds(int64_t unixSeconds, int millisecond = 0) {
  platform::TCivilTime local;
  if (!platform::UtcToLocal(unixSeconds, local)) {
    return UnixSecondsToDateTime(unixSeconds);
  }
  return FromCivil(local, millisecond);
}

std::atomic<double>& StartTimeSlot() {
  static std::atomic<double> slot{NowWithoutMilliseconds()};
  return slot;
}
// Taken when the program loads, not when first asked.
[[maybe_unused]] const bool kStartTimeTaken = (StartTimeSlot().load(), true);

}  // namespace

TDateTime FileTimeToLocal(const TFileTime& utc) { return LocalFromUtcSeconds(utc.Seconds); }

bool LocalToFileTime(TDateTime local, TFileTime& utc) {
  int64_t seconds = 0;
  if (!platform::LocalToUtc(ToCivil(local), seconds)) return false;
  utc = TFileTime{seconds, 0};
  return true;
}

TDateTime Now() {
  const TFileTime now = platform::NowUtc();
  return LocalFromUtcSeconds(now.Seconds, static_cast<int>(now.Nanoseconds / 1'000'000));
}

TDateTime NowWithoutMilliseconds() { return LocalFromUtcSeconds(platform::NowUtc().Seconds); }

TDateTime StartTime() { return StartTimeSlot().load(); }

void RefreshStartTime() { StartTimeSlot().store(NowWithoutMilliseconds()); }

std::string FormatDisplayDateTime(TDateTime value) {
  const platform::TCivilTime t = ToCivil(value);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", t.Hour, t.Minute, t.Second);
  return platform::FormatLocaleShortDate(t) + " " + buffer;
}

}  // namespace fennrow

// The parts of the date-time helpers that need the operating system: the clock, the time-zone
// rules and the locale's date format. Kept apart so that the pure calendar code links alone.
#include <algorithm>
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

TDateTime FileTimeToLocal(const TFileTime& utc) {
  TDateTime local = 0;
  FileTimesToLocal(&utc, &local, 1);
  return local;
}

void FileTimesToLocal(const TFileTime* utc, TDateTime* local, size_t count) {
  // Years 1 to 9999 in local seconds; a time outside reads as 0, as an impossible civil date does.
  constexpr int64_t kFirst = -62'135'596'800;
  constexpr int64_t kLast = 253'402'300'799;
  constexpr size_t kBatch = 8;
  for (size_t start = 0; start < count; start += kBatch) {
    const size_t n = std::min(kBatch, count - start);
    int64_t seconds[kBatch], localSeconds[kBatch];
    for (size_t i = 0; i < n; ++i) seconds[i] = utc[start + i].Seconds;
    if (!platform::UtcToLocalSeconds(seconds, localSeconds, n)) {
      for (size_t i = 0; i < n; ++i) local[start + i] = LocalFromUtcSeconds(seconds[i]);
      continue;
    }
    for (size_t i = 0; i < n; ++i) {
      const int64_t s = localSeconds[i];
      local[start + i] = s < kFirst || s > kLast ? 0 : UnixSecondsToDateTime(s);
    }
  }
}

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

void TDisplayDateTimeFormatter::Format(TDateTime value, std::string& text) {
  const platform::TCivilTime t = ToCivil(value);
  const int32_t day = t.Year * 10000 + t.Month * 100 + t.Day;
  auto it = m_Days.find(day);
  if (it == m_Days.end()) {
    if (m_Days.size() >= (1u << 16)) m_Days.clear();  // dates over more than a century and a half
    it = m_Days.emplace(day, platform::FormatLocaleShortDate({t.Year, t.Month, t.Day, 0, 0, 0})).first;
  }
  const auto digit = [](int v) { return static_cast<char>('0' + v); };
  const char clock[9] = {' ',
                         digit(t.Hour / 10),   digit(t.Hour % 10),   ':',
                         digit(t.Minute / 10), digit(t.Minute % 10), ':',
                         digit(t.Second / 10), digit(t.Second % 10)};
  text.assign(it->second).append(clock, sizeof clock);
}

}  // namespace fennrow

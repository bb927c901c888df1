#pragma once
// Date-times as day counts: whole days since 1899-12-30, fraction = time of day. Before that date
// the whole part counts back and the fraction still adds the time of day (-1.25 is 1899-12-29 06:00).

#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/UPlatform.h"

namespace fennrow {

using TDateTime = double;

struct TDateParts {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
  friend bool operator==(const TDateParts&, const TDateParts&) = default;
};

[[nodiscard]] bool IsLeapYear(int year);
[[nodiscard]] int DaysInMonth(int year, int month);
[[nodiscard]] bool IsValidDate(int year, int month, int day);  // years 1 .. 9999

// False when a part is out of range (month 13, 31 April, hour 24, year 0 or 10000).
[[nodiscard]] bool TryEncodeDateTime(const TDateParts& parts, TDateTime& value);
// Throws std::invalid_argument on invalid parts.
[[nodiscard]] TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                                       int millisecond = 0);
// Rounds to the nearest millisecond.
[[nodiscard]] TDateParts DecodeDateTime(TDateTime value);

[[nodiscard]] TDateTime DatePart(TDateTime value);  // midnight of the value's day
[[nodiscard]] TDateTime TimePart(TDateTime value);  // time of day as a fraction, 0 <= t < 1
// The date of `date` with the time of day of `time`.
[[nodiscard]] TDateTime CombineDateAndTime(TDateTime date, TDateTime time);
[[nodiscard]] TDateTime WithoutMilliseconds(TDateTime value);

// Calendar steps. Month and year steps keep the day of month where it exists in the target month,
// else take that month's last day. False when the result leaves years 1 .. 9999.
[[nodiscard]] bool TryIncSeconds(TDateTime value, int64_t seconds, TDateTime& result);
[[nodiscard]] bool TryIncDays(TDateTime value, int64_t days, TDateTime& result);
[[nodiscard]] bool TryIncMonths(TDateTime value, int64_t months, TDateTime& result);
[[nodiscard]] bool TryIncYears(TDateTime value, int64_t years, TDateTime& result);

// The value's place on one chronological scale, in days. Raw day counts before 1899-12-30 do not
// order (the fraction adds the time of day to a day counted back), so every comparison of
// date-times goes through this key.
[[nodiscard]] double DateTimeOrderKey(TDateTime value);
[[nodiscard]] inline bool DateTimeLess(TDateTime a, TDateTime b) { return DateTimeOrderKey(a) < DateTimeOrderKey(b); }

// Whole seconds from a to b (b - a); a difference within half a millisecond of the next second
// counts as that second.
[[nodiscard]] int64_t SecondsBetween(TDateTime a, TDateTime b);

// Day count of a UTC file time (no zone), and back.
[[nodiscard]] TDateTime UnixSecondsToDateTime(int64_t unixSeconds);
[[nodiscard]] int64_t DateTimeToUnixSeconds(TDateTime value);  // whole seconds, rounded to the nearest ms first

// File time (UTC) -> local date-time with the zone rules in force on that date, milliseconds 0.
[[nodiscard]] TDateTime FileTimeToLocal(const TFileTime& utc);
// The same for `count` times at once.
void FileTimesToLocal(const TFileTime* utc, TDateTime* local, size_t count);
// Local date-time -> file time (UTC), whole seconds (nanoseconds 0). False outside the zone data.
[[nodiscard]] bool LocalToFileTime(TDateTime local, TFileTime& utc);

// The current local time, milliseconds kept / dropped.
[[nodiscard]] TDateTime Now();
[[nodiscard]] TDateTime NowWithoutMilliseconds();

// The process-wide start time: local time at start, milliseconds 0. Refreshed by a new drop.
[[nodiscard]] TDateTime StartTime();
void RefreshStartTime();
// 1980-01-01 00:00:00, the low default of ranges.
[[nodiscard]] TDateTime LowDefaultTime();

// "dd.mm.yyyy hh:nn:ss", the debug log's form.
[[nodiscard]] std::string FormatLogDateTime(TDateTime value);
// "yyyy-mm-dd hh:nn:ss" and its parser (the command-line runner's form); false on anything else.
[[nodiscard]] std::string FormatIsoDateTime(TDateTime value);
[[nodiscard]] bool ParseIsoDateTime(const std::string& text, TDateTime& value);

// The locale's short date, a blank and "hh:nn:ss" (report and display form).
[[nodiscard]] std::string FormatDisplayDateTime(TDateTime value);

// FormatDisplayDateTime for the many values of a run, with the locale's text of each day made
// once: formatting it costs several times the rest, and a run's items share few days. For as long
// as the locale stays (a run, a report); for one thread.
class TDisplayDateTimeFormatter {
 public:
  // Into `text`, whose room is kept for the next value.
  void Format(TDateTime value, std::string& text);

 private:
  std::unordered_map<int32_t, std::string> m_Days;  // the date text by year * 10000 + month * 100 + day
};

}  // namespace fennrow

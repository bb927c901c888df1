/*
 * Computes shifted dates for a profile, plus single attribute bits. An offset is screened for
 * size, applied unit by unit, clamped to the fixed date bounds and, if asked, checked against the
 * profile's limit window. The sequence goes through the same path with the window off. Overflow
 * yields a bound and a warning, not an error, so callers get a date either way.
 */
#include "item/UDateCompute.h"

#include <limits>

#include "core/UDebugLog.h"

namespace fennrow {

namespace {

constexpr const char* kOffsetContext = "CalculateProfileOffset";

bool OutsideInt32(int64_t v) {
  return v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max();
}

// The bound an overflowing offset runs into: the sign of the largest unit that moves.
TDateTime OverflowBound(int64_t days, int64_t months, int64_t years, int64_t hours, int64_t minutes,
                        int64_t seconds) {
  // Years are tried first, seconds last: months = -1 with days = 5 gives the lower bound.
  for (int64_t amount : {years, months, days, hours, minutes, seconds})
    if (amount != 0) return amount < 0 ? LowerDateBound() : UpperDateBound();
  return UpperDateBound();
}

// An unforced limit drops the whole offset and hands back the input, which is itself not checked
// against the window.
TDateTime ApplyLimit(const TDateTimeProfile& profile, TDateTime input, TDateTime result) {
  const TDateTime minimum = profile.LimitMinimum();
  const TDateTime maximum = profile.LimitMaximum();
  if (DateTimeLess(result, minimum)) return profile.LimitMinForce ? minimum : input;
  if (DateTimeLess(maximum, result)) return profile.LimitMaxForce ? maximum : input;
  return result;
}

}  // namespace

TDateTime LowerDateBound() {
  static const TDateTime value = EncodeDateTime(1601, 1, 1);
  return value;
}

TDateTime UpperDateBound() {
  static const TDateTime value = EncodeDateTime(9999, 12, 31, 23, 59, 59);
  return value;
}

TDateTime CalculateProfileOffset(const TDateTimeProfile& profile, TDateTime value, int64_t days,
                                 int64_t months, int64_t years, int64_t hours, int64_t minutes,
                                 int64_t seconds, bool applyLimit) {
  const bool limited = applyLimit && profile.Limit;
  // Amounts within 32 bits also keep the products below from overflowing: 2147483647 * 3600 is
  // about 7.7e12, well inside int64_t.
  if (OutsideInt32(days) || OutsideInt32(months) || OutsideInt32(years) || OutsideInt32(hours) ||
      OutsideInt32(minutes) || OutsideInt32(seconds)) {
    LogWarning("Date offset exceeds the supported integer range", kOffsetContext);
    const TDateTime bound = OverflowBound(days, months, years, hours, minutes, seconds);
    // The limit window still holds: a bound outside it is treated like any other result.
    return limited ? ApplyLimit(profile, value, bound) : bound;
  }

  TDateTime result = value;
  // Order matters: 30 April plus one day and one month is 1 May, then 1 June; months first would
  // give 31 May. The first failing step skips the rest, and the partial result is replaced below.
  const bool ok = TryIncSeconds(result, seconds, result) && TryIncSeconds(result, minutes * 60, result) &&
                  TryIncSeconds(result, hours * 3600, result) && TryIncDays(result, days, result) &&
                  TryIncMonths(result, months, result) && TryIncYears(result, years, result);
  if (!ok) {
    LogWarning("Date offset exceeds the supported date range", kOffsetContext);
    result = OverflowBound(days, months, years, hours, minutes, seconds);
  }

  if (DateTimeLess(result, LowerDateBound())) result = LowerDateBound();
  if (DateTimeLess(UpperDateBound(), result)) result = UpperDateBound();
  return limited ? ApplyLimit(profile, value, result) : result;
}

TDateTime SequenceValue(const TDateTimeProfile& profile, TDateTime start, int64_t n) {
  // Multiplying from the start avoids carrying state between items: n = 3 with SequenceDay = 2
  // adds 6 days, n = 0 adds nothing.
  return CalculateProfileOffset(profile, start, n * profile.SequenceDay, n * profile.SequenceMonth,
                                n * profile.SequenceYear, n * profile.SequenceHour,
                                n * profile.SequenceMinute, n * profile.SequenceSecond, false);
}

uint32_t SetAttribute(uint32_t bit, int32_t request, uint32_t attributes) {
  if (request == AttrClear) return attributes & ~bit;
  if (request == AttrSet) return attributes | bit;
  return attributes;
}

}  // namespace fennrow

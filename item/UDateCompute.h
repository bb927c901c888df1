#pragma once
// The pieces of the date computation that work without an item: offsets with bounds and limits,
// the running sequence, attribute requests, and the random draw.

#include <cstdint>
#include <string>

#include "core/UDateTime.h"
#include "profile/UProfile.h"

namespace fennrow {

class TItemData;

// 1601-01-01 00:00:00 and 9999-12-31 23:59:59, the range every computed value is kept in.
[[nodiscard]] TDateTime LowerDateBound();
[[nodiscard]] TDateTime UpperDateBound();

// value + seconds, minutes, hours, days, months, years (in that order), kept inside the bounds;
// with applyLimit and the profile's Limit on, the limit window and its force flags apply.
[[nodiscard]] TDateTime CalculateProfileOffset(const TDateTimeProfile& profile, TDateTime value, int64_t days,
                                               int64_t months, int64_t years, int64_t hours, int64_t minutes,
                                               int64_t seconds, bool applyLimit);

// The sequence start advanced by n times each step (n = the number of items processed before).
[[nodiscard]] TDateTime SequenceValue(const TDateTimeProfile& profile, TDateTime start, int64_t n);

// request 0 clears the bit, 1 sets it, anything else keeps it.
[[nodiscard]] uint32_t SetAttribute(uint32_t bit, int32_t request, uint32_t attributes);

// A uniformly drawn whole second in [lower, upper]. On an inverted range: without bound names the
// warning "<name> range is invalid: …"; with one or both the strict rejection of the item.
[[nodiscard]] bool TryDrawInRange(const std::string& itemPath, TDateTime& value, TDateTime lower,
                                  TDateTime upper, const std::string& name, const std::string& lowerName,
                                  const std::string& upperName);

// The warning "Strict randomization rejected for <path>: <message>".
void RejectRandomization(const std::string& itemPath, const std::string& message);

// Draws the random timestamps and checks the strict order; commits nothing on failure.
[[nodiscard]] bool Randomize(TItemData& item);

}  // namespace fennrow

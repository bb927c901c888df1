// Random timestamps: draws inside the configured window and, in strict mode, the order
// created <= modified <= accessed.

#include <algorithm>
#include <vector>

#include "item/URunContext.h"
#include "core/UDebugLog.h"
#include "core/URandom.h"
#include "i18n/UMessages.h"
#include "item/UDateCompute.h"
#include "item/UItemData.h"

namespace fennrow {

namespace {

std::string Fmt(TDateTime value) {
  return FormatLogDateTime(value);
}

constexpr const char* kTargetNames[3] = {"Created", "Modified", "Accessed"};

}  // namespace

void RejectRandomization(const std::string& itemPath, const std::string& message) {
  LogWarning("Strict randomization rejected for " + itemPath + ": " + message, "Reject");
}

bool TryDrawInRange(const std::string& itemPath, TDateTime& value, TDateTime lower, TDateTime upper,
                    const std::string& name, const std::string& lowerName, const std::string& upperName) {
  if (!DateTimeLess(upper, lower)) {
    const int64_t n = SecondsBetween(lower, upper);
    value = lower;
    if (n >= 1) {
      const auto offset = static_cast<int64_t>(RandomDraw(static_cast<uint64_t>(n) + 1));
      if (!TryIncSeconds(lower, offset, value)) value = lower;
    }
    return true;
  }
  if (lowerName.empty() && upperName.empty()) {
    LogWarning(name + " range is invalid: " + itemPath + ", lower=" + Fmt(lower) + ", upper=" + Fmt(upper),
               "TryDrawInRange");
    return false;
  }
  const std::string lowName = lowerName.empty() ? "the configured range minimum" : lowerName;
  const std::string highName = upperName.empty() ? "the configured range maximum" : upperName;
  RejectRandomization(itemPath,
                      FormatMessageText("%s is impossible: it must be no earlier than %s (%s) and no later than %s "
                           "(%s), and %s is later than %s",
                           {name, lowName, Fmt(lower), highName, Fmt(upper), lowName, highName}));
  return false;
}

namespace {

// The window of one time's draw. In strict mode a time that is not drawn narrows it, so that the
// order created <= modified <= accessed can hold; the names say who set each bound.
void StrictBounds(int target, const bool isRandom[3], const TDateTime values[3], TDateTime& lower,
                  TDateTime& upper, std::string& lowerName, std::string& upperName) {
  for (int j = 0; j < 3; ++j) {
    if (j == target || isRandom[j]) continue;
    if (j < target && DateTimeLess(lower, values[j])) {
      lower = values[j];
      lowerName = kTargetNames[j];
    } else if (j > target && DateTimeLess(values[j], upper)) {
      upper = values[j];
      upperName = kTargetNames[j];
    }
  }
}

// Strict mode hands the drawn times out in order: the earliest to the first drawn target.
void HandOutInOrder(const bool isRandom[3], TDateTime drawn[3]) {
  std::vector<TDateTime> sorted;
  for (int i = 0; i < 3; ++i)
    if (isRandom[i]) sorted.push_back(drawn[i]);
  std::sort(sorted.begin(), sorted.end(), DateTimeLess);
  size_t next = 0;
  for (int i = 0; i < 3; ++i)
    if (isRandom[i]) drawn[i] = sorted[next++];
}

// The drawn date-time through the mask onto the current value.
bool TryMask(const TDateTimeProfile& dt, const std::string& path, const std::string& name, TDateTime current,
             TDateTime drawn, TDateTime& combined) {
  if (dt.TryApplyProfileDateMask(current, drawn, true, true, combined)) return true;
  RejectRandomization(path,
                      FormatMessageText("%s (%s) combined with the drawn date (%s) is not a valid date after "
                                        "applying the configured mask",
                                        {name, Fmt(current), Fmt(drawn)}));
  return false;
}

// A masked value keeps parts of the current one, so it may have left the window.
bool IsInWindow(const std::string& path, const std::string& name, TDateTime value, TDateTime windowMin,
                TDateTime windowMax) {
  if (!DateTimeLess(value, windowMin) && !DateTimeLess(windowMax, value)) return true;
  RejectRandomization(path,
                      FormatMessageText("%s (%s) would fall outside the configured range [%s, %s] after "
                                        "applying the configured mask",
                                        {name, Fmt(value), Fmt(windowMin), Fmt(windowMax)}));
  return false;
}

bool KeepsStrictOrder(const std::string& path, const TDateTime values[3]) {
  for (int i = 0; i < 2; ++i) {
    if (DateTimeLess(values[i + 1], values[i])) {
      RejectRandomization(
          path, FormatMessageText("%s (%s) would exceed %s (%s)", {kTargetNames[i], Fmt(values[i]),
                                                                   kTargetNames[i + 1], Fmt(values[i + 1])}));
      return false;
    }
  }
  return true;
}

// Draws the random ones among the three times into `values`, each within its window, masked onto
// its current value.
bool RandomizeTimes(const TDateTimeProfile& dt, const std::string& path, const bool isRandom[3], bool strict,
                    TDateTime values[3]) {
  const TDateTime windowMin = dt.RandomMinimum();
  const TDateTime windowMax = dt.RandomMaximum();
  TDateTime drawn[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    if (!isRandom[i]) continue;
    TDateTime lower = windowMin, upper = windowMax;
    std::string lowerName, upperName;
    if (strict) StrictBounds(i, isRandom, values, lower, upper, lowerName, upperName);
    if (!TryDrawInRange(path, drawn[i], lower, upper, std::string(kTargetNames[i]) + " randomization",
                        lowerName, upperName))
      return false;
  }
  if (strict) HandOutInOrder(isRandom, drawn);
  // Every mask first, then every window: the first failure of either kind is the one logged.
  for (int i = 0; i < 3; ++i) {
    if (isRandom[i] && !TryMask(dt, path, kTargetNames[i], values[i], drawn[i], values[i])) return false;
  }
  for (int i = 0; i < 3; ++i) {
    if (isRandom[i] && !IsInWindow(path, kTargetNames[i], values[i], windowMin, windowMax)) return false;
  }
  return !strict || KeepsStrictOrder(path, values);
}

// A photo without a date takes the drawn one as it is.
bool RandomizePhoto(const TDateTimeProfile& dt, const std::string& path, bool hasPhotoDate,
                    TDateTime& photo) {
  const TDateTime windowMin = dt.RandomMinimum();
  const TDateTime windowMax = dt.RandomMaximum();
  TDateTime value = 0;
  if (!TryDrawInRange(path, value, windowMin, windowMax, "Photo randomization", "", "")) return false;
  if (!hasPhotoDate) {
    photo = value;
  } else if (!TryMask(dt, path, "Photo date", photo, value, photo)) {
    return false;
  }
  return IsInWindow(path, "Photo date", photo, windowMin, windowMax);
}

}  // namespace

bool Randomize(TItemData& item) {
  const TDateTimeProfile& dt = item.Context().Profile.DateTime;
  const std::string& path = item.Original.Path;
  const TTimestampProfile* targets[3] = {&dt.Created, &dt.Modified, &dt.Accessed};
  const int32_t random = Code(TTimestampMode::Random);

  bool isRandom[3];
  for (int i = 0; i < 3; ++i) isRandom[i] = dt.Enabled && targets[i]->UsesMode(random);
  const bool anyTime = isRandom[0] || isRandom[1] || isRandom[2];
  const bool photoRandom =
      dt.Enabled && dt.Photo.UsesMode(random) && item.IsPhoto && (item.HasPhotoDate || dt.PhotoAddExif);
  if (!anyTime && !photoRandom) return true;

  TDateTime values[3] = {item.Current.Created, item.Current.Modified, item.Current.Accessed};
  TDateTime photo = item.Current.Photo;
  if (!RandomizeTimes(dt, path, isRandom, dt.RandomStrict && anyTime, values)) return false;
  if (photoRandom && !RandomizePhoto(dt, path, item.HasPhotoDate, photo)) return false;

  if (isRandom[0]) item.Current.Created = values[0];
  if (isRandom[1]) item.Current.Modified = values[1];
  if (isRandom[2]) item.Current.Accessed = values[2];
  if (photoRandom) {
    item.Current.Photo = photo;
    item.PhotoChange = true;
  }
  return true;
}

}  // namespace fennrow

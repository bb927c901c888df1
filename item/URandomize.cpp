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

bool Randomize(TItemData& item) {
  const TDateTimeProfile& dt = item.Context().Profile.DateTime;
  const std::string& path = item.Original.Path;
  const TTimestampProfile* targets[3] = {&dt.Created, &dt.Modified, &dt.Accessed};
  const int32_t random = Code(TTimestampMode::Random);

  bool isRandom[3];
  for (int i = 0; i < 3; ++i) isRandom[i] = dt.Enabled && targets[i]->UsesMode(random);
  const bool photoRandom =
      dt.Enabled && dt.Photo.UsesMode(random) && item.IsPhoto && (item.HasPhotoDate || dt.PhotoAddExif);
  if (!isRandom[0] && !isRandom[1] && !isRandom[2] && !photoRandom) return true;
  const TDateTime windowMin = dt.RandomMinimum();
  const TDateTime windowMax = dt.RandomMaximum();
  const bool strict = dt.RandomStrict && (isRandom[0] || isRandom[1] || isRandom[2]);

  TDateTime values[3] = {item.Current.Created, item.Current.Modified, item.Current.Accessed};
  TDateTime photo = item.Current.Photo;
  TDateTime drawn[3] = {0, 0, 0};

  for (int i = 0; i < 3; ++i) {
    if (!isRandom[i]) continue;
    TDateTime lower = windowMin, upper = windowMax;
    std::string lowerName, upperName;
    if (strict) {
      for (int j = 0; j < 3; ++j) {
        if (j == i || isRandom[j]) continue;
        if (j < i && DateTimeLess(lower, values[j])) {
          lower = values[j];
          lowerName = kTargetNames[j];
        } else if (j > i && DateTimeLess(values[j], upper)) {
          upper = values[j];
          upperName = kTargetNames[j];
        }
      }
    }
    if (!TryDrawInRange(path, drawn[i], lower, upper, std::string(kTargetNames[i]) + " randomization",
                        lowerName, upperName))
      return false;
  }

  if (strict) {
    std::vector<TDateTime> sorted;
    for (int i = 0; i < 3; ++i)
      if (isRandom[i]) sorted.push_back(drawn[i]);
    std::sort(sorted.begin(), sorted.end(), DateTimeLess);
    size_t next = 0;
    for (int i = 0; i < 3; ++i)
      if (isRandom[i]) drawn[i] = sorted[next++];
  }

  for (int i = 0; i < 3; ++i) {
    if (!isRandom[i]) continue;
    TDateTime combined = 0;
    if (!dt.TryApplyProfileDateMask(values[i], drawn[i], true, true, combined)) {
      RejectRandomization(path,
                          FormatMessageText("%s (%s) combined with the drawn date (%s) is not a valid date after applying "
                               "the configured mask",
                               {kTargetNames[i], Fmt(values[i]), Fmt(drawn[i])}));
      return false;
    }
    values[i] = combined;
  }

  for (int i = 0; i < 3; ++i) {
    if (!isRandom[i]) continue;
    if (DateTimeLess(values[i], windowMin) || DateTimeLess(windowMax, values[i])) {
      RejectRandomization(path,
                          FormatMessageText("%s (%s) would fall outside the configured range [%s, %s] after applying the "
                               "configured mask",
                               {kTargetNames[i], Fmt(values[i]), Fmt(windowMin), Fmt(windowMax)}));
      return false;
    }
  }

  if (strict) {
    if (DateTimeLess(values[1], values[0])) {
      RejectRandomization(path,
                          FormatMessageText("Created (%s) would exceed Modified (%s)", {Fmt(values[0]), Fmt(values[1])}));
      return false;
    }
    if (DateTimeLess(values[2], values[1])) {
      RejectRandomization(path,
                          FormatMessageText("Modified (%s) would exceed Accessed (%s)", {Fmt(values[1]), Fmt(values[2])}));
      return false;
    }
  }

  if (photoRandom) {
    TDateTime value = 0;
    if (!TryDrawInRange(path, value, windowMin, windowMax, "Photo randomization", "", "")) return false;
    if (item.HasPhotoDate) {
      TDateTime combined = 0;
      if (!dt.TryApplyProfileDateMask(photo, value, true, true, combined)) {
        RejectRandomization(path, FormatMessageText("%s (%s) combined with the drawn date (%s) is not a valid date after "
                                       "applying the configured mask",
                                       {"Photo date", Fmt(photo), Fmt(value)}));
        return false;
      }
      photo = combined;
    } else {
      photo = value;
    }
    if (DateTimeLess(photo, windowMin) || DateTimeLess(windowMax, photo)) {
      RejectRandomization(path, FormatMessageText("Photo date (%s) would fall outside the configured range [%s, %s] after "
                                     "applying the configured mask",
                                     {Fmt(photo), Fmt(windowMin), Fmt(windowMax)}));
      return false;
    }
  }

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

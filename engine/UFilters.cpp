#include "engine/UFilters.h"

#include <memory>
#include <unordered_map>

#include "item/URunContext.h"
#include "core/UDebugLog.h"
#include "core/UPaths.h"
#include "engine/UNameMask.h"
#include "item/UDateCompute.h"
#include "item/UItemData.h"

namespace fennrow {

namespace {

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// A run tests every item against the same few lines: compile each mask once. A mask that does not
// parse is remembered with its error, which is raised again on every use.
struct TCachedMask {
  std::unique_ptr<TNameMask> Mask;
  std::string Error;
};

bool MaskMatches(const std::string& mask, const std::string& path) {
  constexpr size_t kMaxCached = 4096;
  thread_local std::unordered_map<std::string, TCachedMask> cache;
  auto it = cache.find(mask);
  if (it == cache.end()) {
    if (cache.size() >= kMaxCached) cache.clear();
    TCachedMask entry;
    try {
      entry.Mask = std::make_unique<TNameMask>(mask);
    } catch (const ENameMask& e) {
      entry.Error = e.what();
    }
    it = cache.emplace(mask, std::move(entry)).first;
  }
  if (!it->second.Mask) throw ENameMask(it->second.Error);
  return it->second.Mask->Matches(path);
}

// The folder itself and everything below it.
bool TreeMatches(std::string folder, const std::string& path) {
  folder = std::string(WithoutTrailingPathDelimiters(folder));
  if (MaskMatches(folder, path)) return true;
  if (folder.empty() || folder.back() != platform::PathDelimiter) folder += platform::PathDelimiter;
  return MaskMatches(folder + "*", path);
}

bool TriStateHolds(int32_t state, uint32_t attributes, uint32_t bit) {
  if (state == AttrSet) return (attributes & bit) != 0;
  if (state == AttrClear) return (attributes & bit) == 0;
  return true;
}

uint64_t UnitFactor(int32_t unit) {
  switch (static_cast<TSizeUnit>(unit)) {
    case TSizeUnit::KBytes:
      return 1024ULL;
    case TSizeUnit::MBytes:
      return 1024ULL * 1024;
    case TSizeUnit::GBytes:
      return 1024ULL * 1024 * 1024;
    case TSizeUnit::Bytes:
      break;
  }
  return 1;
}

uint64_t SizeBound(int32_t value, int32_t unit) {
  return value <= 0 ? 0 : static_cast<uint64_t>(value) * UnitFactor(unit);
}

}  // namespace

bool MatchNameFilterLine(const TItemData& item, const std::string& rawLine) {
  const std::string line = TrimBlanksAndControls(rawLine);
  if (line.empty() || line[0] == '#') return false;
  const std::string& path = item.Original.Path;
  try {
    if (StartsWith(line, "-D")) return !item.IsFile && MaskMatches(TrimBlanksAndControls(line.substr(2)), path);
    if (StartsWith(line, "-F")) return item.IsFile && MaskMatches(TrimBlanksAndControls(line.substr(2)), path);
    if (StartsWith(line, "-T")) return TreeMatches(TrimBlanksAndControls(line.substr(2)), path);
    return MaskMatches(line, path);
  } catch (const std::exception& e) {
    LogError("Invalid name filter pattern: " + line, &e, "MatchNameFilterLine");
    return false;
  }
}

bool PassesNameFilter(const TItemData& item) {
  const TNameFilterProfile& filter = item.Context().Profile.NameFilter;
  if (!filter.Enabled) return true;
  bool matched = false;
  for (const std::string& line : filter.Patterns) {
    if (MatchNameFilterLine(item, line)) {
      matched = true;
      break;
    }
  }
  return matched != filter.Include;
}

bool PassesDateFilter(const TItemData& item) {
  const TProcessProfile& p = item.Context().Profile;
  if (!p.FilterDT || !IsValidDateFilterCode(p.FilterDTList)) return true;
  const int32_t offset = p.FilterDTList - Code(TDateFilterCode::CreatedBetween);
  const TDateTime values[3] = {item.Original.Created, item.Original.Modified, item.Original.Accessed};
  const TDateTime value = values[offset / 3];
  const TDateTime lower = CombineDateAndTime(p.FilterDTDateMin, p.FilterDTTimeMin);
  const TDateTime upper = CombineDateAndTime(p.FilterDTDateMax, p.FilterDTTimeMax);
  switch (offset % 3) {
    case 0:
      return !DateTimeLess(value, lower) && !DateTimeLess(upper, value);
    case 1:
      return DateTimeLess(value, lower);
    default:
      return DateTimeLess(lower, value);
  }
}

bool PassesSizeFilter(const TItemData& item) {
  const TProcessProfile& p = item.Context().Profile;
  if (!p.FilterSize || !IsValidSizeFilterCode(p.FilterSizeList)) return true;
  const uint64_t size = item.IsFile ? item.Size : 0;
  const uint64_t minimum = SizeBound(p.FilterSizeMin, p.FilterUnitList);
  switch (static_cast<TSizeFilterCode>(p.FilterSizeList)) {
    case TSizeFilterCode::Between:
      return minimum <= size && size <= SizeBound(p.FilterSizeMax, p.FilterUnitList);
    case TSizeFilterCode::Smaller:
      return size < minimum;
    case TSizeFilterCode::Greater:
      return size > minimum;
  }
  return true;
}

bool PassesAttributeFilter(const TItemData& item) {
  const TProcessProfile& p = item.Context().Profile;
  if (!p.FilterAttribute) return true;
  const uint32_t a = item.Original.Attributes;
  return TriStateHolds(p.FilterReadOnly, a, attr::ReadOnly) &&
         TriStateHolds(p.FilterArchive, a, attr::Archive) && TriStateHolds(p.FilterHidden, a, attr::Hidden) &&
         TriStateHolds(p.FilterSystem, a, attr::System) &&
         TriStateHolds(p.FilterCompress, a, attr::Compressed) &&
         TriStateHolds(p.FilterIndex, a, attr::NotContentIndexed);
}

bool TItemData::MatchesFilters() const {
  return PassesNameFilter(*this) && PassesDateFilter(*this) && PassesSizeFilter(*this) &&
         PassesAttributeFilter(*this);
}

}  // namespace fennrow

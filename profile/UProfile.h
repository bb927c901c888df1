#pragma once
// The processing profile: everything one run is asked to do and which items it may touch.
// Field names are the names of their registry values; filter values (stored with a leading "!")
// carry the prefix Filter.

#include <cstdint>
#include <string>
#include <vector>

#include "core/UDateTime.h"

namespace fennrow {

// Attribute request and attribute-filter tri-state: the same three values.
inline constexpr int32_t AttrClear = 0;
inline constexpr int32_t AttrSet = 1;
inline constexpr int32_t AttrKeep = 2;

enum class TProcessTarget : uint8_t { ptAll = 0, ptFiles = 1, ptFolders = 2 };

// Advanced timestamp modes (the List of a TTimestampProfile).
enum class TTimestampMode : int32_t {
  NoChanges = 0,
  CreatedFromSystemTab = 1,
  ModifiedFromSystemTab = 2,
  AccessedFromSystemTab = 3,
  PhotoFromPhotoTab = 4,
  CreatedFromItem = 5,
  ModifiedFromItem = 6,
  AccessedFromItem = 7,
  PhotoFromJPEG = 8,
  Offset = 15,
  Random = 16,
  NewestFile = 17,
  OldestFile = 18,
  NewestFolder = 19,
  OldestFolder = 20,
  Sequence = 21,
  Now = 22,
};

// Rename codes (NameList).
enum class TNameCode : int32_t {
  NoChanges = 0,
  NameUpper = 30,
  ExtensionUpper = 31,
  NameAndExtensionUpper = 32,
  NameLower = 33,
  ExtensionLower = 34,
  NameAndExtensionLower = 35,
  NameCapitalize = 36,
  ExtensionCapitalize = 37,
  NameAndExtensionCapitalize = 38,
};

// Date filter codes (FilterDTList).
enum class TDateFilterCode : int32_t {
  CreatedBetween = 50,
  CreatedBefore = 51,
  CreatedAfter = 52,
  ModifiedBetween = 53,
  ModifiedBefore = 54,
  ModifiedAfter = 55,
  AccessedBetween = 56,
  AccessedBefore = 57,
  AccessedAfter = 58,
};

// Size filter codes (FilterSizeList) and units (FilterUnitList).
enum class TSizeFilterCode : int32_t { Between = 70, Smaller = 71, Greater = 72 };
enum class TSizeUnit : int32_t { Bytes = 80, KBytes = 81, MBytes = 82, GBytes = 83 };

[[nodiscard]] constexpr int32_t Code(TTimestampMode m) {
  return static_cast<int32_t>(m);
}
[[nodiscard]] constexpr int32_t Code(TNameCode m) {
  return static_cast<int32_t>(m);
}
[[nodiscard]] constexpr int32_t Code(TDateFilterCode m) {
  return static_cast<int32_t>(m);
}
[[nodiscard]] constexpr int32_t Code(TSizeFilterCode m) {
  return static_cast<int32_t>(m);
}
[[nodiscard]] constexpr int32_t Code(TSizeUnit m) {
  return static_cast<int32_t>(m);
}

// Whether a stored code is one of the allowed values (the settings reader keeps the default otherwise).
[[nodiscard]] bool IsValidTimestampMode(int32_t code);
[[nodiscard]] bool IsValidNameCode(int32_t code);  // 0 and 30 .. 38
[[nodiscard]] bool IsValidDateFilterCode(int32_t code);
[[nodiscard]] bool IsValidSizeFilterCode(int32_t code);
[[nodiscard]] bool IsValidSizeUnit(int32_t code);

// "Advanced/Offset", …; "Advanced/Unknown(<code>)" outside the table.
[[nodiscard]] std::string TimestampModeName(int32_t code);
// "ptAll", "ptFiles", "ptFolders".
[[nodiscard]] std::string ProcessTargetName(TProcessTarget target);

// The request for one timestamp.
class TTimestampProfile {
 public:
  // The photo target starts with Date and Time off, the others with both on.
  explicit TTimestampProfile(bool dateAndTime = true) { Clear(dateAndTime); }
  void Clear(bool dateAndTime);

  // Advanced: List is not 0; basic: Date or Time.
  [[nodiscard]] bool HasChange() const;
  [[nodiscard]] bool UsesMode(int32_t code) const { return Advanced && List == code; }

  bool Advanced = false;
  bool Date = true;
  bool Time = true;
  TDateTime Value = 0;
  int32_t List = 0;
};

class TDateTimeProfile {
 public:
  TDateTimeProfile();
  void Clear();

  // Enabled and Created, Modified or Accessed has a change.
  [[nodiscard]] bool HasSystemChange() const;
  // HasSystemChange, or Enabled and Photo has a change.
  [[nodiscard]] bool HasAnyChange() const;
  // Any of the four targets is Advanced with List == code (Enabled is not tested).
  [[nodiscard]] bool UsesMode(int32_t code) const;
  [[nodiscard]] bool UsesMode(TTimestampMode mode) const { return UsesMode(Code(mode)); }
  // Created, Modified or Accessed is Advanced with a newest/oldest code (17 .. 20).
  [[nodiscard]] bool UsesNewestOldest() const;

  // Replaces the date parts (when useDate) and time parts (when useTime) of base that the Mask flags
  // select by those of requested; milliseconds become 0. False when the result is no valid date.
  [[nodiscard]] bool TryApplyProfileDateMask(TDateTime base, TDateTime requested, bool useDate, bool useTime,
                                             TDateTime& result) const;
  // As above; an invalid result gives base with milliseconds 0.
  [[nodiscard]] TDateTime ApplyProfileDateMask(TDateTime base, TDateTime requested, bool useDate,
                                               bool useTime) const;
  [[nodiscard]] bool AllMaskFlags() const;

  // Date part of …DateMin with the time of day of …TimeMin, and the same for the maxima.
  [[nodiscard]] TDateTime LimitMinimum() const;
  [[nodiscard]] TDateTime LimitMaximum() const;
  [[nodiscard]] TDateTime RandomMinimum() const;
  [[nodiscard]] TDateTime RandomMaximum() const;

  bool Enabled = false;  // stored as "DateTime"
  TTimestampProfile Created;
  TTimestampProfile Modified;
  TTimestampProfile Accessed;
  TTimestampProfile Photo{false};
  bool PhotoAddExif = false;

  TDateTime SequenceValue = 0;
  int32_t SequenceDay = 0, SequenceMonth = 0, SequenceYear = 0;
  int32_t SequenceHour = 0, SequenceMinute = 0, SequenceSecond = 0;

  int32_t OffsetDay = 0, OffsetMonth = 0, OffsetYear = 0;
  int32_t OffsetHour = 0, OffsetMinute = 0, OffsetSecond = 0;

  bool Limit = false;
  TDateTime LimitDateMin = 0, LimitTimeMin = 0;
  TDateTime LimitDateMax = 0, LimitTimeMax = 0;
  bool LimitMinForce = false;
  bool LimitMaxForce = false;

  TDateTime RandomDateMin = 0, RandomTimeMin = 0;
  TDateTime RandomDateMax = 0, RandomTimeMax = 0;
  bool RandomStrict = true;  // created <= modified <= accessed

  bool MaskDay = true, MaskMonth = true, MaskYear = true;
  bool MaskHour = true, MaskMinute = true, MaskSecond = true;
};

class TNameFilterProfile {
 public:
  TNameFilterProfile() = default;
  void Clear();

  bool Enabled = false;  // "!Name"
  bool Include = true;   // "!NameInclude": true = include all items except the patterns
  bool Group = false;    // "!NameGroup"
  std::vector<std::string> Patterns;
};

class TProcessProfile {
 public:
  TProcessProfile();
  // The defaults, on an existing instance.
  void Clear();

  // FilterDT, FilterSize, FilterAttribute or the name filter is on.
  [[nodiscard]] bool HasAnyFilter() const;
  // False exactly when all attribute requests are 2 (Index only looked at when countIndex),
  // NameList is 0 and the date-time profile has no change.
  [[nodiscard]] bool HasAnyChange(bool countIndex) const;
  [[nodiscard]] bool ProcessFiles() const;
  [[nodiscard]] bool ProcessFolders() const;

  // The run-configuration lines of the debug log (nothing when the log is off).
  void LogRunConfiguration() const;

  int32_t ReadOnly = AttrKeep, Hidden = AttrKeep, Archive = AttrKeep;
  int32_t System = AttrKeep, Compress = AttrKeep, Index = AttrKeep;
  int32_t NameList = 0;
  bool SubDir = false;
  TProcessTarget ProcessTarget = TProcessTarget::ptAll;
  bool Simulation = false;
  TDateTimeProfile DateTime;

  bool FilterDT = false;      // "!DT"
  int32_t FilterDTList = 50;  // "!DTList"
  TDateTime FilterDTDateMin = 0, FilterDTTimeMin = 0;
  TDateTime FilterDTDateMax = 0, FilterDTTimeMax = 0;
  bool FilterSize = false;      // "!Size"
  int32_t FilterSizeList = 70;  // "!SizeList"
  int32_t FilterSizeMin = 0, FilterSizeMax = 0;
  int32_t FilterUnitList = 80;   // "!UnitList"
  bool FilterAttribute = false;  // "!Attribute"
  int32_t FilterReadOnly = AttrKeep, FilterHidden = AttrKeep, FilterArchive = AttrKeep;
  int32_t FilterSystem = AttrKeep, FilterCompress = AttrKeep, FilterIndex = AttrKeep;
  TNameFilterProfile NameFilter;

  bool DetailedLogging = true;
  bool ExportHeader = true;
  bool ExportAutoCreate = false;
  std::string ExportLocation;
  bool ShowExportConfirmation = true;
};

}  // namespace fennrow

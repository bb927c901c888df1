#include "profile/UProfile.h"

#include "core/UDebugLog.h"
#include "core/UPlatform.h"

namespace fennrow {

namespace {

char RequestChar(int32_t request, char letter) {
  if (request == AttrSet) return letter;
  if (request == AttrClear) return '-';
  return 'o';
}

void LogTarget(const char* name, const TTimestampProfile& target) {
  std::string line = name;
  if (!target.Advanced && !target.Date && !target.Time) {
    line += "=disabled";
  } else {
    line += '=';
    line += target.Advanced ? TimestampModeName(target.List) : std::string("Basic");
    line += " (date=" + BoolText(target.Date) + ", time=" + BoolText(target.Time) + ")";
  }
  LogInfo(line, "LogTimestampTarget");
}

std::string SixSteps(int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute, int32_t second) {
  return "day=" + std::to_string(day) + ", month=" + std::to_string(month) +
         ", year=" + std::to_string(year) + ", hour=" + std::to_string(hour) +
         ", minute=" + std::to_string(minute) + ", second=" + std::to_string(second);
}

}  // namespace

bool IsValidTimestampMode(int32_t code) {
  return (code >= 0 && code <= 8) || (code >= 15 && code <= 22);
}
bool IsValidNameCode(int32_t code) {
  return code == 0 || (code >= 30 && code <= 38);
}
bool IsValidDateFilterCode(int32_t code) {
  return code >= 50 && code <= 58;
}
bool IsValidSizeFilterCode(int32_t code) {
  return code >= 70 && code <= 72;
}
bool IsValidSizeUnit(int32_t code) {
  return code >= 80 && code <= 83;
}

std::string TimestampModeName(int32_t code) {
  switch (code) {
    case 0:
      return "Advanced/NoChanges";
    case 1:
      return "Advanced/CreatedFromSystemTab";
    case 2:
      return "Advanced/ModifiedFromSystemTab";
    case 3:
      return "Advanced/AccessedFromSystemTab";
    case 4:
      return "Advanced/PhotoFromPhotoTab";
    case 5:
      return "Advanced/CreatedFromItem";
    case 6:
      return "Advanced/ModifiedFromItem";
    case 7:
      return "Advanced/AccessedFromItem";
    case 8:
      return "Advanced/PhotoFromJPEG";
    case 15:
      return "Advanced/Offset";
    case 16:
      return "Advanced/Random";
    case 17:
    case 19:
      return "Advanced/Newest";
    case 18:
    case 20:
      return "Advanced/Oldest";
    case 21:
      return "Advanced/Sequence";
    case 22:
      return "Advanced/Now";
    default:
      return "Advanced/Unknown(" + std::to_string(code) + ")";
  }
}

std::string ProcessTargetName(TProcessTarget target) {
  switch (target) {
    case TProcessTarget::ptFiles:
      return "ptFiles";
    case TProcessTarget::ptFolders:
      return "ptFolders";
    case TProcessTarget::ptAll:
      break;
  }
  return "ptAll";
}

// ---- TTimestampProfile ----

void TTimestampProfile::Clear(bool dateAndTime) {
  Advanced = false;
  Date = dateAndTime;
  Time = dateAndTime;
  Value = StartTime();
  List = 0;
}

bool TTimestampProfile::HasChange() const {
  return Advanced ? List != 0 : (Date || Time);
}

// ---- TDateTimeProfile ----

TDateTimeProfile::TDateTimeProfile() {
  Clear();
}

void TDateTimeProfile::Clear() {
  const TDateTime start = StartTime();
  const TDateTime low = LowDefaultTime();
  Enabled = false;
  Created.Clear(true);
  Modified.Clear(true);
  Accessed.Clear(true);
  Photo.Clear(false);
  PhotoAddExif = false;
  SequenceValue = start;
  SequenceDay = SequenceMonth = SequenceYear = SequenceHour = SequenceMinute = SequenceSecond = 0;
  OffsetDay = OffsetMonth = OffsetYear = OffsetHour = OffsetMinute = OffsetSecond = 0;
  Limit = false;
  LimitDateMin = LimitTimeMin = low;
  LimitDateMax = LimitTimeMax = start;
  LimitMinForce = LimitMaxForce = false;
  RandomDateMin = RandomTimeMin = low;
  RandomDateMax = RandomTimeMax = start;
  RandomStrict = true;
  MaskDay = MaskMonth = MaskYear = MaskHour = MaskMinute = MaskSecond = true;
}

bool TDateTimeProfile::HasSystemChange() const {
  return Enabled && (Created.HasChange() || Modified.HasChange() || Accessed.HasChange());
}

bool TDateTimeProfile::HasAnyChange() const {
  return HasSystemChange() || (Enabled && Photo.HasChange());
}

bool TDateTimeProfile::UsesMode(int32_t code) const {
  return Created.UsesMode(code) || Modified.UsesMode(code) || Accessed.UsesMode(code) || Photo.UsesMode(code);
}

bool TDateTimeProfile::UsesNewestOldest() const {
  for (const TTimestampProfile* t : {&Created, &Modified, &Accessed})
    if (t->Advanced && t->List >= Code(TTimestampMode::NewestFile) &&
        t->List <= Code(TTimestampMode::OldestFolder))
      return true;
  return false;
}

bool TDateTimeProfile::TryApplyProfileDateMask(TDateTime base, TDateTime requested, bool useDate,
                                               bool useTime, TDateTime& result) const {
  // The two common cases, without taking the values apart: nothing taken over, or all of it.
  if (!useDate && !useTime) {
    result = WithoutMilliseconds(base);
    return true;
  }
  if (useDate && useTime && AllMaskFlags()) {
    result = WithoutMilliseconds(requested);
    return true;
  }
  TDateParts b = DecodeDateTime(base);
  const TDateParts r = DecodeDateTime(requested);
  if (useDate) {
    if (MaskDay) b.Day = r.Day;
    if (MaskMonth) b.Month = r.Month;
    if (MaskYear) b.Year = r.Year;
  }
  if (useTime) {
    if (MaskHour) b.Hour = r.Hour;
    if (MaskMinute) b.Minute = r.Minute;
    if (MaskSecond) b.Second = r.Second;
  }
  b.Millisecond = 0;
  return TryEncodeDateTime(b, result);
}

TDateTime TDateTimeProfile::ApplyProfileDateMask(TDateTime base, TDateTime requested, bool useDate,
                                                 bool useTime) const {
  TDateTime result = 0;
  if (TryApplyProfileDateMask(base, requested, useDate, useTime, result)) return result;
  return WithoutMilliseconds(base);
}

bool TDateTimeProfile::AllMaskFlags() const {
  return MaskDay && MaskMonth && MaskYear && MaskHour && MaskMinute && MaskSecond;
}

TDateTime TDateTimeProfile::LimitMinimum() const {
  return CombineDateAndTime(LimitDateMin, LimitTimeMin);
}
TDateTime TDateTimeProfile::LimitMaximum() const {
  return CombineDateAndTime(LimitDateMax, LimitTimeMax);
}
TDateTime TDateTimeProfile::RandomMinimum() const {
  return CombineDateAndTime(RandomDateMin, RandomTimeMin);
}
TDateTime TDateTimeProfile::RandomMaximum() const {
  return CombineDateAndTime(RandomDateMax, RandomTimeMax);
}

// ---- TNameFilterProfile ----

void TNameFilterProfile::Clear() {
  Enabled = false;
  Include = true;
  Group = false;
  Patterns.clear();
}

// ---- TProcessProfile ----

TProcessProfile::TProcessProfile() {
  Clear();
}

void TProcessProfile::Clear() {
  const TDateTime start = StartTime();
  ReadOnly = Hidden = Archive = System = Compress = Index = AttrKeep;
  NameList = 0;
  SubDir = false;
  ProcessTarget = TProcessTarget::ptAll;
  Simulation = false;
  DateTime.Clear();
  FilterDT = false;
  FilterDTList = Code(TDateFilterCode::CreatedBetween);
  FilterDTDateMin = FilterDTTimeMin = FilterDTDateMax = FilterDTTimeMax = start;
  FilterSize = false;
  FilterSizeList = Code(TSizeFilterCode::Between);
  FilterSizeMin = FilterSizeMax = 0;
  FilterUnitList = Code(TSizeUnit::Bytes);
  FilterAttribute = false;
  FilterReadOnly = FilterHidden = FilterArchive = FilterSystem = FilterCompress = FilterIndex = AttrKeep;
  NameFilter.Clear();
  DetailedLogging = true;
  ExportHeader = true;
  ExportAutoCreate = false;
  ExportLocation = platform::DesktopFolder();
  ShowExportConfirmation = true;
}

bool TProcessProfile::HasAnyFilter() const {
  return FilterDT || FilterSize || FilterAttribute || NameFilter.Enabled;
}

bool TProcessProfile::HasAnyChange(bool countIndex) const {
  const bool attributes = ReadOnly != AttrKeep || Hidden != AttrKeep || Archive != AttrKeep ||
                          System != AttrKeep || Compress != AttrKeep || (countIndex && Index != AttrKeep);
  return attributes || NameList != 0 || DateTime.HasAnyChange();
}

bool TProcessProfile::ProcessFiles() const {
  return ProcessTarget == TProcessTarget::ptAll || ProcessTarget == TProcessTarget::ptFiles;
}

bool TProcessProfile::ProcessFolders() const {
  return ProcessTarget == TProcessTarget::ptAll || ProcessTarget == TProcessTarget::ptFolders;
}

void TProcessProfile::LogRunConfiguration() const {
  if (!DebugLogEnabled()) return;
  const std::string ctx = "LogRunConfiguration";
  const std::string prefix = "Run configuration -- ";

  LogInfo(prefix + "process target=" + ProcessTargetName(ProcessTarget) +
              ", recurse subfolders=" + BoolText(SubDir) + ", simulation=" + BoolText(Simulation),
          ctx);

  std::string attrs;
  attrs += RequestChar(ReadOnly, 'R');
  attrs += RequestChar(Hidden, 'H');
  attrs += RequestChar(Archive, 'A');
  attrs += RequestChar(System, 'S');
  attrs += RequestChar(Compress, 'C');
  attrs += RequestChar(Index, 'I');
  LogInfo(prefix + "attributes: " + attrs + " (+ set, - clear, o no change)", ctx);

  if (!DateTime.Enabled) {
    LogInfo(prefix + "date/time changes disabled", ctx);
  } else {
    const TDateTimeProfile& dt = DateTime;
    LogTarget("created", dt.Created);
    LogTarget("modified", dt.Modified);
    LogTarget("accessed", dt.Accessed);
    LogTarget("photo", dt.Photo);

    LogInfo(
        prefix + "mask: day=" + BoolText(dt.MaskDay) + ", month=" + BoolText(dt.MaskMonth) +
            ", year=" + BoolText(dt.MaskYear) + ", hour=" + BoolText(dt.MaskHour) +
            ", minute=" + BoolText(dt.MaskMinute) + ", second=" + BoolText(dt.MaskSecond) +
            " (True = this part is overwritten by the requested value; " +
            "applies to every Advanced-mode target, since ApplyProfileDateMask ignores each target's own " +
            "Date/Time checkboxes)",
        ctx);

    if (dt.Limit)
      LogInfo(prefix + "limit: min=" + FormatLogDateTime(dt.LimitMinimum()) +
                  " (force=" + BoolText(dt.LimitMinForce) + "), max=" + FormatLogDateTime(dt.LimitMaximum()) +
                  " (force=" + BoolText(dt.LimitMaxForce) + ")",
              ctx);
    else
      LogInfo(prefix + "limit: Not used", ctx);

    if (dt.UsesMode(TTimestampMode::Offset))
      LogInfo(prefix + "offset: " +
                  SixSteps(dt.OffsetDay, dt.OffsetMonth, dt.OffsetYear, dt.OffsetHour, dt.OffsetMinute,
                           dt.OffsetSecond),
              ctx);
    else
      LogInfo(prefix + "offset: Not used", ctx);

    if (dt.UsesMode(TTimestampMode::Sequence))
      LogInfo(prefix + "sequence: start=" + FormatLogDateTime(dt.SequenceValue) + ", " +
                  SixSteps(dt.SequenceDay, dt.SequenceMonth, dt.SequenceYear, dt.SequenceHour,
                           dt.SequenceMinute, dt.SequenceSecond),
              ctx);
    else
      LogInfo(prefix + "sequence: Not used", ctx);

    if (dt.UsesMode(TTimestampMode::Random))
      LogInfo(prefix + "random: date min=" + FormatLogDateTime(dt.RandomDateMin) + ", date max=" +
                  FormatLogDateTime(dt.RandomDateMax) + ", time min=" + FormatLogDateTime(dt.RandomTimeMin) +
                  ", time max=" + FormatLogDateTime(dt.RandomTimeMax) +
                  ", strict=" + BoolText(dt.RandomStrict),
              ctx);
    else
      LogInfo(prefix + "random: Not used", ctx);
  }

  if (NameList != 0)
    LogInfo(prefix + "rename: mode index=" + std::to_string(NameList), ctx);
  else
    LogInfo(prefix + "rename: Not used", ctx);
}

}  // namespace fennrow

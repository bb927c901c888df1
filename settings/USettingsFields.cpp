#include "settings/USettingsFields.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "settings/UGlobalSettings.h"

namespace fennrow {

namespace {

constexpr TFieldKey P = TFieldKey::Properties;
constexpr TFieldKey S = TFieldKey::Settings;

TProfileField Bool(std::string_view name, TFieldKey key, bool& (*ref)(TProcessProfile&)) {
  TProfileField f{name, TFieldKind::Boolean, key};
  f.Bool = ref;
  return f;
}
TProfileField Int(std::string_view name, TFieldKind kind, int32_t& (*ref)(TProcessProfile&),
                  bool (*allowed)(int32_t) = nullptr) {
  TProfileField f{name, kind, P};
  f.Int = ref;
  f.IsAllowed = allowed;
  return f;
}
TProfileField Date(std::string_view name, TDateTime& (*ref)(TProcessProfile&)) {
  TProfileField f{name, TFieldKind::DateTime, P};
  f.Date = ref;
  return f;
}
TProfileField Target(std::string_view name, TProcessTarget target) {
  TProfileField f{name, TFieldKind::Target, P};
  f.TargetValue = target;
  return f;
}

#define FW_BOOL(name, key, expr) Bool(name, key, [](TProcessProfile& p) -> bool& { return expr; })
#define FW_INT(name, kind, expr, ...) \
  Int(name, kind, [](TProcessProfile& p) -> int32_t& { return expr; } __VA_OPT__(, ) __VA_ARGS__)
#define FW_DATE(name, expr) Date(name, [](TProcessProfile& p) -> TDateTime& { return expr; })
#define FW_TARGET(prefix, member)                                                                          \
  FW_BOOL(prefix "Date", P, p.DateTime.member.Date), FW_BOOL(prefix "Time", P, p.DateTime.member.Time),    \
      FW_DATE(prefix "Value", p.DateTime.member.Value),                                                    \
      FW_INT(prefix "List", TFieldKind::Code, p.DateTime.member.List, IsValidTimestampMode),              \
      FW_BOOL(prefix "Advanced", P, p.DateTime.member.Advanced)

std::vector<TProfileField> BuildProfileFields() {
  using K = TFieldKind;
  std::vector<TProfileField> fields = {
      FW_INT("ReadOnly", K::TriState, p.ReadOnly),
      FW_INT("Hidden", K::TriState, p.Hidden),
      FW_INT("Archive", K::TriState, p.Archive),
      FW_INT("System", K::TriState, p.System),
      FW_INT("Compress", K::TriState, p.Compress),
      FW_INT("Index", K::TriState, p.Index),
      FW_INT("NameList", K::Code, p.NameList, IsValidNameCode),
      FW_BOOL("DateTime", P, p.DateTime.Enabled),
      FW_BOOL("SubDir", P, p.SubDir),
      Target("ProcessAll", TProcessTarget::ptAll),
      Target("ProcessFile", TProcessTarget::ptFiles),
      Target("ProcessFolder", TProcessTarget::ptFolders),
      FW_TARGET("Created", Created),
      FW_TARGET("Modified", Modified),
      FW_TARGET("Accessed", Accessed),
      FW_TARGET("Photo", Photo),
      FW_BOOL("PhotoAddExif", P, p.DateTime.PhotoAddExif),
      FW_DATE("SequenceValue", p.DateTime.SequenceValue),
      FW_INT("SequenceDay", K::Integer, p.DateTime.SequenceDay),
      FW_INT("SequenceMonth", K::Integer, p.DateTime.SequenceMonth),
      FW_INT("SequenceYear", K::Integer, p.DateTime.SequenceYear),
      FW_INT("SequenceHour", K::Integer, p.DateTime.SequenceHour),
      FW_INT("SequenceMinute", K::Integer, p.DateTime.SequenceMinute),
      FW_INT("SequenceSecond", K::Integer, p.DateTime.SequenceSecond),
      FW_INT("OffsetDay", K::Integer, p.DateTime.OffsetDay),
      FW_INT("OffsetMonth", K::Integer, p.DateTime.OffsetMonth),
      FW_INT("OffsetYear", K::Integer, p.DateTime.OffsetYear),
      FW_INT("OffsetHour", K::Integer, p.DateTime.OffsetHour),
      FW_INT("OffsetMinute", K::Integer, p.DateTime.OffsetMinute),
      FW_INT("OffsetSecond", K::Integer, p.DateTime.OffsetSecond),
      FW_BOOL("Limit", P, p.DateTime.Limit),
      FW_DATE("LimitDateMin", p.DateTime.LimitDateMin),
      FW_DATE("LimitTimeMin", p.DateTime.LimitTimeMin),
      FW_DATE("LimitDateMax", p.DateTime.LimitDateMax),
      FW_DATE("LimitTimeMax", p.DateTime.LimitTimeMax),
      FW_BOOL("LimitMinForce", P, p.DateTime.LimitMinForce),
      FW_BOOL("LimitMaxForce", P, p.DateTime.LimitMaxForce),
      FW_DATE("RandomDateMin", p.DateTime.RandomDateMin),
      FW_DATE("RandomTimeMin", p.DateTime.RandomTimeMin),
      FW_DATE("RandomDateMax", p.DateTime.RandomDateMax),
      FW_DATE("RandomTimeMax", p.DateTime.RandomTimeMax),
      FW_BOOL("RandomStrict", P, p.DateTime.RandomStrict),
      FW_BOOL("MaskDay", P, p.DateTime.MaskDay),
      FW_BOOL("MaskMonth", P, p.DateTime.MaskMonth),
      FW_BOOL("MaskYear", P, p.DateTime.MaskYear),
      FW_BOOL("MaskHour", P, p.DateTime.MaskHour),
      FW_BOOL("MaskMinute", P, p.DateTime.MaskMinute),
      FW_BOOL("MaskSecond", P, p.DateTime.MaskSecond),
      FW_BOOL("!DT", P, p.FilterDT),
      FW_INT("!DTList", K::Code, p.FilterDTList, IsValidDateFilterCode),
      FW_DATE("!DTDateMin", p.FilterDTDateMin),
      FW_DATE("!DTTimeMin", p.FilterDTTimeMin),
      FW_DATE("!DTDateMax", p.FilterDTDateMax),
      FW_DATE("!DTTimeMax", p.FilterDTTimeMax),
      FW_BOOL("!Size", P, p.FilterSize),
      FW_INT("!SizeList", K::Code, p.FilterSizeList, IsValidSizeFilterCode),
      FW_INT("!SizeMin", K::NonNegative, p.FilterSizeMin),
      FW_INT("!SizeMax", K::NonNegative, p.FilterSizeMax),
      FW_INT("!UnitList", K::Code, p.FilterUnitList, IsValidSizeUnit),
      FW_BOOL("!Attribute", P, p.FilterAttribute),
      FW_INT("!ReadOnly", K::TriState, p.FilterReadOnly),
      FW_INT("!Hidden", K::TriState, p.FilterHidden),
      FW_INT("!Archive", K::TriState, p.FilterArchive),
      FW_INT("!System", K::TriState, p.FilterSystem),
      FW_INT("!Compress", K::TriState, p.FilterCompress),
      FW_INT("!Index", K::TriState, p.FilterIndex),
      FW_BOOL("!Name", P, p.NameFilter.Enabled),
      FW_BOOL("!NameInclude", P, p.NameFilter.Include),
      FW_BOOL("!NameGroup", P, p.NameFilter.Group),
      // The report options belong to the profile but are stored with the global settings.
      FW_BOOL("DetailedLogging", S, p.DetailedLogging),
      FW_BOOL("ExportHeader", S, p.ExportHeader),
      FW_BOOL("ExportAutoCreate", S, p.ExportAutoCreate),
      FW_BOOL("ShowExportConfirmation", S, p.ShowExportConfirmation),
  };
  TProfileField location{"ExportLocation", TFieldKind::Text, S};
  location.Str = [](TProcessProfile& p) -> std::string& { return p.ExportLocation; };
  fields.push_back(location);
  return fields;
}

#undef FW_BOOL
#undef FW_INT
#undef FW_DATE
#undef FW_TARGET

#define FW_GLOBAL(name) TGlobalSetting{#name, [](TGlobalSettings& c) -> bool& { return c.name; }, nullptr}

std::vector<TGlobalSetting> BuildGlobalSettings() {
  return {
      FW_GLOBAL(AlwaysOnTop),        FW_GLOBAL(SaveOnExit),         FW_GLOBAL(ShowContextIcon),
      FW_GLOBAL(ShowContextDefault), FW_GLOBAL(ShowContextCurrent), FW_GLOBAL(ShowContextSaved),
      FW_GLOBAL(ShowConfirmation),   FW_GLOBAL(ShowAlwaysReport),
      TGlobalSetting{"WindowPosition", nullptr, [](TGlobalSettings& c) -> std::string& { return c.WindowPosition; }},
      FW_GLOBAL(JournalEnabled),
      TGlobalSetting{"JournalRunsKept", nullptr, nullptr,
                     [](TGlobalSettings& c) -> int32_t& { return c.JournalRunsKept; }},
  };
}

#undef FW_GLOBAL

bool ParseInt32(std::string_view text, int32_t& value) {
  if (text.empty()) return false;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (*begin == '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  return ec == std::errc() && ptr == end;
}

std::string AllowedCodes(const TProfileField& field) {
  std::string list;
  for (int32_t code = 0; code <= 100; ++code) {
    if (!field.IsAllowed(code)) continue;
    if (!list.empty()) list += ", ";
    list += std::to_string(code);
  }
  return list;
}

// A day count that some date can have (years 1 … 9999).
bool IsUsableDateTime(double value) {
  return std::isfinite(value) && value > -693594.0 && value < 2958466.0;
}

}  // namespace

const std::vector<TProfileField>& ProfileFields() {
  static const std::vector<TProfileField> fields = BuildProfileFields();
  return fields;
}

const std::vector<TGlobalSetting>& GlobalSettings() {
  static const std::vector<TGlobalSetting> settings = BuildGlobalSettings();
  return settings;
}

const TProfileField* FindProfileField(std::string_view name) {
  for (const TProfileField& field : ProfileFields()) {
    if (field.Name == name) return &field;
  }
  return nullptr;
}

int32_t MigratedCode(const TProfileField& field, int32_t code) {
  if (field.Name != "NameList") return code;
  switch (code) {
    case 39: return Code(TNameCode::NameAndExtensionUpper);
    case 40: return Code(TNameCode::NameAndExtensionLower);
    case 41: return Code(TNameCode::NameAndExtensionCapitalize);
    default: return code;
  }
}

bool IsAllowedInteger(const TProfileField& field, int32_t value) {
  switch (field.Kind) {
    case TFieldKind::TriState: return value >= 0 && value <= 2;
    case TFieldKind::Code: return field.IsAllowed(value);
    case TFieldKind::NonNegative: return value >= 0;
    case TFieldKind::Integer: return true;
    default: return false;
  }
}

TRegValue FieldRegistryValue(const TProfileField& field, const TProcessProfile& constProfile) {
  // The accessors hand out references; reading through them changes nothing.
  auto& profile = const_cast<TProcessProfile&>(constProfile);
  switch (field.Kind) {
    case TFieldKind::Boolean: return {TRegValueKind::DWord, field.Bool(profile) ? 1u : 0u, {}};
    case TFieldKind::Target: return {TRegValueKind::DWord, profile.ProcessTarget == field.TargetValue ? 1u : 0u, {}};
    case TFieldKind::TriState:
    case TFieldKind::Code:
    case TFieldKind::Integer:
    case TFieldKind::NonNegative:
      return {TRegValueKind::DWord, static_cast<uint32_t>(field.Int(profile)), {}};
    case TFieldKind::DateTime: {
      const double value = field.Date(profile);
      std::string bytes(sizeof value, '\0');
      std::memcpy(bytes.data(), &value, sizeof value);  // little-endian hosts, as the format wants
      return {TRegValueKind::Binary, 0, bytes};
    }
    case TFieldKind::Text: return {TRegValueKind::String, 0, field.Str(profile)};
  }
  return {};
}

bool ApplyRegistryValue(const TProfileField& field, const TRegValue& value, TProcessProfile& profile) {
  switch (field.Kind) {
    case TFieldKind::Boolean:
      if (value.Kind != TRegValueKind::DWord) return false;
      field.Bool(profile) = value.DWord != 0;
      return true;
    case TFieldKind::TriState:
    case TFieldKind::Code:
    case TFieldKind::Integer:
    case TFieldKind::NonNegative: {
      if (value.Kind != TRegValueKind::DWord) return false;
      const int32_t code = MigratedCode(field, static_cast<int32_t>(value.DWord));
      if (!IsAllowedInteger(field, code)) return false;
      field.Int(profile) = code;
      return true;
    }
    case TFieldKind::DateTime: {
      double day = 0;
      if (value.Kind != TRegValueKind::Binary || value.Data.size() != sizeof day) return false;
      std::memcpy(&day, value.Data.data(), sizeof day);
      if (!IsUsableDateTime(day)) return false;
      field.Date(profile) = day;
      return true;
    }
    case TFieldKind::Text:
      if (value.Kind != TRegValueKind::String) return false;
      field.Str(profile) = value.Data;
      return true;
    case TFieldKind::Target:
      return false;  // read as a group: see the settings reader
  }
  return false;
}

std::string AcceptedValues(const TProfileField& field) {
  switch (field.Kind) {
    case TFieldKind::Boolean:
    case TFieldKind::Target: return "0 or 1";
    case TFieldKind::TriState: return "0 (clear), 1 (set) or 2 (leave unchanged)";
    case TFieldKind::Code: return "one of " + AllowedCodes(field);
    case TFieldKind::Integer: return "a whole number from -2147483648 to 2147483647";
    case TFieldKind::NonNegative: return "a whole number from 0 to 2147483647";
    case TFieldKind::DateTime: return "a local date-time as yyyy-mm-dd hh:nn:ss";
    case TFieldKind::Text: return "any text";
  }
  return {};
}

bool ApplyTextValue(const TProfileField& field, std::string_view text, TProcessProfile& profile, std::string& error) {
  auto reject = [&] {
    error = "field \"" + std::string(field.Name) + "\" accepts " + AcceptedValues(field) + ", not \"" +
            std::string(text) + "\"";
    return false;
  };
  switch (field.Kind) {
    case TFieldKind::Boolean:
      if (text != "0" && text != "1") return reject();
      field.Bool(profile) = text == "1";
      return true;
    case TFieldKind::Target: {
      if (text != "0" && text != "1") return reject();
      // The same rule as reading the three stored flags: folders win over files, else all.
      bool folders = profile.ProcessTarget == TProcessTarget::ptFolders;
      bool files = profile.ProcessTarget == TProcessTarget::ptFiles;
      const bool on = text == "1";
      if (field.TargetValue == TProcessTarget::ptFolders) folders = on;
      if (field.TargetValue == TProcessTarget::ptFiles) files = on;
      if (field.TargetValue == TProcessTarget::ptAll && on) folders = files = false;
      profile.ProcessTarget = folders ? TProcessTarget::ptFolders
                                      : (files ? TProcessTarget::ptFiles : TProcessTarget::ptAll);
      return true;
    }
    case TFieldKind::TriState:
    case TFieldKind::Code:
    case TFieldKind::Integer:
    case TFieldKind::NonNegative: {
      int32_t value = 0;
      if (!ParseInt32(text, value) || !IsAllowedInteger(field, value)) return reject();
      field.Int(profile) = value;
      return true;
    }
    case TFieldKind::DateTime: {
      TDateTime value = 0;
      if (!ParseIsoDateTime(std::string(text), value)) return reject();
      field.Date(profile) = value;
      return true;
    }
    case TFieldKind::Text:
      field.Str(profile) = std::string(text);
      return true;
  }
  return reject();
}

}  // namespace fennrow

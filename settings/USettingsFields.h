#pragma once
// The one list of stored profile values: each value's registry name, its kind, the key it lives
// under and the profile field it fills. The settings reader and writer and the command-line
// runner's --set all go through it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/URegistry.h"
#include "profile/UProfile.h"

namespace fennrow {

struct TGlobalSettings;

enum class TFieldKind {
  Boolean,      // 32-bit integer, any non-zero read as true
  TriState,     // 0 … 2
  Code,         // one of the allowed codes
  Integer,      // any 32-bit signed value
  NonNegative,  // 0 or more
  DateTime,     // 8-byte binary day count
  Text,
  Target,       // "ProcessAll", "ProcessFile", "ProcessFolder": written from and read into ProcessTarget
};

enum class TFieldKey { Properties, Settings };

struct TProfileField {
  std::string_view Name;
  TFieldKind Kind;
  TFieldKey Key;
  bool& (*Bool)(TProcessProfile&) = nullptr;
  int32_t& (*Int)(TProcessProfile&) = nullptr;
  TDateTime& (*Date)(TProcessProfile&) = nullptr;
  std::string& (*Str)(TProcessProfile&) = nullptr;
  bool (*IsAllowed)(int32_t) = nullptr;        // Code
  TProcessTarget TargetValue = TProcessTarget::ptAll;  // Target
};

// A global setting of the application (key Settings).
struct TGlobalSetting {
  std::string_view Name;
  bool& (*Bool)(TGlobalSettings&) = nullptr;        // booleans
  std::string& (*Str)(TGlobalSettings&) = nullptr;  // texts
  int32_t& (*Int)(TGlobalSettings&) = nullptr;      // non-negative counts
};

// Every profile value, in the order they are written.
[[nodiscard]] const std::vector<TProfileField>& ProfileFields();
[[nodiscard]] const std::vector<TGlobalSetting>& GlobalSettings();
// The field of a stored value name (exact spelling), or null.
[[nodiscard]] const TProfileField* FindProfileField(std::string_view name);

// A stored integer read as a code: "NameList" 39, 40 and 41 are the former spellings of 32, 35, 38.
[[nodiscard]] int32_t MigratedCode(const TProfileField& field, int32_t code);
// Whether a value is allowed for an integer field (tri-states 0 … 2, codes, non-negative sizes).
[[nodiscard]] bool IsAllowedInteger(const TProfileField& field, int32_t value);

// The registry form of a field's value, and back. Reading keeps the field unchanged (and returns
// false) when the value has another kind, a wrong size, or is not allowed for the field.
[[nodiscard]] TRegValue FieldRegistryValue(const TProfileField& field, const TProcessProfile& profile);
bool ApplyRegistryValue(const TProfileField& field, const TRegValue& value, TProcessProfile& profile);

// The command-line form: booleans 0/1, integers in decimal, date-times "yyyy-mm-dd hh:nn:ss" local.
// On a value the field does not accept, the result names what it accepts.
[[nodiscard]] bool ApplyTextValue(const TProfileField& field, std::string_view text, TProcessProfile& profile,
                                  std::string& error);
[[nodiscard]] std::string AcceptedValues(const TProfileField& field);

}  // namespace fennrow

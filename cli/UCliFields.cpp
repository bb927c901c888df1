#include "cli/UCliFields.h"

#include <algorithm>
#include <vector>

#include "cli/UCliWords.h"
#include "core/UDateTime.h"
#include "i18n/UMessages.h"
#include "profile/UProfile.h"
#include "settings/USettingsFields.h"

namespace fennrow {

namespace {

struct TFieldGroup {
  std::string Title;
  std::vector<std::string> Members;  // names, or name prefixes ending in "*"
};

TFieldGroup TimestampGroup(const std::string& title, const std::string& prefix) {
  return {title + " (basic: the date and/or time of " + prefix + "Value; " + prefix +
              "Advanced=1: the mode " + prefix + "List)",
          {prefix + "*"}};
}

// In the order they are listed; a field belongs to the first group that names it.
const std::vector<TFieldGroup>& FieldGroups() {
  static const std::vector<TFieldGroup> groups = {
      {"Attributes", {"ReadOnly", "Hidden", "Archive", "System", "Compress", "Index"}},
      {"Name case", {"NameList"}},
      {"What is processed (one of ProcessAll, ProcessFile, ProcessFolder)",
       {"SubDir", "ProcessAll", "ProcessFile", "ProcessFolder"}},
      {"Dates and times (no date or time changes unless DateTime=1)", {"DateTime", "PhotoAddExif"}},
      TimestampGroup("Created time", "Created"),
      TimestampGroup("Modified time", "Modified"),
      TimestampGroup("Accessed time", "Accessed"),
      TimestampGroup("Photo date (EXIF, JPEG files)", "Photo"),
      {"Sequence (mode sequence: the start, and the step from item to item)", {"Sequence*"}},
      {"Offset (mode offset)", {"Offset*"}},
      {"Limit of the offset mode's results", {"Limit*"}},
      {"Random range (mode random)", {"Random*"}},
      {"Mask (the parts of a date that a change overwrites)", {"Mask*"}},
      {"Date filter", {"!DT*"}},
      {"Size filter", {"!Size*", "!UnitList"}},
      {"Attribute filter",
       {"!Attribute", "!ReadOnly", "!Hidden", "!Archive", "!System", "!Compress", "!Index"}},
      {"Name filter (its patterns: --pattern)", {"!Name*"}},
      {"Report",
       {"DetailedLogging", "ExportHeader", "ExportAutoCreate", "ShowExportConfirmation", "ExportLocation"}},
  };
  return groups;
}

bool IsMember(const TFieldGroup& group, std::string_view name) {
  return std::any_of(group.Members.begin(), group.Members.end(), [&](const std::string& member) {
    if (member.ends_with('*')) return name.starts_with(std::string_view(member).substr(0, member.size() - 1));
    return name == member;
  });
}

const TFieldGroup* GroupOf(const TProfileField& field) {
  for (const TFieldGroup& group : FieldGroups()) {
    if (IsMember(group, field.Name)) return &group;
  }
  return nullptr;
}

// The accessors hand out references, so the defaults are a profile of their own.
std::string DefaultText(const TProfileField& field, TProcessProfile& defaults) {
  switch (field.Kind) {
    case TFieldKind::Boolean:
      return field.Bool(defaults) ? "1" : "0";
    case TFieldKind::Target:
      return defaults.ProcessTarget == field.TargetValue ? "1" : "0";
    case TFieldKind::Code: {
      const int32_t code = field.Int(defaults);
      return std::to_string(code) + " (" + std::string(CodeWord(field, code)) + ")";
    }
    case TFieldKind::TriState:
    case TFieldKind::Integer:
    case TFieldKind::NonNegative:
      return std::to_string(field.Int(defaults));
    case TFieldKind::DateTime: {
      const TDateTime date = field.Date(defaults);
      return date == StartTime() ? "now (the start time)" : FormatIsoDateTime(date);
    }
    case TFieldKind::Text:
      return field.Str(defaults).empty() ? "empty" : "\"" + field.Str(defaults) + "\"";
  }
  return {};
}

// Characters, not bytes, so that translated texts line up.
size_t TextWidth(std::string_view text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string CodeLines(const TProfileField& field, const TMessageCatalogue& catalogue) {
  const TMessageItemList& items = catalogue.Items(*CodeListOf(field));
  size_t width = 0;
  for (const TMessageItem& item : items) width = std::max(width, TextWidth(item.Text));
  std::string lines;
  for (const TMessageItem& item : items) {
    std::string code = std::to_string(item.Code);
    lines += std::string(6 - std::min<size_t>(code.size(), 5), ' ') + code + " " + item.Text +
             std::string(width - TextWidth(item.Text) + 2, ' ') + std::string(CodeWord(field, item.Code)) +
             "\n";
  }
  return lines;
}

std::string FieldLine(const TProfileField& field, TProcessProfile& defaults) {
  std::string accepted = AcceptedValues(field);
  if (field.Kind == TFieldKind::Code) accepted = "one of the codes below, or its word";
  if (field.Kind == TFieldKind::TriState && field.Name.starts_with('!'))
    accepted = "0 (must be clear), 1 (must be set) or 2 (ignored)";
  return "  " + std::string(field.Name) + ": " + accepted + "; default " + DefaultText(field, defaults) +
         "\n";
}

}  // namespace

std::string_view FieldGroupTitle(const TProfileField& field) {
  const TFieldGroup* group = GroupOf(field);
  return group ? group->Title : std::string_view();
}

std::string CliFieldList(const TMessageCatalogue& catalogue) {
  TProcessProfile defaults;
  std::string text =
      "The profile's fields for --set NAME=VALUE, by group; a run starts from the defaults\n"
      "shown (or, with --saved, from the stored profile).\n";
  auto listGroup = [&](const TFieldGroup* group, std::string_view title) {
    std::string lines;
    for (const TProfileField& field : ProfileFields()) {
      if (GroupOf(field) != group) continue;
      lines += FieldLine(field, defaults);
      if (field.Kind == TFieldKind::Code) lines += CodeLines(field, catalogue);
    }
    if (!lines.empty()) text += "\n" + std::string(title) + ":\n" + lines;
  };
  for (const TFieldGroup& group : FieldGroups()) listGroup(&group, group.Title);
  listGroup(nullptr, "Other");
  return text;
}

}  // namespace fennrow

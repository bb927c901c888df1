#include "cli/UCliWords.h"

#include <algorithm>
#include <map>

#include "core/UPaths.h"
#include "settings/USettingsFields.h"

namespace fennrow {

namespace {

// In the catalogue's order; each word is made of the words of the code's English text.
const std::map<TItemListId, std::vector<TCodeWord>>& WordTable() {
  static const std::map<TItemListId, std::vector<TCodeWord>> table = {
      {TItemListId::TimestampModes,
       {{0, "no-changes"},
        {22, "now"},
        {1, "created-value"},
        {2, "modified-value"},
        {3, "accessed-value"},
        {4, "picture-value"},
        {5, "created-item"},
        {6, "modified-item"},
        {7, "accessed-item"},
        {8, "picture-jpeg"},
        {15, "offset"},
        {21, "sequence"},
        {16, "random"},
        {17, "newest-file"},
        {18, "oldest-file"},
        {19, "newest-folder"},
        {20, "oldest-folder"}}},
      {TItemListId::RenameModes,
       {{0, "no-changes"},
        {30, "name-upper"},
        {31, "ext-upper"},
        {32, "name-ext-upper"},
        {33, "name-lower"},
        {34, "ext-lower"},
        {35, "name-ext-lower"},
        {36, "name-capitalize"},
        {37, "ext-capitalize"},
        {38, "name-ext-capitalize"}}},
      {TItemListId::DateFilters,
       {{50, "created-between"},
        {51, "created-before"},
        {52, "created-after"},
        {53, "modified-between"},
        {54, "modified-before"},
        {55, "modified-after"},
        {56, "accessed-between"},
        {57, "accessed-before"},
        {58, "accessed-after"}}},
      {TItemListId::SizeFilters, {{70, "between"}, {71, "smaller"}, {72, "greater"}}},
      {TItemListId::SizeUnits, {{80, "bytes"}, {81, "kbytes"}, {82, "mbytes"}, {83, "gbytes"}}},
  };
  return table;
}

bool IsDecimal(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string JoinWords(const std::vector<std::string_view>& words, std::string_view last) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += i + 1 == words.size() ? last : ", ";
    text += words[i];
  }
  return text;
}

}  // namespace

std::optional<TItemListId> CodeListOf(const TProfileField& field) {
  if (field.Kind != TFieldKind::Code) return std::nullopt;
  if (field.Name == "NameList") return TItemListId::RenameModes;
  if (field.Name == "!DTList") return TItemListId::DateFilters;
  if (field.Name == "!SizeList") return TItemListId::SizeFilters;
  if (field.Name == "!UnitList") return TItemListId::SizeUnits;
  return TItemListId::TimestampModes;  // CreatedList, ModifiedList, AccessedList, PhotoList
}

const std::vector<TCodeWord>& CodeWords(TItemListId list) {
  return WordTable().at(list);
}

std::string_view CodeWord(const TProfileField& field, int32_t code) {
  const std::optional<TItemListId> list = CodeListOf(field);
  if (!list) return {};
  for (const TCodeWord& w : CodeWords(*list)) {
    if (w.Code == code) return w.Word;
  }
  return {};
}

std::string CodeWordList(const TProfileField& field) {
  const std::optional<TItemListId> list = CodeListOf(field);
  if (!list) return {};
  std::vector<std::string_view> all;
  for (const TCodeWord& w : CodeWords(*list)) all.push_back(w.Word);
  return JoinWords(all, ", ");
}

bool ResolveCodeWord(const TProfileField& field, std::string_view word, int32_t& code, std::string& error) {
  const std::optional<TItemListId> list = CodeListOf(field);
  if (!list) {
    error = "field \"" + std::string(field.Name) + "\" takes no words";
    return false;
  }
  const std::vector<TCodeWord>& words = CodeWords(*list);
  const std::string wanted = AsciiLowerCase(std::string(word));
  std::vector<const TCodeWord*> starts;
  for (const TCodeWord& w : words) {
    if (w.Word == wanted) {
      code = w.Code;
      return true;
    }
    if (!wanted.empty() && w.Word.starts_with(wanted + "-")) starts.push_back(&w);
  }
  if (starts.size() == 1) {
    code = starts.front()->Code;
    return true;
  }
  const std::string name = "field \"" + std::string(field.Name) + "\"";
  if (starts.empty()) {
    error = name + " has no word \"" + std::string(word) + "\"";
  } else {
    std::vector<std::string_view> could;
    for (const TCodeWord* w : starts) could.push_back(w->Word);
    error = name + ": \"" + std::string(word) + "\" could be " + JoinWords(could, " or ");
  }
  return false;
}

bool ResolveCodeWords(std::vector<std::pair<std::string, std::string>>& sets, std::string& error) {
  for (auto& [name, value] : sets) {
    const TProfileField* field = FindProfileField(name);
    if (!field || field->Kind != TFieldKind::Code || IsDecimal(value)) continue;
    int32_t code = 0;
    if (!ResolveCodeWord(*field, value, code, error)) {
      error = "--set " + name + "=" + value + ": " + error + "; it accepts " + AcceptedValues(*field) +
              " or a word: " + CodeWordList(*field);
      return false;
    }
    value = std::to_string(code);
  }
  return true;
}

}  // namespace fennrow

// The code words and the task options of fennrow-cli, checked against the field table and the
// message catalogue they derive from.
#include <gtest/gtest.h>

#include <set>

#include "cli/UCliFields.h"
#include "cli/UCliOptions.h"
#include "cli/UCliWords.h"
#include "core/UPaths.h"
#include "i18n/UMessages.h"
#include "settings/USettingsFields.h"

namespace fennrow {
namespace {

std::vector<const TProfileField*> CodeFields() {
  std::vector<const TProfileField*> fields;
  for (const TProfileField& field : ProfileFields()) {
    if (field.Kind == TFieldKind::Code) fields.push_back(&field);
  }
  return fields;
}

TEST(TCliWords, EveryCodeOfAFieldHasOneWordInTheCataloguesOrder) {
  const TMessageCatalogue catalogue;
  ASSERT_EQ(CodeFields().size(), 8u);
  for (const TProfileField* field : CodeFields()) {
    SCOPED_TRACE(field->Name);
    const TMessageItemList& items = catalogue.Items(*CodeListOf(*field));
    const std::vector<TCodeWord>& words = CodeWords(*CodeListOf(*field));
    ASSERT_EQ(words.size(), items.size());
    std::set<std::string_view> seen;
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(words[i].Code, items[i].Code) << items[i].Text;
      EXPECT_TRUE(field->IsAllowed(words[i].Code)) << words[i].Word;
      EXPECT_TRUE(seen.insert(words[i].Word).second) << words[i].Word;
      EXPECT_EQ(AsciiLowerCase(std::string(words[i].Word)), words[i].Word);
    }
    for (int32_t code = -1; code <= 100; ++code) {
      EXPECT_EQ(field->IsAllowed(code), !CodeWord(*field, code).empty()) << code;
    }
  }
}

TEST(TCliWords, EveryWordRoundTripsToItsCodeInAnyLetterCase) {
  for (const TProfileField* field : CodeFields()) {
    for (const TCodeWord& w : CodeWords(*CodeListOf(*field))) {
      SCOPED_TRACE(std::string(field->Name) + "=" + std::string(w.Word));
      std::string upper(w.Word);
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      for (const std::string& spelling : {std::string(w.Word), upper}) {
        std::vector<std::pair<std::string, std::string>> sets = {{std::string(field->Name), spelling}};
        std::string error;
        ASSERT_TRUE(ResolveCodeWords(sets, error)) << error;
        TProcessProfile profile;
        ASSERT_TRUE(ApplyTextValue(*field, sets[0].second, profile, error)) << error;
        EXPECT_EQ(field->Int(profile), w.Code);
        EXPECT_EQ(CodeWord(*field, field->Int(profile)), w.Word);
      }
    }
  }
}

TEST(TCliWords, RefusesUnknownAndAmbiguousWordsAndLeavesOtherValuesToTheFieldTable) {
  struct Case {
    const char* Name;
    const char* Value;
    const char* Result;  // the value after resolving, or null when refused
    const char* Message;
  };
  const Case cases[] = {
      {"ModifiedList", "newest", nullptr,
       "\"newest\" could be newest-file or newest-folder; it accepts one of 0, 1,"},
      {"NameList", "name-ext", nullptr, "could be name-ext-upper, name-ext-lower or name-ext-capitalize"},
      {"NameList", "lower", nullptr, "has no word \"lower\"; it accepts one of 0, 30,"},
      {"!UnitList", "mb", nullptr, "or a word: bytes, kbytes, mbytes, gbytes"},
      {"!SizeList", "", nullptr, "has no word \"\""},
      {"PhotoList", "no", "0", ""},  // the start of one word only
      {"!SizeList", "GREATER", "72", ""},
      {"NameList", "29", "29", ""},  // numbers are the field table's to check
      {"NameList", "+33", "+33", ""},
      {"ReadOnly", "yes", "yes", ""},           // not a code field
      {"NoSuchField", "offset", "offset", ""},  // unknown names are reported later
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + "=" + c.Value);
    std::vector<std::pair<std::string, std::string>> sets = {{"ReadOnly", "1"}, {c.Name, c.Value}};
    std::string error;
    ASSERT_EQ(ResolveCodeWords(sets, error), c.Result != nullptr) << error;
    if (c.Result) {
      EXPECT_EQ(sets[1].second, c.Result);
    } else {
      EXPECT_NE(error.find(c.Message), std::string::npos) << error;
    }
  }
}

TEST(TCliTasks, RefusesMalformedAndContradictoryTasks) {
  struct Case {
    std::vector<std::string> Args;
    const char* Message;
  };
  const Case cases[] = {
      {{"--shift", "1:00:00"}, "--shift takes [+-]D:HH:MM:SS"},
      {{"--shift", "+0:24:00:00"}, "--shift takes"},
      {{"--shift", "0:1:60:00"}, "--shift takes"},
      {{"--shift", "+0:01:00:00:00"}, "--shift takes"},
      {{"--shift", "+x:01:00:00"}, "--shift takes"},
      {{"--shift"}, "--shift needs a value"},
      {{"--modified", "2024-01-01", "--shift", "+0:01:00:00"}, "--shift: no time task says offset"},
      {{"--modified", "2024-13-01"},
       "--modified takes yyyy-mm-dd hh:nn:ss, yyyy-mm-dd, hh:nn:ss or a mode word"},
      {{"--photo", "25:00:00"}, "--photo takes"},
      {{"--accessed", "yesterday"}, "--accessed: field \"AccessedList\" has no word \"yesterday\"; it takes"},
      {{"--created", "now", "--created", "now"}, "--created is given twice"},
      {{"--attributes", "R"}, "--attributes takes + or -"},
      {{"--attributes", "+X"}, "--attributes takes"},
      {{"--attributes", "+R", "--attributes", "-r"}, "each once"},
      {{"--attributes", "+R-"}, "--attributes takes"},
      {{"--case", "lowercase"}, "--case takes one of lower, lower-name, lower-ext, upper"},
      {{"--case", "lower", "--case", "upper"}, "--case is given twice"},
      {{"--files-only", "--folders-only"}, "exclude each other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    std::vector<std::string> args = c.Args;
    args.insert(args.begin(), "data");
    TCliOptions options;
    std::string error;
    EXPECT_FALSE(ParseCliArguments(args, options, error));
    EXPECT_NE(error.find(c.Message), std::string::npos) << error;
  }
}

TEST(TCliTasks, ComeBeforeTheSetValuesSoThatSetWins) {
  TCliOptions options;
  std::string error;
  ASSERT_TRUE(ParseCliArguments({"--set", "SubDir=0", "--recursive", "--case", "Upper-Ext", "--set",
                                 "NameList=name-lower", "--attributes", "+r-H", "data"},
                                options, error))
      << error;
  const std::vector<std::pair<std::string, std::string>> expected = {{"SubDir", "1"}, {"ReadOnly", "1"},
                                                                     {"Hidden", "0"}, {"NameList", "31"},
                                                                     {"SubDir", "0"}, {"NameList", "33"}};
  EXPECT_EQ(options.Sets, expected);
}

TEST(TCliFields, ListEveryFieldInAGroupWithTheCataloguesCodeTexts) {
  for (const TProfileField& field : ProfileFields())
    EXPECT_FALSE(FieldGroupTitle(field).empty()) << field.Name;

  TMessageCatalogue catalogue;
  catalogue.LoadFromText("[Misc]\nMSG_PROffsetGUI=Versatz addieren\n");
  const std::string list = CliFieldList(catalogue);
  EXPECT_EQ(list.find("\nOther:"), std::string::npos);
  for (const char* line :
       {"\nName case:\n  NameList: one of the codes below, or its word; default 0 (no-changes)\n",
        "\n    33 Name lowercase                     name-lower\n",
        "\n    15 Versatz addieren                  offset\n", "\n    72 Size greater  greater\n",
        "\nModified time (basic: the date and/or time of ModifiedValue; ModifiedAdvanced=1: the mode "
        "ModifiedList):\n  ModifiedDate: 0 or 1; default 1\n",
        "\n  PhotoDate: 0 or 1; default 0\n",
        "\n  LimitDateMin: a local date-time as yyyy-mm-dd hh:nn:ss; default 1980-01-01 00:00:00\n",
        "\n  !Hidden: 0 (must be clear), 1 (must be set) or 2 (ignored); default 2\n"}) {
    EXPECT_NE(list.find(line), std::string::npos) << line << "\n" << list;
  }
}

}  // namespace
}  // namespace fennrow

/*
 * Checks the message catalogue, an INI reader and the formatter that fills placeholders. A
 * catalogue starts with built-in texts; a loaded translation lays its values over them and over
 * the item lists, and Reset takes them away again. A message whose placeholders differ from the
 * built-in text is refused and logged, so that its arguments still fit. Window texts have no
 * built-in value here: their lookups give a false result when the window should keep its own text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/UDebugLog.h"
#include "i18n/UMessages.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

// Reduces a list to its codes, so that one comparison covers their order, their values and the
// length of the list.
std::vector<int> Codes(const TMessageItemList& list) {
  std::vector<int> codes;
  for (const auto& item : list) codes.push_back(item.Code);
  return codes;
}

TEST(TMessageCatalogue, WithoutAFileEveryTextIsTheBuiltInOne) {
  TMessageCatalogue catalogue;
  EXPECT_FALSE(catalogue.HasFile());
  // The cast relies on message ids running without gaps from 0 to MessageCount - 1.
  for (int i = 0; i < MessageCount; ++i) {
    auto id = static_cast<TMessageId>(i);
    SCOPED_TRACE(std::string(MessageKey(id)));
    EXPECT_EQ(catalogue.Text(id), BuiltInMessage(id));
    EXPECT_FALSE(catalogue.Text(id).empty());
  }
  // Spelled out here because the loop compares the catalogue with the built-in table and would
  // miss a wrong text in that table.
  EXPECT_EQ(catalogue.Text(TMessageId::MSG_UnsupportedWindows),
            "Fennrow is only supported on 64-bit Windows 10 and newer.");
  EXPECT_EQ(catalogue.Text(TMessageId::MSG_PRSelectionHint), "%d Files, %d Folders");
  // The key is the enumerator's own name, and a translation file uses the same spelling.
  EXPECT_EQ(MessageKey(TMessageId::MSG_RSLogPathError), "MSG_RSLogPathError");
  // Without a file, ReadText hands back its third argument.
  EXPECT_EQ(catalogue.ReadText("Misc", "MSG_RSFileType", "File"), "File");
  EXPECT_FALSE(catalogue.WindowProperty("MN_Form", "", "Caption"));
}

TEST(TMessageCatalogue, BuildsTheFiveItemListsInDisplayOrderWithTheirCodes) {
  TMessageCatalogue catalogue;
  // Display order is not code order: 22 stands second and 21 between 15 and 16, so a position must
  // not be used as a code.
  EXPECT_EQ(Codes(catalogue.Items(TItemListId::TimestampModes)),
            (std::vector<int>{0, 22, 1, 2, 3, 4, 5, 6, 7, 8, 15, 21, 16, 17, 18, 19, 20}));
  EXPECT_EQ(Codes(catalogue.Items(TItemListId::RenameModes)),
            (std::vector<int>{0, 30, 31, 32, 33, 34, 35, 36, 37, 38}));
  EXPECT_EQ(Codes(catalogue.Items(TItemListId::DateFilters)),
            (std::vector<int>{50, 51, 52, 53, 54, 55, 56, 57, 58}));
  EXPECT_EQ(Codes(catalogue.Items(TItemListId::SizeFilters)), (std::vector<int>{70, 71, 72}));
  EXPECT_EQ(Codes(catalogue.Items(TItemListId::SizeUnits)), (std::vector<int>{80, 81, 82, 83}));

  const auto& modes = catalogue.Items(TItemListId::TimestampModes);
  // The index is the position in the list and the last field the code: position 1 carries 22,
  // position 9 carries 8.
  EXPECT_EQ(modes[1], (TMessageItem{"MSG_PRDateTimeNow", "Date and time Now", 22}));
  EXPECT_EQ(modes[9], (TMessageItem{"MSG_PRPhotoItem", "Picture date and time from JPEG", 8}));
  EXPECT_EQ(modes[16], (TMessageItem{"MSG_PROldestFolder", "Redate with oldest folder", 20}));
  EXPECT_EQ(catalogue.Items(TItemListId::RenameModes)[9],
            (TMessageItem{"MSG_PRNameExtCapitalize", "Name and extension Capitalization", 38}));
  EXPECT_EQ(catalogue.Items(TItemListId::DateFilters)[3],
            (TMessageItem{"MSG_PRModifiedBetween", "Modified between", 53}));
  EXPECT_EQ(catalogue.Items(TItemListId::SizeFilters)[1], (TMessageItem{"MSG_PRSizeSmaller", "Size smaller", 71}));
  EXPECT_EQ(catalogue.Items(TItemListId::SizeUnits)[1], (TMessageItem{"MSG_PRUnitKBytes", "KBytes", 81}));
}

TEST(TMessageCatalogue, TranslationFileReplacesMessagesAndListItems) {
  test::TTempDir dir;
  // The file begins with a UTF-8 byte order mark, ends its lines with CR LF, writes one key in
  // lower case and has spaces around one value.
  test::WriteFile(dir.Child("messages.ini"),
                  "\xEF\xBB\xBF[Misc]\r\nMSG_RSFileType=Datei\r\nMSG_PRNoChanges=Keine \xC3\x84nderungen\r\n"
                  "msg_prunitbytes = Octets \r\nMSG_RSLogFail=\r\n");
  TMessageCatalogue catalogue;
  ASSERT_TRUE(catalogue.LoadFromFile(dir.Child("messages.ini")));
  EXPECT_TRUE(catalogue.HasFile());
  EXPECT_EQ(catalogue.Text(TMessageId::MSG_RSFileType), "Datei");
  // A key the file lacks keeps its built-in text.
  EXPECT_EQ(catalogue.Text(TMessageId::MSG_RSFolderType), "Folder");
  EXPECT_EQ(catalogue.Text(TMessageId::MSG_RSLogFail), "");  // present but empty: the file's value
  // The same message opens both mode lists, so a single key in the file changes two items.
  EXPECT_EQ(catalogue.Items(TItemListId::TimestampModes)[0].Text, "Keine \xC3\x84nderungen");
  EXPECT_EQ(catalogue.Items(TItemListId::RenameModes)[0].Text, "Keine \xC3\x84nderungen");
  // The key is found in spite of its lower case, and " Octets " loses its outer spaces.
  EXPECT_EQ(catalogue.Items(TItemListId::SizeUnits)[0].Text, "Octets");

  catalogue.Reset();
  EXPECT_EQ(catalogue.Text(TMessageId::MSG_RSFileType), "File");
  // A load that fails reports false and leaves the catalogue on its built-in texts.
  EXPECT_FALSE(catalogue.LoadFromFile(dir.Child("missing.ini")));
  EXPECT_FALSE(catalogue.HasFile());
  EXPECT_EQ(catalogue.Text(TMessageId::MSG_RSFileType), "File");
}

TEST(TIniFile, ParsesSectionsAndKeysAcrossLineEndsAndIgnoresGarbage) {
  // Ten characters over the limit even before "Long=" is added.
  const std::string longValue(TIniFile::MaxLineLength + 10, 'x');
  TIniFile ini;
  // The text mixes CR LF, LF and a lone CR, as in "A=1\rB = two words", where two keys must come
  // out.
  ini.Parse("stray=before any section\n"
            "[Misc]\r\n"
            "; comment=no\n"
            "# comment=no\n"
            "A=1\rB = two words \n"
            "just garbage\n"
            "=no key\n"
            "\x01\x02\xff\xfe\n"
            "Long=" + longValue + "\n"
            "C=\"  padded  \"\n"
            "A=duplicate\n"
            "Bytes=\xff\xfe\x80\n"
            "[Broken\n"
            "D=lost\n"
            "  [ Other ]  \n"
            "E=x=y");
  // Section and key match without regard to case, and the first of two equal keys wins: "1", not
  // "duplicate".
  EXPECT_EQ(ini.ReadString("misc", "a", "-"), "1");
  EXPECT_EQ(ini.ReadString("Misc", "B", "-"), "two words");
  // Quotes are removed but protect the spaces inside them, which would otherwise be trimmed.
  EXPECT_EQ(ini.ReadString("Misc", "C", "-"), "  padded  ");
  // Bytes that are not valid UTF-8 pass through unchanged.
  EXPECT_EQ(ini.ReadString("Misc", "Bytes", "-"), "\xff\xfe\x80");
  // An overlong line is dropped whole rather than cut, so the default comes back.
  EXPECT_EQ(ini.ReadString("Misc", "Long", "-"), "-");
  // The unclosed header "[Broken" still ends the section before it, so D does not land in Misc.
  EXPECT_EQ(ini.ReadString("Misc", "D", "-"), "-");
  EXPECT_EQ(ini.ReadString("Misc", "stray", "-"), "-");
  // The first equals sign splits the line and later ones belong to the value; the last line needs
  // no line end.
  EXPECT_EQ(ini.ReadString("Other", "E", "-"), "x=y");
  EXPECT_EQ(ini.ReadString("Nowhere", "A", "-"), "-");
  // stray, garbage, "=no key", control bytes, the long line, "[Broken", "D=lost"
  EXPECT_EQ(ini.IgnoredLineCount(), 7);
}

TEST(TIniFile, SurvivesAHugeSingleLineAndEmptyInput) {
  TIniFile ini;
  // Three MiB without a line end count as one ignored line.
  ini.Parse(std::string(3 * 1024 * 1024, 'A'));
  EXPECT_EQ(ini.IgnoredLineCount(), 1);
  // The same object is parsed again with nothing, with a bare byte order mark and with a lone
  // bracket; none of them may crash it or leave a key behind.
  ini.Parse("");
  ini.Parse("\xEF\xBB\xBF");
  ini.Parse("[");
  EXPECT_EQ(ini.Find("Misc", "A"), nullptr);
}

TEST(TMessageCatalogue, RefusesTranslationsWhosePlaceholdersDiffer) {
  test::TTempDir dir;
  const std::string log = dir.Child("log.txt");
  // The log must be open before the catalogues load, since the refusals are written while they do.
  DebugLogInitializeForTest(log);
  // Expected equals Value where the translation is accepted, and is the built-in text where it is
  // refused. An extra "%%" is accepted, while a different type, a missing or extra placeholder, a
  // width as in "%5d" or a stray "%" is not.
  struct TCase {
    std::string Value;
    std::string Expected;
  } cases[] = {
      {"%d Dateien, %d Ordner", "%d Dateien, %d Ordner"},
      {"100%% sicher: %d Dateien, %d Ordner", "100%% sicher: %d Dateien, %d Ordner"},
      {"%s Dateien, %d Ordner", "%d Files, %d Folders"},
      {"%d Dateien", "%d Files, %d Folders"},
      {"%d Dateien, %d Ordner, %d mehr", "%d Files, %d Folders"},
      {"%n%n %d %d", "%d Files, %d Folders"},
      {"%5d Dateien, %d Ordner", "%d Files, %d Folders"},
      {"Dateien %d, Ordner %d %", "%d Files, %d Folders"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    TMessageCatalogue catalogue;
    // The built-in "File" has no placeholder, so the "%s" given for it is refused in each round.
    catalogue.LoadFromText("[Misc]\nMSG_PRSelectionHint=" + c.Value + "\nMSG_RSFileType=%s\n");
    EXPECT_EQ(catalogue.Text(TMessageId::MSG_PRSelectionHint), c.Expected);
    EXPECT_EQ(catalogue.Text(TMessageId::MSG_RSFileType), "File");
  }
  // The log is finished before it is read back.
  DebugLogFinalize();
  const std::string text = test::ReadFile(log);
  // The warning names section and key, so a translator can find the entry.
  EXPECT_NE(text.find("MessageCatalogue: WARNING Ignored translated text with differing placeholders: "
                      "Misc.MSG_PRSelectionHint"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Misc.MSG_RSFileType"), std::string::npos);
}

TEST(FormatMessageText, SubstitutesPlaceholdersItselfAndCopiesEverythingElse) {
  // With too few arguments the unfilled placeholder stays, as in "1 and %d"; surplus arguments are
  // dropped. Forms other than "%d", "%s" and "%%" are copied and use up no argument.
  struct TCase {
    std::string Text;
    std::vector<std::string> Args;
    std::string Expected;
  } cases[] = {
      {"%d Files, %d Folders", {"3", "4"}, "3 Files, 4 Folders"},
      {"%s processed", {"C:\\a %d %s"}, "C:\\a %d %s processed"},  // arguments are never rescanned
      {"100%% of %d", {"7"}, "100% of 7"},
      {"%d and %d", {"1"}, "1 and %d"},
      {"none", {"1", "2"}, "none"},
      {"%n %x %5d %", {"1"}, "%n %x %5d %"},
      {"", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    std::string out;
    // The arguments go in as a braced list whose length is fixed in the source, hence a branch for
    // each count; a row with three arguments would lose its third.
    if (c.Args.empty()) out = FormatMessageText(c.Text, {});
    else if (c.Args.size() == 1) out = FormatMessageText(c.Text, {c.Args[0]});
    else out = FormatMessageText(c.Text, {c.Args[0], c.Args[1]});
    EXPECT_EQ(out, c.Expected);
  }
  // Numbers can be passed directly, signed, unsigned or long long.
  EXPECT_EQ(FormatMessageText("%d Files, %d Folders", {12, 3u}), "12 Files, 3 Folders");
  EXPECT_EQ(FormatMessageText("%d files / folders processed", {-5LL}), "-5 files / folders processed");
}

TEST(TMessageCatalogue, WindowTextHooksFollowTheOverrideRules) {
  TMessageCatalogue catalogue;
  catalogue.LoadFromText(
      "[MN_Form]\n"
      "MN_Form.Caption=Hauptfenster\n"
      "MN_Form.PR_Hidden.Caption=Versteckt\n"
      "MN_Form.PR_Hidden.Hint=\n"
      "MN_Form.RS_Memo.Lines[0]=Erste Zeile\n"
      "MN_Form.RS_Memo.Lines[1]=\n"
      "MN_Form.RS_Memo.Lines[2]=!Default!\n"
      "MN_Form.PR_List.Items[0]=Eins\n"
      "MN_Form.PR_List.Items[1]=\n"
      "MN_Form.RS_View.Column[2].Caption=Typ\n"
      "[PRF_Form]\n"
      "MN_Form.PR_Hidden.Caption=wrong section\n");
  // An empty control name stands for the window itself, so the key is "MN_Form.Caption".
  EXPECT_EQ(catalogue.WindowProperty("MN_Form", "", "Caption"), "Hauptfenster");
  EXPECT_EQ(catalogue.WindowProperty("MN_Form", "PR_Hidden", "Caption"), "Versteckt");
  EXPECT_FALSE(catalogue.WindowProperty("MN_Form", "PR_Hidden", "Hint"));   // empty keeps
  EXPECT_FALSE(catalogue.WindowProperty("MN_Form", "PR_Hidden", "Title"));  // missing keeps
  // The key must begin with the window's name as well: the entry in [PRF_Form] starts with
  // "MN_Form" and so belongs to neither window.
  EXPECT_FALSE(catalogue.WindowProperty("PRF_Form", "PR_Hidden", "Caption"));
  EXPECT_EQ(catalogue.WindowMemoLine("MN_Form", "RS_Memo", 0), "Erste Zeile");
  EXPECT_EQ(catalogue.WindowMemoLine("MN_Form", "RS_Memo", 1), "");  // empty blanks the line
  // "!Default!" keeps the window's own line, which an empty value could not ask for, as it blanks
  // the line.
  EXPECT_FALSE(catalogue.WindowMemoLine("MN_Form", "RS_Memo", 2));
  EXPECT_FALSE(catalogue.WindowMemoLine("MN_Form", "RS_Memo", 3));
  EXPECT_EQ(catalogue.WindowItem("MN_Form", "PR_List", 0), "Eins");
  // An empty list item keeps the window's text, unlike an empty memo line.
  EXPECT_FALSE(catalogue.WindowItem("MN_Form", "PR_List", 1));
  EXPECT_EQ(catalogue.WindowColumnCaption("MN_Form", "RS_View", 2), "Typ");
  // Only column 2 has an entry; the number in brackets is matched, not the order in the file.
  EXPECT_FALSE(catalogue.WindowColumnCaption("MN_Form", "RS_View", 0));
}

}  // namespace
}  // namespace fennrow

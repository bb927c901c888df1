#pragma once
// The message catalogue: the built-in English texts of section "Misc", the five drop-down lists,
// and the optional translation file "messages.ini" beside the executable that overrides them and
// the window texts. No Qt here: windows ask for their overrides through the Window* functions.
//
// Translated texts are never format strings: FormatMessageText substitutes "%d" and "%s" itself,
// and a translation whose placeholders differ from the built-in text's is ignored.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fennrow {

// The messages of section "Misc"; the enumerator names are the keys.
enum class TMessageId {
  MSG_GLButOK,
  MSG_GLMenuCurrent,
  MSG_GLMenuSaved,
  MSG_GLSimulation,
  MSG_PRAdvancedHint,
  MSG_PRByteSizeHint,
  MSG_PRDateMinMax,
  MSG_PRExcludeAll,
  MSG_PRGbyteSizeHint,
  MSG_PRKbyteSizeHint,
  MSG_PRMbyteSizeHint,
  MSG_PRNumerical,
  MSG_PRRightClickHint,
  MSG_PRSelectionHint,
  MSG_PRSizeMinMax,
  MSG_RSDetailedHint,
  MSG_RSFileType,
  MSG_RSFolderType,
  MSG_RSLogCurrent,
  MSG_RSLogEnd,
  MSG_RSLogFIAnalyse,
  MSG_RSLogFIExclude,
  MSG_RSLogFIFail,
  MSG_RSLogFIModify,
  MSG_RSLogFOAnalyse,
  MSG_RSLogFOExclude,
  MSG_RSLogFOFail,
  MSG_RSLogFOModify,
  MSG_RSLogFail,
  MSG_RSLogInfo,
  MSG_RSLogInfoDir,
  MSG_RSLogNameFailure,
  MSG_RSLogNameSuccess,
  MSG_RSLogNameSummary,
  MSG_RSLogProgress,
  MSG_RSLogSelected,
  MSG_RSLogStart,
  MSG_RSLogSummary,
  MSG_RSLogPathError,
  MSG_RSLogStartDate,
  MSG_RSLogEndDate,
  MSG_RSLogStartTime,
  MSG_RSLogEndTime,
  MSG_RSLogCreatedUnsupported,
  MSG_UnsupportedWindows,
};
constexpr int MessageCount = static_cast<int>(TMessageId::MSG_UnsupportedWindows) + 1;

// "MSG_GLButOK", … and the built-in English text.
[[nodiscard]] std::string_view MessageKey(TMessageId id);
[[nodiscard]] std::string_view BuiltInMessage(TMessageId id);

// One entry of a drop-down list: the shown text and the code the profile stores.
struct TMessageItem {
  std::string Key;  // its key in section "Misc"
  std::string Text;
  int Code = 0;
  friend bool operator==(const TMessageItem&, const TMessageItem&) = default;
};
using TMessageItemList = std::vector<TMessageItem>;

enum class TItemListId { TimestampModes, RenameModes, DateFilters, SizeFilters, SizeUnits };

// An INI file held in memory. Section and key names compare ignoring ASCII letter case; the first
// of duplicate keys wins. Lines that are neither a section, a key=value pair nor a comment are
// ignored, as are lines longer than MaxLineLength.
class TIniFile {
public:
  static constexpr size_t MaxLineLength = 64 * 1024;

  // UTF-8 with or without BOM; CR LF, LF or CR line ends.
  void Parse(std::string_view text);
  void Clear() { m_Sections.clear(); }

  [[nodiscard]] const std::string* Find(std::string_view section, std::string_view key) const;
  [[nodiscard]] std::string ReadString(std::string_view section, std::string_view key, const std::string& def) const;
  // Lines that were ignored while parsing (for the log and for tests).
  [[nodiscard]] int IgnoredLineCount() const { return m_IgnoredLines; }

private:
  struct TCaseless {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  using TSection = std::map<std::string, std::string, TCaseless>;
  std::map<std::string, TSection, TCaseless> m_Sections;
  int m_IgnoredLines = 0;
};

class TMessageCatalogue {
public:
  // Built-in texts only.
  TMessageCatalogue();

  // Forgets any earlier file; loads the first "messages.ini" of TranslationFileCandidates.
  void Load();
  // The same with an explicit file; false when it does not exist or cannot be read (built-in texts then).
  bool LoadFromFile(const std::string& path);
  // The same with the file's contents.
  void LoadFromText(std::string_view text);
  // Back to the built-in texts.
  void Reset();

  [[nodiscard]] bool HasFile() const { return m_HasFile; }
  [[nodiscard]] const std::string& FilePath() const { return m_FilePath; }

  [[nodiscard]] const std::string& Text(TMessageId id) const { return m_Texts[static_cast<int>(id)]; }
  [[nodiscard]] const TMessageItemList& Items(TItemListId list) const;

  // The file's value, or `def` when there is no file or no such key. A value whose placeholders
  // differ from those of `def` is refused (warning in the debug log) and `def` returned.
  [[nodiscard]] std::string ReadText(std::string_view section, std::string_view key, const std::string& def) const;

  // Window-text overrides, only while a file is loaded; nullopt means "keep the built-in text".
  // A string property ("Caption", "Hint", "Title") of the window itself (empty component) or of a
  // component: key section.component.property (section.Caption for the window); empty values keep.
  [[nodiscard]] std::optional<std::string> WindowProperty(std::string_view section, std::string_view component,
                                                          std::string_view property) const;
  // Memo line i: key section.component.Lines[i]; every value except "!Default!" replaces the line
  // (an empty one blanks it), a missing key keeps it.
  [[nodiscard]] std::optional<std::string> WindowMemoLine(std::string_view section, std::string_view component,
                                                          int index) const;
  // List, combo and radio-group item i: key section.component.Items[i]; empty values keep.
  [[nodiscard]] std::optional<std::string> WindowItem(std::string_view section, std::string_view component,
                                                      int index) const;
  // Report-style list-view column i: key section.component.Column[i].Caption; empty values keep.
  [[nodiscard]] std::optional<std::string> WindowColumnCaption(std::string_view section, std::string_view component,
                                                               int index) const;

private:
  void ApplyFile();
  [[nodiscard]] std::optional<std::string> NonEmpty(std::string_view section, const std::string& key) const;

  TIniFile m_File;
  bool m_HasFile = false;
  std::string m_FilePath;
  std::vector<std::string> m_Texts;
  std::map<TItemListId, TMessageItemList> m_Lists;
};

// Where "messages.ini" is looked for, in order: beside the executable, in "fennrow" below each
// folder of $XDG_DATA_DIRS, and in share/fennrow of the program's own installation (bin/../share).
[[nodiscard]] std::vector<std::string> TranslationFileCandidates();

// The process-wide catalogue the windows and reports use; built-in texts until loaded.
[[nodiscard]] TMessageCatalogue& Messages();

// ---- Placeholders and the safe formatter ------------------------------------------------------

// The placeholders of a text in order: 'd' for "%d", 's' for "%s", '?' for any other "%" sequence
// ("%%" is a literal percent sign and no placeholder).
[[nodiscard]] std::string PlaceholderSignature(std::string_view text);
[[nodiscard]] bool SamePlaceholders(std::string_view a, std::string_view b);

// One argument of FormatMessageText: integers and texts, both already in text form.
class TFormatArg {
public:
  TFormatArg(const std::string& s) : m_Text(s) {}
  TFormatArg(std::string_view s) : m_Text(s) {}
  TFormatArg(const char* s) : m_Text(s ? s : "") {}
  TFormatArg(int v) : m_Text(std::to_string(v)) {}
  TFormatArg(unsigned v) : m_Text(std::to_string(v)) {}
  TFormatArg(long v) : m_Text(std::to_string(v)) {}
  TFormatArg(unsigned long v) : m_Text(std::to_string(v)) {}
  TFormatArg(long long v) : m_Text(std::to_string(v)) {}
  TFormatArg(unsigned long long v) : m_Text(std::to_string(v)) {}
  [[nodiscard]] const std::string& Text() const { return m_Text; }

private:
  std::string m_Text;
};

// Replaces each "%d" and "%s" by the next argument, "%%" by "%"; every other character, and a
// placeholder without an argument, is copied unchanged. Never hands the text to printf.
[[nodiscard]] std::string FormatMessageText(std::string_view text, std::initializer_list<TFormatArg> args);

}  // namespace fennrow

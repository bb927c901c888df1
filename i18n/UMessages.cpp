#include "i18n/UMessages.h"

#include <algorithm>
#include <array>
#include <memory>

#include "core/UDebugLog.h"
#include "core/UPaths.h"
#include "core/UPlatform.h"

namespace fennrow {

namespace {

constexpr std::string_view kMisc = "Misc";
constexpr std::string_view kLogContext = "MessageCatalogue";
constexpr std::string_view kFileName = "messages.ini";
constexpr std::string_view kMemoDefault = "!Default!";
// Far beyond any translation file; refusing larger ones keeps a stray file from eating memory.
constexpr uint64_t kMaxFileSize = 8 * 1024 * 1024;

struct TBuiltIn {
  TMessageId Id;
  std::string_view Key;
  std::string_view Text;
};

constexpr std::array<TBuiltIn, MessageCount> kBuiltIns = {{
    {TMessageId::MSG_GLButOK, "MSG_GLButOK", "OK"},
    {TMessageId::MSG_GLMenuCurrent, "MSG_GLMenuCurrent", "Change Attributes / Use Current"},
    {TMessageId::MSG_GLMenuSaved, "MSG_GLMenuSaved", "Change Attributes / Use Saved"},
    {TMessageId::MSG_GLSimulation, "MSG_GLSimulation", "- SIMULATION"},
    {TMessageId::MSG_PRAdvancedHint, "MSG_PRAdvancedHint", "Toggle between Basic and Advanced Mode"},
    {TMessageId::MSG_PRByteSizeHint, "MSG_PRByteSizeHint", "Bytes"},
    {TMessageId::MSG_PRDateMinMax, "MSG_PRDateMinMax", "Min value > Max value"},
    {TMessageId::MSG_PRExcludeAll, "MSG_PRExcludeAll", "Impossible to exclude all items"},
    {TMessageId::MSG_PRGbyteSizeHint, "MSG_PRGbyteSizeHint", "GB"},
    {TMessageId::MSG_PRKbyteSizeHint, "MSG_PRKbyteSizeHint", "KB"},
    {TMessageId::MSG_PRMbyteSizeHint, "MSG_PRMbyteSizeHint", "MB"},
    {TMessageId::MSG_PRNumerical, "MSG_PRNumerical", "Please enter a numerical value"},
    {TMessageId::MSG_PRRightClickHint, "MSG_PRRightClickHint", "Right-click for advanced options"},
    {TMessageId::MSG_PRSelectionHint, "MSG_PRSelectionHint", "%d Files, %d Folders"},
    {TMessageId::MSG_PRSizeMinMax, "MSG_PRSizeMinMax", "Please check Min / Max values"},
    {TMessageId::MSG_RSDetailedHint, "MSG_RSDetailedHint", "Can be enabled/disabled at any time during processing."},
    {TMessageId::MSG_RSFileType, "MSG_RSFileType", "File"},
    {TMessageId::MSG_RSFolderType, "MSG_RSFolderType", "Folder"},
    {TMessageId::MSG_RSLogCurrent, "MSG_RSLogCurrent", "%s processed"},
    {TMessageId::MSG_RSLogEnd, "MSG_RSLogEnd", "Processing ended:"},
    {TMessageId::MSG_RSLogFIAnalyse, "MSG_RSLogFIAnalyse", "file(s) analysed"},
    {TMessageId::MSG_RSLogFIExclude, "MSG_RSLogFIExclude", "file(s) excluded"},
    {TMessageId::MSG_RSLogFIFail, "MSG_RSLogFIFail", "file(s) failed"},
    {TMessageId::MSG_RSLogFIModify, "MSG_RSLogFIModify", "file(s) modified"},
    {TMessageId::MSG_RSLogFOAnalyse, "MSG_RSLogFOAnalyse", "folder(s) analysed"},
    {TMessageId::MSG_RSLogFOExclude, "MSG_RSLogFOExclude", "folder(s) excluded"},
    {TMessageId::MSG_RSLogFOFail, "MSG_RSLogFOFail", "folder(s) failed"},
    {TMessageId::MSG_RSLogFOModify, "MSG_RSLogFOModify", "folder(s) modified"},
    {TMessageId::MSG_RSLogFail, "MSG_RSLogFail", "failed"},
    {TMessageId::MSG_RSLogInfo, "MSG_RSLogInfo", "The following reports were generated:"},
    {TMessageId::MSG_RSLogInfoDir, "MSG_RSLogInfoDir", "in folder"},
    {TMessageId::MSG_RSLogNameFailure, "MSG_RSLogNameFailure", "FW Failure"},
    {TMessageId::MSG_RSLogNameSuccess, "MSG_RSLogNameSuccess", "FW Success"},
    {TMessageId::MSG_RSLogNameSummary, "MSG_RSLogNameSummary", "FW Summary"},
    {TMessageId::MSG_RSLogProgress, "MSG_RSLogProgress", "%d files / folders processed"},
    {TMessageId::MSG_RSLogSelected, "MSG_RSLogSelected", "Selected files and folders"},
    {TMessageId::MSG_RSLogStart, "MSG_RSLogStart", "Processing started:"},
    {TMessageId::MSG_RSLogSummary, "MSG_RSLogSummary", "Processing summary:"},
    {TMessageId::MSG_RSLogPathError, "MSG_RSLogPathError",
     "Path for exported reports is invalid in settings. Select a new location for the exported reports."},
    {TMessageId::MSG_RSLogStartDate, "MSG_RSLogStartDate", "Start Date"},
    {TMessageId::MSG_RSLogEndDate, "MSG_RSLogEndDate", "End Date"},
    {TMessageId::MSG_RSLogStartTime, "MSG_RSLogStartTime", "Start Time"},
    {TMessageId::MSG_RSLogEndTime, "MSG_RSLogEndTime", "End Time"},
    {TMessageId::MSG_RSLogCreatedUnsupported, "MSG_RSLogCreatedUnsupported",
     "%d item(s) failed because their volume cannot store the requested creation time: leave the created "
     "date and time unchanged to change the rest."},
    {TMessageId::MSG_UnsupportedWindows, "MSG_UnsupportedWindows",
     "Fennrow is only supported on 64-bit Windows 10 and newer."},
}};

struct TBuiltInItem {
  std::string_view Key;
  std::string_view Text;
  int Code;
};

constexpr TBuiltInItem kTimestampModes[] = {
    {"MSG_PRNoChanges", "No changes", 0},
    {"MSG_PRDateTimeNow", "Date and time Now", 22},
    {"MSG_PRCreatedGUI", "Created value from System tab", 1},
    {"MSG_PRModifiedGUI", "Modified value from System tab", 2},
    {"MSG_PRAccessedGUI", "Accessed value from System tab", 3},
    {"MSG_PRPhotoGUI", "Picture value from Photo tab", 4},
    {"MSG_PRCreatedItem", "Created date and time from item", 5},
    {"MSG_PRModifiedItem", "Modified date and time from item", 6},
    {"MSG_PRAccessedItem", "Accessed date and time from item", 7},
    {"MSG_PRPhotoItem", "Picture date and time from JPEG", 8},
    {"MSG_PROffsetGUI", "Add/Subtract offset values", 15},
    {"MSG_PRSequenceMode", "Date and time sequence", 21},
    {"MSG_PRRandomizeGUI", "Randomize date and time", 16},
    {"MSG_PRNewestFile", "Redate with newest file", 17},
    {"MSG_PROldestFile", "Redate with oldest file", 18},
    {"MSG_PRNewestFolder", "Redate with newest folder", 19},
    {"MSG_PROldestFolder", "Redate with oldest folder", 20},
};

constexpr TBuiltInItem kRenameModes[] = {
    {"MSG_PRNoChanges", "No changes", 0},
    {"MSG_PRNameUpper", "Name UPPERCASE", 30},
    {"MSG_PRExtUpper", "Extension UPPERCASE", 31},
    {"MSG_PRNameExtUpper", "Name and extension UPPERCASE", 32},
    {"MSG_PRNameLower", "Name lowercase", 33},
    {"MSG_PRExtLower", "Extension lowercase", 34},
    {"MSG_PRNameExtLower", "Name and extension lowercase", 35},
    {"MSG_PRNameCapitalize", "Name Capitalization", 36},
    {"MSG_PRExtCapitalize", "Extension Capitalization", 37},
    {"MSG_PRNameExtCapitalize", "Name and extension Capitalization", 38},
};

constexpr TBuiltInItem kDateFilters[] = {
    {"MSG_PRCreatedBetween", "Created between", 50},   {"MSG_PRCreatedBefore", "Created before", 51},
    {"MSG_PRCreatedAfter", "Created after", 52},       {"MSG_PRModifiedBetween", "Modified between", 53},
    {"MSG_PRModifiedBefore", "Modified before", 54},   {"MSG_PRModifiedAfter", "Modified after", 55},
    {"MSG_PRAccessedBetween", "Accessed between", 56}, {"MSG_PRAccessedBefore", "Accessed before", 57},
    {"MSG_PRAccessedAfter", "Accessed after", 58},
};

constexpr TBuiltInItem kSizeFilters[] = {
    {"MSG_PRSizeBetween", "Size between", 70},
    {"MSG_PRSizeSmaller", "Size smaller", 71},
    {"MSG_PRSizeGreater", "Size greater", 72},
};

constexpr TBuiltInItem kSizeUnits[] = {
    {"MSG_PRUnitBytes", "Bytes", 80},
    {"MSG_PRUnitKBytes", "KBytes", 81},
    {"MSG_PRUnitMBytes", "MBytes", 82},
    {"MSG_PRUnitGBytes", "GBytes", 83},
};

template <size_t N>
TMessageItemList BuildList(const TBuiltInItem (&items)[N], const TMessageCatalogue& catalogue) {
  TMessageItemList list;
  list.reserve(N);
  for (const auto& item : items) {
    std::string key(item.Key);
    list.push_back({key, catalogue.ReadText(kMisc, key, std::string(item.Text)), item.Code});
  }
  return list;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string IndexedKey(std::string_view section, std::string_view component, std::string_view what, int index,
                       std::string_view tail = {}) {
  std::string key;
  key.append(section).append(".").append(component).append(".").append(what);
  key.append("[").append(std::to_string(index)).append("]").append(tail);
  return key;
}

}  // namespace

std::string_view MessageKey(TMessageId id) { return kBuiltIns[static_cast<size_t>(id)].Key; }
std::string_view BuiltInMessage(TMessageId id) { return kBuiltIns[static_cast<size_t>(id)].Text; }

// ---- TIniFile ---------------------------------------------------------------------------------

bool TIniFile::TCaseless::operator()(const std::string& a, const std::string& b) const { return LessText(a, b); }

void TIniFile::Parse(std::string_view text) {
  Clear();
  m_IgnoredLines = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  TSection* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;  // CR LF, or a lone CR
    if (pos < text.size() && text[pos] == '\n') ++pos;

    if (raw.size() > MaxLineLength) {
      ++m_IgnoredLines;
      continue;
    }
    std::string_view line = Trim(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;

    if (line.front() == '[') {
      size_t close = line.find(']');
      if (close == std::string_view::npos) {
        // A broken header must not let its keys land in the section before it.
        current = nullptr;
        ++m_IgnoredLines;
        continue;
      }
      current = &m_Sections[std::string(Trim(line.substr(1, close - 1)))];
      continue;
    }

    size_t eq = line.find('=');
    std::string_view key = eq == std::string_view::npos ? std::string_view{} : Trim(line.substr(0, eq));
    if (current == nullptr || key.empty()) {
      ++m_IgnoredLines;
      continue;
    }
    std::string_view value = Trim(line.substr(eq + 1));
    // Quotes let a value keep leading or trailing blanks.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    current->emplace(std::string(key), std::string(value));  // the first of duplicate keys wins
  }
}

const std::string* TIniFile::Find(std::string_view section, std::string_view key) const {
  auto s = m_Sections.find(std::string(section));
  if (s == m_Sections.end()) return nullptr;
  auto k = s->second.find(std::string(key));
  return k == s->second.end() ? nullptr : &k->second;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, const std::string& def) const {
  const std::string* value = Find(section, key);
  return value ? *value : def;
}

// ---- TMessageCatalogue ------------------------------------------------------------------------

TMessageCatalogue::TMessageCatalogue() { Reset(); }

void TMessageCatalogue::Reset() {
  m_File.Clear();
  m_HasFile = false;
  m_FilePath.clear();
  ApplyFile();
}

std::vector<std::string> TranslationFileCandidates() {
  std::string exe = platform::ExecutablePath();
  size_t slash = exe.rfind(platform::PathDelimiter);
  std::string folder = slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
  std::vector<std::string> candidates;
  if (!folder.empty()) candidates.push_back(folder + std::string(kFileName));
  for (const std::string& data : platform::DataFolders()) candidates.push_back(data + "/fennrow/" + std::string(kFileName));
  // The program's own installation (bin/../share), wherever its prefix is.
  if (!folder.empty()) candidates.push_back(folder + "../share/fennrow/" + std::string(kFileName));
  return candidates;
}

void TMessageCatalogue::Load() {
  Reset();
  for (const std::string& path : TranslationFileCandidates()) {
    if (platform::PathExists(path)) {
      (void)LoadFromFile(path);
      return;
    }
  }
}

bool TMessageCatalogue::LoadFromFile(const std::string& path) {
  Reset();
  std::unique_ptr<IReadFile> file;
  TOsResult opened = SystemFileSystem().OpenRead(path, file);
  if (!opened) {
    if (opened.Code != oserr::FileNotFound && opened.Code != oserr::PathNotFound)
      LogWarning("Translation file could not be read: " + path + ": " + opened.Describe(), std::string(kLogContext));
    return false;
  }
  if (file->Size() > kMaxFileSize) {
    LogWarning("Translation file is too large and was ignored: " + path, std::string(kLogContext));
    return false;
  }
  std::string text(static_cast<size_t>(file->Size()), '\0');
  size_t filled = 0;
  while (filled < text.size()) {
    size_t got = 0;
    TOsResult read = file->ReadAt(filled, text.data() + filled, text.size() - filled, got);
    if (!read) {
      LogWarning("Translation file could not be read: " + path + ": " + read.Describe(), std::string(kLogContext));
      return false;
    }
    if (got == 0) break;
    filled += got;
  }
  text.resize(filled);
  LoadFromText(text);
  m_FilePath = path;
  LogInfo("Translation file loaded: " + path, std::string(kLogContext));
  return true;
}

void TMessageCatalogue::LoadFromText(std::string_view text) {
  Reset();
  m_File.Parse(text);
  if (m_File.IgnoredLineCount() > 0)
    LogWarning("Translation file: ignored " + std::to_string(m_File.IgnoredLineCount()) + " malformed line(s)",
               std::string(kLogContext));
  m_HasFile = true;
  ApplyFile();
}

void TMessageCatalogue::ApplyFile() {
  m_Texts.assign(MessageCount, {});
  for (const auto& builtIn : kBuiltIns)
    m_Texts[static_cast<size_t>(builtIn.Id)] = ReadText(kMisc, builtIn.Key, std::string(builtIn.Text));
  m_Lists[TItemListId::TimestampModes] = BuildList(kTimestampModes, *this);
  m_Lists[TItemListId::RenameModes] = BuildList(kRenameModes, *this);
  m_Lists[TItemListId::DateFilters] = BuildList(kDateFilters, *this);
  m_Lists[TItemListId::SizeFilters] = BuildList(kSizeFilters, *this);
  m_Lists[TItemListId::SizeUnits] = BuildList(kSizeUnits, *this);
}

const TMessageItemList& TMessageCatalogue::Items(TItemListId list) const { return m_Lists.at(list); }

std::string TMessageCatalogue::ReadText(std::string_view section, std::string_view key, const std::string& def) const {
  if (!m_HasFile) return def;
  const std::string* value = m_File.Find(section, key);
  if (value == nullptr) return def;
  if (!SamePlaceholders(*value, def)) {
    LogWarning("Ignored translated text with differing placeholders: " + std::string(section) + "." +
                   std::string(key),
               std::string(kLogContext));
    return def;
  }
  return *value;
}

std::optional<std::string> TMessageCatalogue::NonEmpty(std::string_view section, const std::string& key) const {
  if (!m_HasFile) return std::nullopt;
  const std::string* value = m_File.Find(section, key);
  if (value == nullptr || value->empty()) return std::nullopt;
  return *value;
}

std::optional<std::string> TMessageCatalogue::WindowProperty(std::string_view section, std::string_view component,
                                                             std::string_view property) const {
  std::string key(section);
  if (!component.empty()) key.append(".").append(component);
  key.append(".").append(property);
  return NonEmpty(section, key);
}

std::optional<std::string> TMessageCatalogue::WindowMemoLine(std::string_view section, std::string_view component,
                                                             int index) const {
  if (!m_HasFile) return std::nullopt;
  const std::string* value = m_File.Find(section, IndexedKey(section, component, "Lines", index));
  if (value == nullptr || *value == kMemoDefault) return std::nullopt;
  return *value;
}

std::optional<std::string> TMessageCatalogue::WindowItem(std::string_view section, std::string_view component,
                                                         int index) const {
  return NonEmpty(section, IndexedKey(section, component, "Items", index));
}

std::optional<std::string> TMessageCatalogue::WindowColumnCaption(std::string_view section,
                                                                  std::string_view component, int index) const {
  return NonEmpty(section, IndexedKey(section, component, "Column", index, ".Caption"));
}

TMessageCatalogue& Messages() {
  static TMessageCatalogue catalogue;
  return catalogue;
}

// ---- Placeholders -----------------------------------------------------------------------------

std::string PlaceholderSignature(std::string_view text) {
  std::string signature;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (next == '%') {
      ++i;
      continue;
    }
    signature += (next == 'd' || next == 's') ? next : '?';
    if (next == 'd' || next == 's') ++i;
  }
  return signature;
}

bool SamePlaceholders(std::string_view a, std::string_view b) { return PlaceholderSignature(a) == PlaceholderSignature(b); }

std::string FormatMessageText(std::string_view text, std::initializer_list<TFormatArg> args) {
  std::string out;
  out.reserve(text.size());
  auto arg = args.begin();
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '%' && next == '%') {
      out += '%';
      ++i;
    } else if (c == '%' && (next == 'd' || next == 's') && arg != args.end()) {
      out += arg->Text();
      ++arg;
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace fennrow

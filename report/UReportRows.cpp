#include "report/UReportRows.h"

#include <unicode/ucasemap.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "core/UPaths.h"
#include "i18n/UMessages.h"
#include "report/UReportText.h"

namespace fennrow {

namespace {

constexpr char kAttributeLetters[6] = {'R', 'H', 'A', 'S', 'C', 'I'};
constexpr size_t kMaxRows = static_cast<size_t>(INT32_MAX);

// The texts of one row by column, from the current-item texts (the row's source form).
const std::string* DateSource(const TLogData& row, int cell) {
  switch (cell) {
    case 0: return &row.CreatedBefore;
    case 1: return &row.CreatedAfter;
    case 2: return &row.ModifiedBefore;
    case 3: return &row.ModifiedAfter;
    case 4: return &row.AccessedBefore;
    case 5: return &row.AccessedAfter;
    case 6: return &row.PhotoBefore;
    default: return &row.PhotoAfter;
  }
}

// Full Unicode case folding of UTF-8; ill-formed bytes pass through unchanged.
class TCaseFolder {
public:
  TCaseFolder() {
    UErrorCode status = U_ZERO_ERROR;
    m_Map = ucasemap_open("", U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) m_Map = nullptr;
  }
  ~TCaseFolder() {
    if (m_Map) ucasemap_close(m_Map);
  }
  TCaseFolder(const TCaseFolder&) = delete;
  TCaseFolder& operator=(const TCaseFolder&) = delete;

  void Fold(std::string_view text, std::string& out) {
    out.clear();
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii || !m_Map || text.size() > INT32_MAX / 4) {
      out.reserve(text.size());
      for (char c : text) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
      return;
    }
    out.resize(text.size() * 3 + 8);
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8FoldCase(m_Map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                      static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<size_t>(n));
      status = U_ZERO_ERROR;
      n = ucasemap_utf8FoldCase(m_Map, out.data(), n, text.data(), static_cast<int32_t>(text.size()), &status);
    }
    if (U_FAILURE(status)) {
      out.assign(text);
      return;
    }
    out.resize(static_cast<size_t>(n));
  }

private:
  UCaseMap* m_Map = nullptr;
};

// A sort key: the number compares first, the rank of the text second.
struct TSortKey {
  double Value;
  uint32_t Rank;
  uint32_t Row;
};

inline int CompareKeys(const TSortKey& a, const TSortKey& b) {
  if (a.Value < b.Value) return -1;
  if (a.Value > b.Value) return 1;
  return a.Rank < b.Rank ? -1 : (a.Rank > b.Rank ? 1 : 0);
}

// The report's quicksort: the middle element as pivot, both indexes stepping towards each other.
// The larger part is handled in the loop, so the depth stays logarithmic on any input.
template <bool Ascending>
void QuickSort(TSortKey* keys, int64_t low, int64_t high) {
  while (low < high) {
    int64_t left = low;
    int64_t right = high;
    const TSortKey pivot = keys[(low + high) / 2];
    while (left <= right) {
      if constexpr (Ascending) {
        while (CompareKeys(keys[left], pivot) < 0) ++left;
        while (CompareKeys(keys[right], pivot) > 0) --right;
      } else {
        while (CompareKeys(keys[left], pivot) > 0) ++left;
        while (CompareKeys(keys[right], pivot) < 0) --right;
      }
      if (left <= right) {
        std::swap(keys[left], keys[right]);
        ++left;
        --right;
      }
    }
    if (right - low < high - left) {
      QuickSort<Ascending>(keys, low, right);
      low = left;
    } else {
      QuickSort<Ascending>(keys, left, high);
      high = right;
    }
  }
}

// Ranks of texts by case-insensitive comparison: equal folded texts share a rank.
class TTextRanker {
public:
  void Add(uint32_t row, std::string_view text) {
    m_Folder.Fold(text, m_Scratch);
    m_Offsets.push_back({static_cast<uint64_t>(m_Pool.size()), static_cast<uint32_t>(m_Scratch.size()), row});
    m_Pool += m_Scratch;
  }

  // Writes each added row's rank into keys[i].Rank, where keys[i] was the i-th added row.
  void AssignRanks(std::vector<TSortKey>& keys) {
    std::vector<uint32_t> order(m_Offsets.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return Text(a) < Text(b); });
    uint32_t rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
      if (i > 0 && Text(order[i]) != Text(order[i - 1])) ++rank;
      keys[order[i]].Rank = rank;
    }
  }

private:
  struct TEntry {
    uint64_t Offset;
    uint32_t Length;
    uint32_t Row;
  };
  [[nodiscard]] std::string_view Text(uint32_t i) const {
    return std::string_view(m_Pool).substr(m_Offsets[i].Offset, m_Offsets[i].Length);
  }

  TCaseFolder m_Folder;
  std::string m_Scratch;
  std::string m_Pool;
  std::vector<TEntry> m_Offsets;
};

const TMessageCatalogue& Catalogue(const TMessageCatalogue* messages) { return messages ? *messages : Messages(); }

}  // namespace

const std::array<std::string, SuccessColumnCount>& BuiltInSuccessCaptions() {
  static const std::array<std::string, SuccessColumnCount> captions = {
      "Name - Before",     "Name - After",     "Folder",           "Type",
      "Attributes - Before", "Attributes - After", "Created - Before", "Created - After",
      "Modified - Before", "Modified - After", "Accessed - Before", "Accessed - After",
      "Photo - Before",    "Photo - After"};
  return captions;
}

const std::array<std::string, FailureColumnCount>& BuiltInFailureCaptions() {
  static const std::array<std::string, FailureColumnCount> captions = {"Name", "Folder"};
  return captions;
}

std::array<std::string, SuccessColumnCount> SuccessCaptions(const TMessageCatalogue& messages) {
  std::array<std::string, SuccessColumnCount> captions = BuiltInSuccessCaptions();
  for (int i = 0; i < SuccessColumnCount; ++i) {
    if (auto text = messages.WindowColumnCaption("REP_Form", "MN_SuccessList", i)) captions[i] = *text;
  }
  return captions;
}

std::array<std::string, FailureColumnCount> FailureCaptions(const TMessageCatalogue& messages) {
  std::array<std::string, FailureColumnCount> captions = BuiltInFailureCaptions();
  for (int i = 0; i < FailureColumnCount; ++i) {
    if (auto text = messages.WindowColumnCaption("REP_Form", "MN_FailureList", i)) captions[i] = *text;
  }
  return captions;
}

std::string LastPathComponent(std::string_view path) {
  path = WithoutTrailingPathDelimiters(path);
  if (path.size() == 1 && path[0] == platform::PathDelimiter) return std::string(path);
  const size_t slash = path.rfind(platform::PathDelimiter);
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ParentFolder(std::string_view path) {
  path = WithoutTrailingPathDelimiters(path);
  const size_t slash = path.rfind(platform::PathDelimiter);
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return std::string(1, platform::PathDelimiter);
  return std::string(WithoutTrailingPathDelimiters(path.substr(0, slash)));
}

TReportRows::TReportRows(const TMessageCatalogue* messages) : m_Messages(messages) {}

void TReportRows::ReportProgress(const TLogData& row, TRunState state) {
  switch (state) {
    case TRunState::Prepared:
      Clear();
      break;
    case TRunState::Processing:
    case TRunState::CancelRequested:
      (void)Add(row);
      break;
    default:
      break;
  }
}

void TReportRows::Clear() {
  m_SuccessRows.Clear();
  m_FailureRows.Clear();
  m_Strings.Clear();
  m_TextIds.clear();
  m_Texts.clear();
  m_AsideTexts.clear();
  m_SuccessOrder.clear();
  m_FailureOrder.clear();
  m_SuccessSort = {};
  m_FailureSort = {};
}

uint32_t TReportRows::InternText(std::string_view text) {
  if (auto it = m_TextIds.find(text); it != m_TextIds.end()) return it->second;
  const TStrRef ref = m_Strings.Add(text);
  const auto id = static_cast<uint32_t>(m_Texts.size());
  m_Texts.push_back(ref);
  m_TextIds.emplace(m_Strings.View(ref), id);
  return id;
}

std::string_view TReportRows::InternedText(uint32_t id) const { return m_Strings.View(m_Texts[id]); }

uint8_t TReportRows::EncodeAttributes(std::string_view text, uint64_t cellKey) {
  uint8_t bits = 0;
  bool compact = text.size() == 6;
  for (size_t i = 0; compact && i < 6; ++i) {
    if (text[i] == kAttributeLetters[i]) {
      bits |= static_cast<uint8_t>(1u << i);
    } else if (text[i] != '-') {
      compact = false;
    }
  }
  if (compact) return bits;
  m_AsideTexts.emplace(cellKey, std::string(text));
  return kAttrText;
}

void TReportRows::EncodeDate(TSuccessRow& row, int cell, const std::string& text, uint64_t cellKey) {
  uint16_t kind = kDateEmpty;
  row.Dates[cell] = 0;
  if (!text.empty()) {
    if (m_Dates.TryDecode(text, row.Dates[cell])) {
      kind = kDateValue;
    } else {
      kind = kDateText;
      m_AsideTexts.emplace(cellKey, text);
    }
  }
  row.DateKinds = static_cast<uint16_t>(row.DateKinds | (kind << (2 * cell)));
}

bool TReportRows::Add(const TLogData& row) {
  // A folder item names itself by its path's last component and sits in its parent folder.
  const bool isFolder = row.IsFolder;
  std::string folderName;
  std::string_view folder = row.Folder;
  std::string parent;
  if (isFolder) {
    folderName = LastPathComponent(row.Folder);
    parent = ParentFolder(row.Folder);
    folder = parent;
  } else {
    folder = WithoutTrailingPathDelimiters(folder);
  }

  if (!row.Success) {
    if (m_FailureRows.Size() >= kMaxRows) return false;
    TFailureRow failure;
    failure.IsFolder = isFolder;
    failure.Folder = InternText(folder);
    failure.Reason = InternReason(row.Reason);
    failure.Name = m_Strings.Add(isFolder ? std::string_view(folderName) : std::string_view(LastPathComponent(row.NameBefore)));
    const auto index = static_cast<uint32_t>(m_FailureRows.Size());
    m_FailureRows.PushBack(failure);
    if (!m_FailureOrder.empty()) m_FailureOrder.push_back(index);
    return true;
  }

  if (m_SuccessRows.Size() >= kMaxRows) return false;
  const auto index = static_cast<uint32_t>(m_SuccessRows.Size());
  const uint64_t base = static_cast<uint64_t>(index) << 4;
  TSuccessRow success;
  success.IsFolder = isFolder;
  success.Folder = InternText(folder);
  success.Reason = InternReason(row.Reason);
  if (isFolder) {
    // The context keeps one path for a folder; a folder's own names, when given, take precedence.
    success.NameBefore = m_Strings.Add(row.NameBefore.empty() ? folderName : LastPathComponent(row.NameBefore));
    success.NameAfter = row.NameAfter.empty() || row.NameAfter == row.NameBefore
                            ? success.NameBefore
                            : m_Strings.Add(LastPathComponent(row.NameAfter));
  } else {
    const std::string before = LastPathComponent(row.NameBefore);
    success.NameBefore = m_Strings.Add(before);
    success.NameAfter = row.NameAfter == before ? success.NameBefore : m_Strings.Add(row.NameAfter);
  }
  success.AttrBefore = EncodeAttributes(row.AttributesBefore, base | 8);
  success.AttrAfter = EncodeAttributes(row.AttributesAfter, base | 9);
  for (int cell = 0; cell < 8; ++cell) EncodeDate(success, cell, *DateSource(row, cell), base | cell);
  m_SuccessRows.PushBack(success);
  if (!m_SuccessOrder.empty()) m_SuccessOrder.push_back(index);
  return true;
}

std::string TReportRows::TypeText(bool isFolder) const {
  return Catalogue(m_Messages).Text(isFolder ? TMessageId::MSG_RSFolderType : TMessageId::MSG_RSFileType);
}

std::string TReportRows::SuccessCell(uint32_t index, int column) const {
  const TSuccessRow& row = m_SuccessRows[index];
  const uint64_t base = static_cast<uint64_t>(index) << 4;
  switch (static_cast<TSuccessColumn>(column)) {
    case TSuccessColumn::NameBefore: return std::string(m_Strings.View(row.NameBefore));
    case TSuccessColumn::NameAfter: return std::string(m_Strings.View(row.NameAfter));
    case TSuccessColumn::Folder: return std::string(InternedText(row.Folder));
    case TSuccessColumn::Type: return TypeText(row.IsFolder);
    case TSuccessColumn::AttributesBefore:
    case TSuccessColumn::AttributesAfter: {
      const bool before = column == static_cast<int>(TSuccessColumn::AttributesBefore);
      const uint8_t bits = before ? row.AttrBefore : row.AttrAfter;
      if (bits & kAttrText) return m_AsideTexts.at(base | (before ? 8 : 9));
      std::string text(6, '-');
      for (int i = 0; i < 6; ++i) {
        if (bits & (1u << i)) text[i] = kAttributeLetters[i];
      }
      return text;
    }
    default: break;
  }
  if (column < 6 || column >= SuccessColumnCount) return {};
  const int cell = column - 6;
  switch ((row.DateKinds >> (2 * cell)) & 3) {
    case kDateValue: return m_Dates.Encode(row.Dates[cell]);
    case kDateText: return m_AsideTexts.at(base | static_cast<uint64_t>(cell));
    default: return {};
  }
}

std::string TReportRows::FailureCell(uint32_t index, int column) const {
  const TFailureRow& row = m_FailureRows[index];
  if (column == static_cast<int>(TFailureColumn::Name)) return std::string(m_Strings.View(row.Name));
  if (column == static_cast<int>(TFailureColumn::Folder)) return std::string(InternedText(row.Folder));
  return {};
}

std::string TReportRows::SuccessText(size_t index, int column) const {
  if (index >= SuccessCount()) return {};
  return SuccessCell(m_SuccessOrder.empty() ? static_cast<uint32_t>(index) : m_SuccessOrder[index], column);
}

std::string TReportRows::FailureText(size_t index, int column) const {
  if (index >= FailureCount()) return {};
  return FailureCell(m_FailureOrder.empty() ? static_cast<uint32_t>(index) : m_FailureOrder[index], column);
}

std::string TReportRows::SuccessLine(size_t index) const {
  std::string line;
  for (int column = 0; column < SuccessColumnCount; ++column) {
    if (column > 0) line += '\t';
    AppendEscapedReportText(line, SuccessText(index, column));
  }
  return line;
}

std::string TReportRows::FailureLine(size_t index) const {
  std::string line = EscapeReportText(FailureText(index, 0));
  line += '\t';
  AppendEscapedReportText(line, FailureText(index, 1));
  return line;
}

std::string TReportRows::SuccessReason(size_t index) const {
  if (index >= SuccessCount()) return {};
  return ReasonText(m_SuccessRows[m_SuccessOrder.empty() ? index : m_SuccessOrder[index]].Reason);
}

std::string TReportRows::FailureReason(size_t index) const {
  if (index >= FailureCount()) return {};
  return ReasonText(m_FailureRows[m_FailureOrder.empty() ? index : m_FailureOrder[index]].Reason);
}

void TReportRows::ClickSuccessColumn(int column) {
  if (SuccessCount() == 0 || column < 0 || column >= SuccessColumnCount) return;
  const bool ascending = m_SuccessSort.Column == column ? !m_SuccessSort.Ascending : true;
  SortSuccess(column, ascending);
}

void TReportRows::ClickFailureColumn(int column) {
  if (FailureCount() == 0 || column < 0 || column >= FailureColumnCount) return;
  const bool ascending = m_FailureSort.Column == column ? !m_FailureSort.Ascending : true;
  SortFailure(column, ascending);
}

void TReportRows::SortSuccess(int column, bool ascending) {
  if (column < 0 || column >= SuccessColumnCount) return;
  m_SuccessSort = {column, ascending};
  Sort(true, column, ascending);
}

void TReportRows::SortFailure(int column, bool ascending) {
  if (column < 0 || column >= FailureColumnCount) return;
  m_FailureSort = {column, ascending};
  Sort(false, column, ascending);
}

void TReportRows::Sort(bool success, int column, bool ascending) {
  const size_t count = success ? SuccessCount() : FailureCount();
  std::vector<uint32_t>& order = success ? m_SuccessOrder : m_FailureOrder;
  if (count == 0) return;
  std::vector<TSortKey> keys(count);
  auto rowAt = [&](size_t i) { return order.empty() ? static_cast<uint32_t>(i) : order[i]; };

  const bool dateColumn = success && column >= 6;
  if (dateColumn) {
    // Dated cells compare chronologically and after every cell without a date; cells without a
    // date compare by their texts (empty for a value that does not exist).
    const int cell = column - 6;
    TTextRanker ranker;
    std::vector<size_t> aside;
    for (size_t i = 0; i < count; ++i) {
      const uint32_t row = rowAt(i);
      const TSuccessRow& r = m_SuccessRows[row];
      const unsigned kind = (r.DateKinds >> (2 * cell)) & 3;
      keys[i] = {kind == kDateValue ? DateTimeOrderKey(r.Dates[cell]) : -std::numeric_limits<double>::infinity(), 0, row};
      if (kind == kDateText) aside.push_back(i);
    }
    if (!aside.empty()) {
      std::vector<TSortKey> asideKeys(aside.size() + 1);
      ranker.Add(0, {});
      for (size_t a = 0; a < aside.size(); ++a) {
        ranker.Add(0, m_AsideTexts.at((static_cast<uint64_t>(keys[aside[a]].Row) << 4) | static_cast<uint64_t>(cell)));
      }
      ranker.AssignRanks(asideKeys);
      // Ranks relative to the empty text, which the cells without any text keep.
      const uint32_t emptyRank = asideKeys[0].Rank;
      for (size_t i = 0; i < count; ++i) keys[i].Rank = emptyRank;
      for (size_t a = 0; a < aside.size(); ++a) keys[aside[a]].Rank = asideKeys[a + 1].Rank;
    }
  } else {
    TTextRanker ranker;
    for (size_t i = 0; i < count; ++i) {
      const uint32_t row = rowAt(i);
      keys[i] = {0, 0, row};
      ranker.Add(row, success ? SuccessCell(row, column) : FailureCell(row, column));
    }
    ranker.AssignRanks(keys);
  }

  if (ascending) {
    QuickSort<true>(keys.data(), 0, static_cast<int64_t>(count) - 1);
  } else {
    QuickSort<false>(keys.data(), 0, static_cast<int64_t>(count) - 1);
  }
  order.resize(count);
  for (size_t i = 0; i < count; ++i) order[i] = keys[i].Row;
}

size_t TReportRows::MemoryBytes() const {
  size_t bytes = m_SuccessRows.MemoryBytes() + m_FailureRows.MemoryBytes() + m_Strings.MemoryBytes();
  bytes += m_Texts.capacity() * sizeof(TStrRef) + m_TextIds.size() * (sizeof(std::string_view) + 16) +
           m_TextIds.bucket_count() * sizeof(void*);
  bytes += (m_SuccessOrder.capacity() + m_FailureOrder.capacity()) * sizeof(uint32_t);
  for (const auto& [key, text] : m_AsideTexts) bytes += sizeof(key) + sizeof(text) + 16 + text.capacity();
  return bytes;
}

}  // namespace fennrow

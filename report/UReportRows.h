#pragma once
// The rows of the detailed report: one per processed item, in a success list (fourteen columns) and
// a failure list (two columns), sortable by any column. A run may report a million items, so rows
// are kept compact — names in a shared arena, folders interned, dates as day counts, attributes as
// bits — and every cell text is produced on demand, equal to what the row's texts gave.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "item/URunContext.h"
#include "report/UCompactStore.h"
#include "report/UDisplayDateCodec.h"

namespace fennrow {

class TMessageCatalogue;

// One report row as the progress callback receives it: the current item's texts.
using TLogData = TCurrentItemTexts;

inline constexpr int SuccessColumnCount = 14;
inline constexpr int FailureColumnCount = 2;

enum class TSuccessColumn : int {
  NameBefore = 0,
  NameAfter = 1,
  Folder = 2,
  Type = 3,
  AttributesBefore = 4,
  AttributesAfter = 5,
  CreatedBefore = 6,
  CreatedAfter = 7,
  ModifiedBefore = 8,
  ModifiedAfter = 9,
  AccessedBefore = 10,
  AccessedAfter = 11,
  PhotoBefore = 12,
  PhotoAfter = 13,
};
enum class TFailureColumn : int { Name = 0, Folder = 1 };

// The built-in captions, and the current ones (a loaded "messages.ini" may translate them through
// REP_Form.MN_SuccessList.Column[i].Caption and REP_Form.MN_FailureList.Column[i].Caption).
[[nodiscard]] const std::array<std::string, SuccessColumnCount>& BuiltInSuccessCaptions();
[[nodiscard]] const std::array<std::string, FailureColumnCount>& BuiltInFailureCaptions();
[[nodiscard]] std::array<std::string, SuccessColumnCount> SuccessCaptions(const TMessageCatalogue& messages);
[[nodiscard]] std::array<std::string, FailureColumnCount> FailureCaptions(const TMessageCatalogue& messages);

// The report's path rules: the last component of a folder path and its parent folder, both
// without a trailing delimiter (the root stays "/").
[[nodiscard]] std::string LastPathComponent(std::string_view path);
[[nodiscard]] std::string ParentFolder(std::string_view path);

// Where the progress callback hands each report row: the rows themselves, or a window that shows
// them while they arrive.
class IReportSink {
public:
  virtual ~IReportSink() = default;
  virtual void ReportProgress(const TLogData& row, TRunState state) = 0;
};

struct TSortState {
  int Column = -1;  // -1: unsorted
  bool Ascending = true;
};

class TReportRows : public IReportSink {
public:
  // The type texts come from `messages` (the process-wide catalogue when null).
  explicit TReportRows(const TMessageCatalogue* messages = nullptr);
  TReportRows(const TReportRows&) = delete;
  TReportRows& operator=(const TReportRows&) = delete;

  // The report window's side of the progress callback: state 2 empties both lists and their sort
  // states, 3 and 4 append the row to the success or the failure list; other states change nothing.
  void ReportProgress(const TLogData& row, TRunState state) override;
  void Clear();
  // False only when the list already holds the largest 32-bit signed count of rows.
  bool Add(const TLogData& row);

  [[nodiscard]] size_t SuccessCount() const { return m_SuccessRows.Size(); }
  [[nodiscard]] size_t FailureCount() const { return m_FailureRows.Size(); }

  // Cell texts in the current sort order.
  [[nodiscard]] std::string SuccessText(size_t index, int column) const;
  [[nodiscard]] std::string FailureText(size_t index, int column) const;
  // A whole row's cells, escaped as report text and joined by tabs (the export's line form).
  [[nodiscard]] std::string SuccessLine(size_t index) const;
  [[nodiscard]] std::string FailureLine(size_t index) const;
  // Why a row's requested change was not made, or why it failed; empty when all was done. Kept
  // beside the columns: the exported files keep their columns.
  [[nodiscard]] std::string SuccessReason(size_t index) const;
  [[nodiscard]] std::string FailureReason(size_t index) const;

  // A column click: the same column again inverts the direction, another sorts ascending.
  // Nothing happens while the list is empty or the column does not exist.
  void ClickSuccessColumn(int column);
  void ClickFailureColumn(int column);
  void SortSuccess(int column, bool ascending);
  void SortFailure(int column, bool ascending);
  [[nodiscard]] TSortState SuccessSort() const { return m_SuccessSort; }
  [[nodiscard]] TSortState FailureSort() const { return m_FailureSort; }

  // Bytes held by the rows (for benchmarks).
  [[nodiscard]] size_t MemoryBytes() const;

private:
  // Date cells: 2 bits each in DateKinds.
  enum : uint8_t { kDateEmpty = 0, kDateValue = 1, kDateText = 2 };
  // Attribute cells: RHASCI bits 0..5; kAttrText: the text is kept aside.
  enum : uint8_t { kAttrText = 0x80 };

  static constexpr uint32_t kNoText = UINT32_MAX;

  struct TSuccessRow {
    double Dates[8];  // created, modified, accessed, photo; each before, after
    TStrRef NameBefore, NameAfter;
    uint32_t Folder = 0;
    uint32_t Reason = kNoText;
    uint16_t DateKinds = 0;
    uint8_t AttrBefore = 0, AttrAfter = 0;
    bool IsFolder = false;
  };
  struct TFailureRow {
    TStrRef Name;
    uint32_t Folder = 0;
    uint32_t Reason = kNoText;
    bool IsFolder = false;
  };

  // Folders and reasons repeat from row to row: each text is kept once.
  [[nodiscard]] uint32_t InternText(std::string_view text);
  [[nodiscard]] std::string_view InternedText(uint32_t id) const;
  [[nodiscard]] uint32_t InternReason(std::string_view reason) { return reason.empty() ? kNoText : InternText(reason); }
  [[nodiscard]] std::string ReasonText(uint32_t id) const {
    return id == kNoText ? std::string() : std::string(InternedText(id));
  }
  [[nodiscard]] uint8_t EncodeAttributes(std::string_view text, uint64_t cellKey);
  void EncodeDate(TSuccessRow& row, int cell, const std::string& text, uint64_t cellKey);

  [[nodiscard]] std::string SuccessCell(uint32_t row, int column) const;
  [[nodiscard]] std::string FailureCell(uint32_t row, int column) const;
  [[nodiscard]] std::string TypeText(bool isFolder) const;

  void Sort(bool success, int column, bool ascending);

  const TMessageCatalogue* m_Messages;
  TDisplayDateCodec m_Dates;
  TStringArena m_Strings;
  std::unordered_map<std::string_view, uint32_t> m_TextIds;
  std::vector<TStrRef> m_Texts;
  TBlockArray<TSuccessRow> m_SuccessRows;
  TBlockArray<TFailureRow> m_FailureRows;
  // Cell texts that are not in the compact form, by (row << 4 | cell).
  std::unordered_map<uint64_t, std::string> m_AsideTexts;
  // Display order: row numbers; empty while unsorted.
  std::vector<uint32_t> m_SuccessOrder, m_FailureOrder;
  TSortState m_SuccessSort, m_FailureSort;
};

}  // namespace fennrow

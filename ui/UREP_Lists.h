#pragma once
// The two lists of the report window. A model holds the list's item count and its captions,
// nothing per row: the view asks for the texts of the rows it draws, and the model reads them from
// the report rows. A name may hold tabs, line breaks or bytes that are not UTF-8: cells show the
// report's escaped form, so a row stays one line on screen and in the clipboard.

#include <QAbstractTableModel>
#include <QStringList>
#include <QTableView>
#include <string>
#include <vector>

#include "report/UReportRows.h"

namespace fennrow {

enum class TReportList { Success, Failure };

class TReportListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // The failure list shows the reason of each failure after its two report columns.
  static constexpr int FailureReasonColumn = FailureColumnCount;

  TReportListModel(const TReportRows& rows, TReportList list, QObject* parent = nullptr);

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override;

  // The list's item count, as a virtual list is told it: a larger count adds rows at the end,
  // a smaller one starts the list afresh.
  void SetCount(size_t count);
  // The rows were sorted: every shown text may have changed.
  void RowsReordered();

  [[nodiscard]] TReportList List() const { return m_List; }
  // A cell's text as the rows hold it (unescaped); empty outside the list.
  [[nodiscard]] std::string CellText(int row, int column) const;
  // The folder the row's item lies in.
  [[nodiscard]] std::string FolderOf(int row) const;
  // The row's cells as one line: escaped, joined by tabs (hidden columns included).
  [[nodiscard]] std::string Line(int row) const;
  // The captions of the report's own columns, as the export writes them.
  [[nodiscard]] std::vector<std::string> ReportCaptions() const;

 private:
  const TReportRows& m_Rows;
  TReportList m_List;
  int m_Count = 0;
  QStringList m_Captions;
};

// A report list: whole rows, read-only, sorted by the window on a header click (never by itself),
// Ctrl+C handed to the window.
class TReportView : public QTableView {
  Q_OBJECT
 public:
  explicit TReportView(QWidget* parent = nullptr);

  // The selected rows, in list order.
  [[nodiscard]] std::vector<int> SelectedRows() const;

 signals:
  void CopyRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace fennrow

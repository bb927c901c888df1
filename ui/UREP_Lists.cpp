#include "ui/UREP_Lists.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <algorithm>

#include "report/UReportText.h"
#include "ui/UQtSupport.h"

namespace fennrow {

// ---- TReportListModel ----

TReportListModel::TReportListModel(const TReportRows& rows, TReportList list, QObject* parent)
    : QAbstractTableModel(parent), m_Rows(rows), m_List(list) {
  if (list == TReportList::Success) {
    for (const std::string& caption : BuiltInSuccessCaptions()) m_Captions << ToQt(caption);
  } else {
    for (const std::string& caption : BuiltInFailureCaptions()) m_Captions << ToQt(caption);
    m_Captions << tr("Reason");
  }
}

int TReportListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : m_Count;
}

int TReportListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_Captions.size());
}

QVariant TReportListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_Count) return {};
  if (role == Qt::DisplayRole) return ToQt(EscapeReportText(CellText(index.row(), index.column())));
  // A reason may be longer than its column.
  if (role == Qt::ToolTipRole && m_List == TReportList::Failure && index.column() == FailureReasonColumn) {
    return ToQt(EscapeReportText(CellText(index.row(), index.column())));
  }
  return {};
}

QVariant TReportListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= m_Captions.size()) return {};
  if (role == Qt::DisplayRole) return m_Captions[section];
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

bool TReportListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                     int role) {
  if (orientation != Qt::Horizontal || role != Qt::EditRole || section < 0 || section >= m_Captions.size())
    return false;
  m_Captions[section] = value.toString();
  emit headerDataChanged(orientation, section, section);
  return true;
}

void TReportListModel::SetCount(size_t count) {
  const int target = static_cast<int>(std::min<size_t>(count, INT32_MAX));
  if (target == m_Count) return;
  if (target > m_Count) {
    beginInsertRows({}, m_Count, target - 1);
    m_Count = target;
    endInsertRows();
    return;
  }
  beginResetModel();
  m_Count = target;
  endResetModel();
}

void TReportListModel::RowsReordered() {
  if (m_Count == 0) return;
  emit dataChanged(index(0, 0), index(m_Count - 1, columnCount() - 1), {Qt::DisplayRole});
}

std::string TReportListModel::CellText(int row, int column) const {
  if (row < 0 || row >= m_Count) return {};
  const auto at = static_cast<size_t>(row);
  if (m_List == TReportList::Success) return m_Rows.SuccessText(at, column);
  if (column == FailureReasonColumn) return m_Rows.FailureReason(at);
  return m_Rows.FailureText(at, column);
}

std::string TReportListModel::FolderOf(int row) const {
  return CellText(row, m_List == TReportList::Success ? static_cast<int>(TSuccessColumn::Folder)
                                                      : static_cast<int>(TFailureColumn::Folder));
}

std::string TReportListModel::Line(int row) const {
  if (row < 0 || row >= m_Count) return {};
  const auto at = static_cast<size_t>(row);
  if (m_List == TReportList::Success) return m_Rows.SuccessLine(at);
  std::string line = m_Rows.FailureLine(at);
  line += '\t';
  AppendEscapedReportText(line, m_Rows.FailureReason(at));
  return line;
}

std::vector<std::string> TReportListModel::ReportCaptions() const {
  const int count = m_List == TReportList::Success ? SuccessColumnCount : FailureColumnCount;
  std::vector<std::string> captions;
  for (int i = 0; i < count; ++i) captions.push_back(FromQt(m_Captions[i]));
  return captions;
}

// ---- TReportView ----

TReportView::TReportView(QWidget* parent) : QTableView(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(false);
  setWordWrap(false);
  setTextElideMode(Qt::ElideRight);
  setShowGrid(false);
  setAlternatingRowColors(true);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSortIndicatorShown(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

std::vector<int> TReportView::SelectedRows() const {
  std::vector<int> rows;
  if (!selectionModel()) return rows;
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

void TReportView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    emit CopyRequested();
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

}  // namespace fennrow

#include "ui/UREP.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "core/UDebugLog.h"
#include "i18n/UMessages.h"
#include "item/URunContext.h"
#include "ui/UBesidePlacement.h"
#include "ui/UQtSupport.h"
#include "ui/UWindowTexts.h"

namespace fennrow {

TREP_Form::TREP_Form(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("REP_Form"));
  setWindowTitle(tr("Detailed Reporting"));
  setSizeGripEnabled(true);
  m_SuccessModel = new TReportListModel(m_Rows, TReportList::Success, this);
  m_FailureModel = new TReportListModel(m_Rows, TReportList::Failure, this);
  BuildWindow();
  ConnectLists();
  ApplyWindowTexts(this, "REP_Form", Messages());
}

void TREP_Form::BuildWindow() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  MN_Splitter = new QSplitter(Qt::Vertical, this);
  MN_Splitter->setObjectName(QStringLiteral("MN_Splitter"));
  MN_SuccessList = new TReportView(MN_Splitter);
  MN_SuccessList->setObjectName(QStringLiteral("MN_SuccessList"));
  MN_SuccessList->setAccessibleName(tr("Changed items"));
  MN_SuccessList->setModel(m_SuccessModel);
  MN_FailureList = new TReportView(MN_Splitter);
  MN_FailureList->setObjectName(QStringLiteral("MN_FailureList"));
  MN_FailureList->setAccessibleName(tr("Failed items"));
  MN_FailureList->setModel(m_FailureModel);
  MN_Splitter->addWidget(MN_SuccessList);
  MN_Splitter->addWidget(MN_FailureList);
  MN_Splitter->setStretchFactor(0, 0);
  MN_Splitter->setStretchFactor(1, 1);
  for (int column = 0; column < SuccessColumnCount; ++column) {
    MN_SuccessList->setColumnWidth(column, SuccessColumnWidth);
  }
  for (int column = 0; column < m_FailureModel->columnCount(); ++column) {
    MN_FailureList->setColumnWidth(column, FailureColumnWidth);
  }
  MN_FailureList->horizontalHeader()->setStretchLastSection(true);
  // The splitter may leave a list any height; the first failure's rule moves it exactly.
  for (TReportView* list : {MN_SuccessList, MN_FailureList}) list->setMinimumHeight(1);
  layout->addWidget(MN_Splitter, 1);

  auto* bottom = new QHBoxLayout;
  MN_ShowOldValues = new QCheckBox(tr("Show old values"), this);
  MN_ShowOldValues->setObjectName(QStringLiteral("MN_ShowOldValues"));
  MN_ShowOldValues->setChecked(true);
  MN_ButtonClose = new QPushButton(tr("Close"), this);
  MN_ButtonClose->setObjectName(QStringLiteral("MN_ButtonClose"));
  bottom->addWidget(MN_ShowOldValues, 1);
  bottom->addWidget(MN_ButtonClose);
  layout->addLayout(bottom);

  setMinimumSize(ClientWidth, ClientHeight);
  resize(ClientWidth, ClientHeight);
  // The splitter knows its height only once the layout has run.
  layout->activate();
  const int total = MN_Splitter->height() - MN_Splitter->handleWidth();
  MN_Splitter->setSizes({SuccessListHeight, qMax(0, total - SuccessListHeight)});
}

void TREP_Form::ConnectLists() {
  connect(MN_ShowOldValues, &QCheckBox::toggled, this, &TREP_Form::Refresh);
  connect(MN_ButtonClose, &QPushButton::clicked, this, &QWidget::hide);
  connect(MN_SuccessList->horizontalHeader(), &QHeaderView::sectionClicked, this,
          &TREP_Form::SuccessListColumnClick);
  connect(MN_FailureList->horizontalHeader(), &QHeaderView::sectionClicked, this,
          &TREP_Form::FailureListColumnClick);
  for (TReportView* list : {MN_SuccessList, MN_FailureList}) {
    connect(list, &TReportView::CopyRequested, this, [this, list] { CopySelection(list); });
    connect(list, &QAbstractItemView::doubleClicked, this,
            [this, list](const QModelIndex& index) { OpenFolderOf(list, index.row()); });
  }
}

void TREP_Form::showEvent(QShowEvent* event) {
  MN_ButtonClose->setDefault(true);
  Refresh();
  PlaceOnFirstShow();
  QDialog::showEvent(event);
}

void TREP_Form::PlaceOnFirstShow() {
  if (!m_FirstShow) return;
  m_FirstShow = false;
  QWidget* main = parentWidget();
  QRect workArea;
  if (!main || !PlacementWorkArea(main, workArea)) return;
  move(PlaceReportWindow(main->frameGeometry(), frameGeometry().size(), workArea));
}

void TREP_Form::ShowReport() {
  Refresh();
  show();
  raise();
  activateWindow();
}

void TREP_Form::Refresh() {
  m_SuccessModel->SetCount(m_Rows.SuccessCount());
  m_FailureModel->SetCount(m_Rows.FailureCount());
  // A hidden column comes back at the width it had.
  const bool show = MN_ShowOldValues->isChecked();
  for (int column : BeforeColumns) MN_SuccessList->setColumnHidden(column, !show);
}

// ---- The run's rows ----

void TREP_Form::ReportProgress(const TLogData& row, TRunState state) {
  switch (state) {
    case TRunState::Prepared:
      ProcessPendingMessages();
      RunPrepared();
      break;
    case TRunState::Processing:
    case TRunState::CancelRequested:
      ProcessPendingMessages();
      ItemProcessed(row);
      break;
    case TRunState::Finishing:
      ProcessPendingMessages();
      Refresh();
      break;
    default:
      break;
  }
}

void TREP_Form::ProcessPendingMessages() {
  if (m_Context) m_Context->ProcessPendingMessages();
}

void TREP_Form::RunPrepared() {
  m_RunClock.start();
  m_LastGrowth = -1;
  // The lists forget their rows before the rows go.
  m_SuccessModel->SetCount(0);
  m_FailureModel->SetCount(0);
  m_Rows.ReportProgress({}, TRunState::Prepared);
  ShowSortIndicator(MN_SuccessList, m_Rows.SuccessSort());
  ShowSortIndicator(MN_FailureList, m_Rows.FailureSort());
}

void TREP_Form::ItemProcessed(const TLogData& row) {
  const size_t failures = m_Rows.FailureCount();
  m_Rows.ReportProgress(row, TRunState::Processing);
  if (m_Rows.FailureCount() > failures && MN_FailureList->height() < HiddenFailureHeight) RevealFailureList();
  const qint64 age = RunAgeMs ? RunAgeMs() : (m_RunClock.isValid() ? m_RunClock.elapsed() : 0);
  if (age > GrowAfterMs && (m_LastGrowth < 0 || age - m_LastGrowth >= GrowIntervalMs)) {
    m_LastGrowth = age;
    PushCounts();
  }
}

void TREP_Form::RevealFailureList() {
  QList<int> sizes = MN_Splitter->sizes();
  if (sizes.size() != 2) return;
  const int step = qMin(RevealFailureStep, sizes[0]);
  sizes[0] -= step;
  sizes[1] += step;
  MN_Splitter->setSizes(sizes);
}

void TREP_Form::PushCounts() {
  m_SuccessModel->SetCount(m_Rows.SuccessCount());
  m_FailureModel->SetCount(m_Rows.FailureCount());
}

// ---- Sorting ----

void TREP_Form::SuccessListColumnClick(int column) {
  ListColumnClick(MN_SuccessList, column);
}

void TREP_Form::FailureListColumnClick(int column) {
  ListColumnClick(MN_FailureList, column);
}

void TREP_Form::ListColumnClick(TReportView* list, int column) {
  const bool success = list == MN_SuccessList;
  const size_t rows = success ? m_Rows.SuccessCount() : m_Rows.FailureCount();
  // The failure list's reason column is the window's own, not one of the report's: it does not sort.
  const int columns = success ? SuccessColumnCount : FailureColumnCount;
  if (rows > 0 && column < columns) {
    if (success) {
      m_Rows.ClickSuccessColumn(column);
    } else {
      m_Rows.ClickFailureColumn(column);
    }
    list->clearSelection();
    ModelOf(list)->RowsReordered();
  }
  // Also after a click that sorted nothing: the header shows the indicator it had.
  ShowSortIndicator(list, success ? m_Rows.SuccessSort() : m_Rows.FailureSort());
}

void TREP_Form::ShowSortIndicator(TReportView* list, const TSortState& sort) {
  QHeaderView* header = list->horizontalHeader();
  header->setSortIndicatorShown(sort.Column >= 0);
  header->setSortIndicator(sort.Column, sort.Ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// ---- Copying and opening ----

TReportListModel* TREP_Form::ModelOf(const TReportView* list) const {
  return list == MN_SuccessList ? m_SuccessModel : m_FailureModel;
}

void TREP_Form::CopySelection(TReportView* list) {
  const TReportListModel* model = ModelOf(list);
  std::string text;
  for (int row : list->SelectedRows()) {
    text += model->Line(row);
    text += '\n';
  }
  if (text.empty()) return;
  QGuiApplication::clipboard()->setText(ToQt(text));
}

void TREP_Form::OpenFolderOf(TReportView* list, int row) {
  const std::string folder = ModelOf(list)->FolderOf(row);
  if (folder.empty()) return;
  const bool opened = OpenFolder ? OpenFolder(ToQt(folder)) : OpenWithDefaultHandler(ToQt(folder));
  if (!opened) LogWarning("The folder could not be opened: " + folder, "OpenFolderOf");
}

}  // namespace fennrow

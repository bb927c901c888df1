#pragma once
// The "Detailed Reporting" window: the items a run changed (success list, fourteen columns) and
// those that failed (failure list), as virtual lists over the report rows it keeps. During a run it
// receives every row from the summary log, and the lists grow while the run proceeds; a click on a
// header sorts by that column. Created once by the main window, then hidden and shown; its rows
// live until the next run starts.

#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSplitter>
#include <functional>
#include <string>
#include <vector>

#include "report/UReportRows.h"
#include "ui/UREP_Lists.h"

namespace fennrow {

class TRunContext;

class TREP_Form : public QDialog, public IReportSink {
  Q_OBJECT
 public:
  static constexpr int ClientWidth = 650, ClientHeight = 340;
  static constexpr int SuccessListHeight = 218;
  static constexpr int SuccessColumnWidth = 120, FailureColumnWidth = 240;
  // A failure list lower than this is shown by moving the splitter this far up.
  static constexpr int HiddenFailureHeight = 45, RevealFailureStep = 60;
  // The lists follow the rows once the run is older than this, at most every GrowIntervalMs: telling
  // a Qt view about one more row costs microseconds, and it shows them only when events are
  // handled, which a run lets happen every 20 ms.
  static constexpr qint64 GrowAfterMs = 150, GrowIntervalMs = 20;

  explicit TREP_Form(QWidget* parent = nullptr);

  // The run whose rows arrive (it lets pending window messages be handled).
  void SetContext(TRunContext* context) { m_Context = context; }

  [[nodiscard]] TReportRows& Rows() { return m_Rows; }
  [[nodiscard]] const TReportRows& Rows() const { return m_Rows; }

  // The summary log's hand-off: 2 empties the lists, 3 and 4 add a row, 5 refreshes.
  void ReportProgress(const TLogData& row, TRunState state) override;
  // The lists' counts from the rows, and the "before" columns shown or hidden.
  void Refresh();
  void ShowReport();

  // A header click: sorts by that column, or inverts the direction of the same column.
  void SuccessListColumnClick(int column);
  void FailureListColumnClick(int column);
  // The selected rows of a list to the clipboard, one line each, cells separated by tabs.
  void CopySelection(TReportView* list);
  // Opens the folder of a list's row in the file manager.
  void OpenFolderOf(TReportView* list, int row);

  // The captions of the export's columns (translated ones included).
  [[nodiscard]] std::vector<std::string> SuccessCaptions() const { return m_SuccessModel->ReportCaptions(); }
  [[nodiscard]] std::vector<std::string> FailureCaptions() const { return m_FailureModel->ReportCaptions(); }
  [[nodiscard]] TReportListModel* SuccessModel() const { return m_SuccessModel; }
  [[nodiscard]] TReportListModel* FailureModel() const { return m_FailureModel; }

  TReportView* MN_SuccessList = nullptr;
  QSplitter* MN_Splitter = nullptr;
  TReportView* MN_FailureList = nullptr;
  QCheckBox* MN_ShowOldValues = nullptr;
  QPushButton* MN_ButtonClose = nullptr;

  // Seams for tests. Milliseconds since the run started (empty: measured from state 2); how a
  // folder is opened (empty: the desktop's default handler).
  std::function<qint64()> RunAgeMs;
  std::function<bool(const QString&)> OpenFolder;

  static constexpr int BeforeColumns[] = {0, 4, 6, 8, 10, 12};

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildWindow();
  void ConnectLists();
  void RunPrepared();
  void ItemProcessed(const TLogData& row);
  void RevealFailureList();
  void PushCounts();
  void ProcessPendingMessages();
  void ListColumnClick(TReportView* list, int column);
  void ShowSortIndicator(TReportView* list, const TSortState& sort);
  void PlaceOnFirstShow();
  [[nodiscard]] TReportListModel* ModelOf(const TReportView* list) const;

  TReportRows m_Rows;
  TReportListModel* m_SuccessModel = nullptr;
  TReportListModel* m_FailureModel = nullptr;
  TRunContext* m_Context = nullptr;
  QElapsedTimer m_RunClock;
  qint64 m_LastGrowth = -1;  // the run's age when the counts were last pushed
  bool m_FirstShow = true;
};

}  // namespace fennrow

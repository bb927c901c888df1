#pragma once
// The main window: the selection, the requested changes (the processing profile), the progress and
// summary of a run, the global settings and the About page. It owns the application context and
// the secondary windows, starts runs in the GUI thread and keeps itself responsive through the
// event pump while the engine works. A dialog-style window: Enter presses OK, Escape Cancel.

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/UAppContext.h"
#include "core/URegistry.h"
#include "report/USummaryLog.h"
#include "settings/USettings.h"
#include "ui/UEventPump.h"
#include "ui/UOtherPages.h"
#include "ui/UPlacement.h"
#include "ui/UPropertiesPage.h"

class QLineEdit;

namespace fennrow {

class TCFM_Form;
class TPRF_Form;
class TREP_Form;
class TRST_Form;
class TUND_Form;

class TMN_Form : public QDialog {
  Q_OBJECT
 public:
  explicit TMN_Form(TRegistryStore& registry = TRegistryStore::User(), QWidget* parent = nullptr);
  ~TMN_Form() override;

  // Start-up with the shell payload (empty in portable/drop mode).
  void InitializeApplication(const std::string& payload);

  // The window's operations, as their handlers call them.
  void UpdateControls();
  void LoadFormFromProfile(bool newSelection);
  void CaptureProfile();
  void CaptureSettings();
  [[nodiscard]] bool ValidateRanges();
  void StartProcessing(QObject* sender);
  void DetectUIChanges(QObject* sender);
  void FormDropFiles(const QStringList& names, bool ctrlHeld);
  void ProcessDroppedItems(int contextId);
  void CheckNumericalValue(QLineEdit* edit);
  void ExportReports(bool ask);
  // "Undo last run" (UMN_Undo): the newest run of the selection taken back, after a confirmation.
  void UndoLastRun();
  // The newest run of the selection that an undo would take back; false when there is none.
  [[nodiscard]] bool FindRunToUndo(TJournalRun& run) const;
  void PlaceWindow();
  [[nodiscard]] bool FormCloseQuery() const;
  void FormClose();

  // The date-time and attribute context menus, as opened on a control.
  void PopupDateTimeMenu(TDateTimePicker* picker, const QPoint& globalPos);
  void PopupAttributeMenu(QWidget* source, const QPoint& globalPos);
  void PrepareDateTimeMenu(TDateTimePicker* picker);
  void DateTimeMenuClick(QAction* action);
  void AttributeMenuClick(QAction* action);

  [[nodiscard]] TAppContext& Context() { return *m_Context; }
  [[nodiscard]] TPropertiesPage* Properties() const { return m_Properties; }
  [[nodiscard]] TReportingPage* Reporting() const { return m_Reporting; }
  [[nodiscard]] TSettingsPage* Settings() const { return m_Settings; }
  [[nodiscard]] TAboutPage* About() const { return m_About; }
  [[nodiscard]] TREP_Form* ReportWindow() const;
  [[nodiscard]] TSummaryLog& SummaryLog() { return *m_Log; }
  [[nodiscard]] const QStringList& DroppedFiles() const { return m_Dropped; }
  [[nodiscard]] bool IsUpdating() const { return m_Updating; }

  QTabWidget* MN_Selector = nullptr;
  QCheckBox* MN_Simulate = nullptr;
  QPushButton* MN_ButtonOK = nullptr;
  QPushButton* MN_ButtonCancel = nullptr;
  QPushButton* MN_ButtonApply = nullptr;
  QMenu* MN_DTContext = nullptr;
  QMenu* MN_AttributeContext = nullptr;
  QMenu* MN_DragDropContext = nullptr;
  QObject* MN_FolderSelect = nullptr;  // holds the folder dialog's Title

  // Seams for tests and for other desktops. Empty: the real dialog or screen.
  std::function<QString(const QString& title, const QString& startFolder)> SelectFolder;
  std::function<std::vector<TScreenArea>()> ScreenAreas;
  // Shows the drop menu; returns the chosen action (null for none).
  std::function<QAction*(QMenu* menu, const QPoint& globalPos)> ExecMenu;

  // The longest time between two event-loop turns during the last run, in ms (the speed probe).
  [[nodiscard]] qint64 LongestRunGapMs() const { return m_LongestGapMs; }

 signals:
  // After a run has ended and the window has settled (for tests and the speed probe).
  void RunFinished();

 public slots:
  // Escape: the Cancel button.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildWindow();
  void BuildMenus();
  void ConnectChangeHandlers();
  void ApplyTexts();
  void ApplyStayOnTop();
  void LoadSettingsPage();
  void ShowSelection();
  void FitSelectionText();
  void UpdateWindowControls();
  void UpdateReportingAndSettings(bool idle);
  [[nodiscard]] TSelectionFacts Facts() const;
  [[nodiscard]] bool IsIdle() const;
  void MarkChanged();

  // Run start, in StartProcessing's order.
  [[nodiscard]] bool ConfirmRun();
  // `run`: what runs instead of the selection's run (an undo).
  void ExecuteRun(const std::function<void()>& run = {});
  void FinishRun(QObject* sender);
  void ShowReportPage();
  void OnRunProgress(const TLogData& row, TRunState state);
  void SyncProgressTexts();

  void SaveSettingsByRequest();
  void ResetSettings();
  void Browse();
  [[nodiscard]] QString AskFolder(const QString& startFolder);
  [[nodiscard]] TCFM_Form* ConfirmationDialog();
  [[nodiscard]] TRST_Form* ResetDialog();
  [[nodiscard]] TUND_Form* UndoDialog();
  [[nodiscard]] std::vector<TScreenArea> CurrentScreenAreas() const;
  [[nodiscard]] static std::vector<std::string> LocalPaths(const QMimeData* data);

  // The settings store's operations on the context's profile and global settings.
  void LoadStoredSettings();
  void ReadStoredProfile();
  // The settings and, when `withProfile`, the profile, in one replace of the settings file.
  [[nodiscard]] bool SaveStored(bool withProfile);

  std::unique_ptr<TAppContext> m_Context;
  TSettingsStore m_Store;
  TEventPump m_Pump;
  std::unique_ptr<TSummaryLog> m_Log;
  TPropertiesPage* m_Properties = nullptr;
  TReportingPage* m_Reporting = nullptr;
  TSettingsPage* m_Settings = nullptr;
  TAboutPage* m_About = nullptr;
  QPointer<TPRF_Form> m_Filter;
  QPointer<TREP_Form> m_Report;
  QPointer<TCFM_Form> m_Confirmation;
  QPointer<TRST_Form> m_Reset;
  QPointer<TUND_Form> m_UndoConfirmation;
  QPointer<QWidget> m_PopupSource;
  QStringList m_Dropped;
  std::string m_SelectionText;
  bool m_Updating = false;
  bool m_ResetDone = false;
  bool m_Closed = false;
  bool m_FirstPaintSeen = false;
  bool m_Shown = false;
  bool m_CheckingNumber = false;
  qint64 m_LongestGapMs = 0;
};

}  // namespace fennrow

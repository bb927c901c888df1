// The main window's common change handler and the actions of its buttons.
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMouseEvent>

#include "core/UDebugLog.h"
#include "core/UPaths.h"
#include "core/UPlatform.h"
#include "ui/UMN_Form.h"
#include "ui/UPRF.h"
#include "ui/UProgramInfo.h"
#include "ui/UQtSupport.h"
#include "ui/UREP.h"
#include "ui/URST.h"

namespace fennrow {

void TMN_Form::DetectUIChanges(QObject* sender) {
  if (m_Updating || m_Context->RunState == TRunState::NotReady) return;
  TPropertiesPage& pr = *m_Properties;
  TReportingPage& rs = *m_Reporting;
  TSettingsPage& gs = *m_Settings;
  if (sender == pr.PR_ButtonAdvanced) {
    if (m_Filter && m_Filter->ShowFilter(*m_Context)) m_Context->PendingChanges = true;
    UpdateControls();
  } else if (sender == rs.RS_DetailedLogging) {
    m_Context->Profile.DetailedLogging = rs.RS_DetailedLogging->isChecked();
  } else if (sender == rs.RS_ButtonDetails) {
    if (m_Report) m_Report->ShowReport();
  } else if (sender == rs.RS_ButtonExport) {
    ExportReports(QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier));
  } else if (sender == rs.RS_ButtonUndo) {
    UndoLastRun();
  } else if (sender == gs.GS_ButtonBrowse) {
    Browse();
  } else if (sender == gs.GS_ButtonReset) {
    ResetSettings();
  } else if (sender == gs.GS_ButtonSave) {
    SaveSettingsByRequest();
  } else if (sender == m_About->AB_ButtonUserGuide) {
    const std::string guide = UserGuidePath();
    if (guide.empty() || !OpenWithDefaultHandler(ToQt(guide))) {
      LogWarning(
          "The user guide could not be opened: " + (guide.empty() ? std::string("not installed") : guide),
          "AB_ButtonUserGuide");
    }
  } else if (sender == m_About->AB_WebValue) {
    OpenWithDefaultHandler(QStringLiteral("https://") + m_About->AB_WebValue->text());
  } else {
    MarkChanged();
  }
}

void TMN_Form::MarkChanged() {
  m_Context->PendingChanges = true;
  m_Context->Profile.Simulation = MN_Simulate->isChecked();
  UpdateControls();
}

bool TMN_Form::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_Properties->PR_Selected && event->type() == QEvent::Resize) FitSelectionText();
  if (watched == m_About->AB_WebValue) {
    const bool click = event->type() == QEvent::MouseButtonRelease &&
                       static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    const bool key =
        event->type() == QEvent::KeyPress && (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space ||
                                              static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return);
    if (click || key) {
      DetectUIChanges(watched);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

QString TMN_Form::AskFolder(const QString& startFolder) {
  const QString title = MN_FolderSelect->property("Title").toString();
  if (SelectFolder) return SelectFolder(title, startFolder);
  return QFileDialog::getExistingDirectory(this, title, startFolder, QFileDialog::ShowDirsOnly);
}

void TMN_Form::Browse() {
  const std::string stored = m_Context->Profile.ExportLocation;
  const bool exists = !stored.empty() && platform::PathExists(stored);
  const QString folder = AskFolder(ToQt(exists ? stored : DesktopFolder()));
  if (folder.isEmpty()) return;
  m_Settings->GS_ExportLocation->setText(folder);
  CaptureSettings();
}

void TMN_Form::ResetSettings() {
  if (!ResetDialog()->ConfirmReset()) return;
  m_ResetDone = true;
  m_Store.DeleteAllSettings();
  close();
  QCoreApplication::quit();
}

void TMN_Form::SaveSettingsByRequest() {
  CaptureProfile();
  CaptureSettings();
  if (SaveStored(true)) {
    LogInfo("Settings saved by user request", "GS_ButtonSave");
  } else {
    LogWarning("Settings could not be saved completely", "GS_ButtonSave");
  }
}

}  // namespace fennrow

#pragma once
// The Reporting, Settings and About pages of the main window: their controls, built with their
// captions. The main window fills and reads them.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <vector>

namespace fennrow {

class TReportingPage : public QWidget {
  Q_OBJECT
 public:
  explicit TReportingPage(QWidget* parent = nullptr);

  // Appends the lines not shown yet; a shorter list (a new run's) replaces the shown text.
  void ShowLines(const std::vector<std::string>& lines);
  [[nodiscard]] int ShownLineCount() const { return m_Shown; }
  void ClearLines();

  QLabel* RS_Description = nullptr;
  QPlainTextEdit* RS_BasicLog = nullptr;
  QLabel* RS_Progress = nullptr;
  QLabel* RS_Current = nullptr;
  QCheckBox* RS_DetailedLogging = nullptr;
  QPushButton* RS_ButtonDetails = nullptr;
  QPushButton* RS_ButtonExport = nullptr;
  // Takes back the newest real run of the selection (enabled when it left a journal).
  QPushButton* RS_ButtonUndo = nullptr;

 private:
  int m_Shown = 0;
};

class TSettingsPage : public QWidget {
  Q_OBJECT
 public:
  explicit TSettingsPage(QWidget* parent = nullptr);

  // The ten setting boxes, in the page's order, and GS_SaveOnExit.
  [[nodiscard]] std::vector<QCheckBox*> CheckBoxes() const;

  QLabel* GS_LSettings = nullptr;
  QCheckBox *GS_ShowContextIcon = nullptr, *GS_ShowContextDefault = nullptr, *GS_ShowContextCurrent = nullptr;
  QCheckBox *GS_ShowContextSaved = nullptr, *GS_ShowAlwaysReport = nullptr, *GS_ShowConfirmation = nullptr;
  QCheckBox *GS_AlwaysOnTop = nullptr, *GS_ExportHeader = nullptr, *GS_ExportAutoCreate = nullptr;
  QCheckBox* GS_ShowExportConfirmation = nullptr;
  QLabel* GS_Location = nullptr;
  QLineEdit* GS_ExportLocation = nullptr;
  QPushButton* GS_ButtonBrowse = nullptr;
  QCheckBox* GS_SaveOnExit = nullptr;
  QPushButton* GS_ButtonSave = nullptr;
  QLabel* GS_Reset = nullptr;
  QPushButton* GS_ButtonReset = nullptr;
  QLabel* GS_LHint = nullptr;
};

class TAboutPage : public QWidget {
  Q_OBJECT
 public:
  explicit TAboutPage(QWidget* parent = nullptr);

  QLabel* AB_Image = nullptr;
  QLabel* AB_Title = nullptr;
  QLabel* AB_Build = nullptr;
  QLabel* AB_Author = nullptr;
  QLabel* AB_State = nullptr;
  QLabel* AB_Contacts = nullptr;
  QLabel* AB_WebValue = nullptr;
  QPushButton* AB_ButtonUserGuide = nullptr;
};

}  // namespace fennrow

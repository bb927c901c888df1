#pragma once
// The "Configure Filter" dialog: the date, size, attribute and name filters of the processing
// profile on two pages. The main window opens it modally with its context; OK checks the values
// and captures them, Cancel leaves the profile as it was. Files and folders dropped on it become
// name-filter lines.

#include <QDialog>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>

#include "ui/UPRF_Pages.h"

namespace fennrow {

class TAppContext;
class TProcessProfile;

class TPRF_Form : public QDialog {
  Q_OBJECT
 public:
  static constexpr int ClientWidth = 448, ClientHeight = 362;

  explicit TPRF_Form(QWidget* parent = nullptr);

  // Loads the context's filters and shows the dialog modally. On OK the filters are captured and,
  // when the user changed anything, the context's pending-changes flag is set; true then.
  [[nodiscard]] bool ShowFilter(TAppContext& context);

  void LoadFromProfile(const TProcessProfile& profile, bool is24HourClock);
  void CaptureProfile(TProcessProfile& profile) const;
  void UpdateControls();
  // Every problem of the entered values, one block each; empty when OK may close the dialog.
  [[nodiscard]] QString Validate() const;
  // Dropped files and folders, as local paths.
  void FormDropFiles(const QStringList& names);
  [[nodiscard]] bool ChangedByUser() const { return m_Changed; }

  QTabWidget* MN_Selector = nullptr;
  TFilterAttributesPage* MN_TSAttributes = nullptr;
  TFilterNamesPage* MN_TSNames = nullptr;
  QPushButton* MN_ButtonOK = nullptr;
  QPushButton* MN_ButtonCancel = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildWindow();
  void DetectControlChanges();
  void ButtonOKClick();
  void Place();
  [[nodiscard]] QString TabCaption(QWidget* page) const;

  bool m_Updating = false;
  bool m_Changed = false;
  bool m_AllNtfs = false;
};

}  // namespace fennrow

#pragma once
// The confirmation asked before a run, with the choice of a simulation. Cancel is the default and
// the escape button: Enter does not start a run.

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace fennrow {

class TCFM_Form : public QDialog {
  Q_OBJECT
 public:
  explicit TCFM_Form(QWidget* parent = nullptr);

  // Shows the dialog modally with the simulation box set to `simulation`. True for OK, handing back
  // the box's state; false otherwise, leaving `simulation` unchanged.
  [[nodiscard]] bool ConfirmRun(bool& simulation);

  QLabel* MN_LProcess = nullptr;
  QCheckBox* MN_Simulate = nullptr;
  QPushButton* MN_ButtonOK = nullptr;
  QPushButton* MN_ButtonCancel = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace fennrow

#pragma once
// The confirmation asked before a run is undone, with the choice of a simulation. Cancel is the
// default and the escape button, as in the run's own confirmation: Enter does not start an undo.

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace fennrow {

class TUND_Form : public QDialog {
  Q_OBJECT
 public:
  explicit TUND_Form(QWidget* parent = nullptr);

  // Shows the dialog modally for the run that started at `started` (a display text). True for OK,
  // handing back the simulation box's state; false otherwise.
  [[nodiscard]] bool ConfirmUndo(const QString& started, bool& simulation);

  QLabel* UND_LUndo = nullptr;
  QCheckBox* UND_Simulate = nullptr;
  QPushButton* UND_ButtonOK = nullptr;
  QPushButton* UND_ButtonCancel = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace fennrow

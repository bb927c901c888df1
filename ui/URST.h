#pragma once
// The confirmation before every stored setting is deleted. No is the default and the escape button.

#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace fennrow {

class TRST_Form : public QDialog {
  Q_OBJECT
 public:
  explicit TRST_Form(QWidget* parent = nullptr);

  // Shows the dialog modally; true only for Yes.
  [[nodiscard]] bool ConfirmReset();

  QLabel* MN_LProcess = nullptr;
  QPushButton* MN_ButtonYes = nullptr;
  QPushButton* MN_ButtonNo = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace fennrow

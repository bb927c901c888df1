#pragma once
// The look the three small dialogs share: a white upper panel for the text, the buttons below.

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace fennrow {

// A white panel filling the dialog's width.
[[nodiscard]] QWidget* MakeWhitePanel(QDialog* dialog);
// A word-wrapped text label in a panel, named as the component.
[[nodiscard]] QLabel* MakePanelLabel(QWidget* panel, const QString& text, const char* name);
[[nodiscard]] QPushButton* MakeDialogButton(QDialog* dialog, const QString& text, const char* name);
// `button` is both the default button (Enter) and the escape button, and starts with the focus.
void MakeDefaultAndEscape(QDialog* dialog, QPushButton* button);

// The body of a confirmation: its text and a check box on the white panel, OK and Cancel below,
// Cancel the default and escape button; OK accepts. The parts are named as the components.
struct TConfirmationParts {
  QLabel* Text = nullptr;
  QCheckBox* Box = nullptr;
  QPushButton* OK = nullptr;
  QPushButton* Cancel = nullptr;
};
struct TConfirmationNames {
  const char* Text;
  const char* Box;
  const char* OK;
  const char* Cancel;
};
[[nodiscard]] TConfirmationParts BuildConfirmation(QDialog* dialog, const QString& text, const QString& box,
                                                   const TConfirmationNames& names);

inline constexpr int DialogWidth = 374;

}  // namespace fennrow

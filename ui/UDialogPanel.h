#pragma once
// The look the three small dialogs share: a white upper panel for the text, the buttons below.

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

inline constexpr int DialogWidth = 374;

}  // namespace fennrow

#include "ui/UDialogPanel.h"

namespace fennrow {

QWidget* MakeWhitePanel(QDialog* dialog) {
  auto* panel = new QWidget(dialog);
  panel->setObjectName(QStringLiteral("MN_Panel"));
  panel->setAutoFillBackground(true);
  QPalette palette = panel->palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::WindowText, Qt::black);
  panel->setPalette(palette);
  return panel;
}

QLabel* MakePanelLabel(QWidget* panel, const QString& text, const char* name) {
  auto* label = new QLabel(text, panel);
  label->setObjectName(QString::fromLatin1(name));
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QPushButton* MakeDialogButton(QDialog* dialog, const QString& text, const char* name) {
  auto* button = new QPushButton(text, dialog);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoDefault(false);
  return button;
}

void MakeDefaultAndEscape(QDialog* dialog, QPushButton* button) {
  // QDialog sends Escape to reject(); the escape button's result is the rejection.
  button->setDefault(true);
  button->setFocus(Qt::OtherFocusReason);
  QObject::connect(button, &QPushButton::clicked, dialog, &QDialog::reject, Qt::UniqueConnection);
}

}  // namespace fennrow

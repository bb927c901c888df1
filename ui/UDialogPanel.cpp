#include "ui/UDialogPanel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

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

TConfirmationParts BuildConfirmation(QDialog* dialog, const QString& text, const QString& box,
                                     const TConfirmationNames& names) {
  TConfirmationParts parts;
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(0, 0, 0, 8);
  QWidget* panel = MakeWhitePanel(dialog);
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(26, 10, 26, 10);
  parts.Text = MakePanelLabel(panel, text, names.Text);
  parts.Box = new QCheckBox(box, panel);
  parts.Box->setObjectName(QString::fromLatin1(names.Box));
  panelLayout->addWidget(parts.Text);
  panelLayout->addWidget(parts.Box);
  layout->addWidget(panel, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(8, 0, 8, 0);
  buttons->addStretch(1);
  parts.OK = MakeDialogButton(dialog, QObject::tr("OK"), names.OK);
  parts.Cancel = MakeDialogButton(dialog, QObject::tr("Cancel"), names.Cancel);
  buttons->addWidget(parts.OK);
  buttons->addWidget(parts.Cancel);
  layout->addLayout(buttons);
  QObject::connect(parts.OK, &QPushButton::clicked, dialog, &QDialog::accept);
  MakeDefaultAndEscape(dialog, parts.Cancel);
  return parts;
}

}  // namespace fennrow

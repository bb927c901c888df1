#include "ui/URST.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "i18n/UMessages.h"
#include "ui/UDialogPanel.h"
#include "ui/UWindowTexts.h"

namespace fennrow {

TRST_Form::TRST_Form(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("RST_Form"));
  setWindowTitle(tr("Processing Confirmation"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 8);
  QWidget* panel = MakeWhitePanel(this);
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(26, 10, 26, 10);
  MN_LProcess = MakePanelLabel(
      panel, tr("All configuration data will be lost and Fennrow terminated. Are you sure ?"), "MN_LProcess");
  panelLayout->addWidget(MN_LProcess);
  layout->addWidget(panel, 1);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(8, 0, 8, 0);
  buttons->addStretch(1);
  MN_ButtonYes = MakeDialogButton(this, tr("Yes"), "MN_ButtonYes");
  MN_ButtonNo = MakeDialogButton(this, tr("No"), "MN_ButtonNo");
  buttons->addWidget(MN_ButtonYes);
  buttons->addWidget(MN_ButtonNo);
  layout->addLayout(buttons);
  connect(MN_ButtonYes, &QPushButton::clicked, this, &QDialog::accept);
  MakeDefaultAndEscape(this, MN_ButtonNo);
  setMinimumSize(DialogWidth, 104);
  resize(DialogWidth, 104);
}

void TRST_Form::showEvent(QShowEvent* event) {
  ApplyWindowTexts(this, "RST_Form", Messages());
  MakeDefaultAndEscape(this, MN_ButtonNo);
  QDialog::showEvent(event);
}

bool TRST_Form::ConfirmReset() {
  return exec() == QDialog::Accepted;
}

}  // namespace fennrow

#include "ui/UCFM.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "i18n/UMessages.h"
#include "ui/UDialogPanel.h"
#include "ui/UWindowTexts.h"

namespace fennrow {

TCFM_Form::TCFM_Form(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CFM_Form"));
  setWindowTitle(tr("Processing Confirmation"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 8);
  QWidget* panel = MakeWhitePanel(this);
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(26, 10, 26, 10);
  MN_LProcess =
      MakePanelLabel(panel,
                     tr("You have chosen to make changes to your file/folder selection.  Do you want to "
                        "apply these changes ?"),
                     "MN_LProcess");
  MN_Simulate = new QCheckBox(tr("Preview the changes ( Simulation mode )"), panel);
  MN_Simulate->setObjectName(QStringLiteral("MN_Simulate"));
  panelLayout->addWidget(MN_LProcess);
  panelLayout->addWidget(MN_Simulate);
  layout->addWidget(panel, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(8, 0, 8, 0);
  buttons->addStretch(1);
  MN_ButtonOK = MakeDialogButton(this, tr("OK"), "MN_ButtonOK");
  MN_ButtonCancel = MakeDialogButton(this, tr("Cancel"), "MN_ButtonCancel");
  buttons->addWidget(MN_ButtonOK);
  buttons->addWidget(MN_ButtonCancel);
  layout->addLayout(buttons);
  connect(MN_ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  MakeDefaultAndEscape(this, MN_ButtonCancel);
  setMinimumSize(DialogWidth, 120);
  resize(DialogWidth, 120);
}

void TCFM_Form::showEvent(QShowEvent* event) {
  ApplyWindowTexts(this, "CFM_Form", Messages());
  MakeDefaultAndEscape(this, MN_ButtonCancel);
  QDialog::showEvent(event);
}

bool TCFM_Form::ConfirmRun(bool& simulation) {
  MN_Simulate->setChecked(simulation);
  if (exec() != QDialog::Accepted) return false;
  simulation = MN_Simulate->isChecked();
  return true;
}

}  // namespace fennrow

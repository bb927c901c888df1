#include "ui/UUND.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "i18n/UMessages.h"
#include "ui/UDialogPanel.h"
#include "ui/UWindowTexts.h"

namespace fennrow {

TUND_Form::TUND_Form(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("UND_Form"));
  setWindowTitle(tr("Undo Confirmation"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 8);
  QWidget* panel = MakeWhitePanel(this);
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(26, 10, 26, 10);
  UND_LUndo = MakePanelLabel(panel, QString(), "UND_LUndo");
  UND_Simulate = new QCheckBox(tr("Preview the undo ( Simulation mode )"), panel);
  UND_Simulate->setObjectName(QStringLiteral("UND_Simulate"));
  panelLayout->addWidget(UND_LUndo);
  panelLayout->addWidget(UND_Simulate);
  layout->addWidget(panel, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(8, 0, 8, 0);
  buttons->addStretch(1);
  UND_ButtonOK = MakeDialogButton(this, tr("OK"), "UND_ButtonOK");
  UND_ButtonCancel = MakeDialogButton(this, tr("Cancel"), "UND_ButtonCancel");
  buttons->addWidget(UND_ButtonOK);
  buttons->addWidget(UND_ButtonCancel);
  layout->addLayout(buttons);
  connect(UND_ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  MakeDefaultAndEscape(this, UND_ButtonCancel);
  setMinimumSize(DialogWidth, 140);
  resize(DialogWidth, 140);
}

void TUND_Form::showEvent(QShowEvent* event) {
  ApplyWindowTexts(this, "UND_Form", Messages());
  MakeDefaultAndEscape(this, UND_ButtonCancel);
  QDialog::showEvent(event);
}

bool TUND_Form::ConfirmUndo(const QString& started, bool& simulation) {
  UND_LUndo->setText(
      tr("You have chosen to undo the run of %1: every item it changed that is still as the run "
         "left it gets its name, attributes, times and photo contents back.  Do you want to undo "
         "it ?")
          .arg(started));
  UND_Simulate->setChecked(simulation);
  if (exec() != QDialog::Accepted) return false;
  simulation = UND_Simulate->isChecked();
  return true;
}

}  // namespace fennrow

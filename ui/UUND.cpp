#include "ui/UUND.h"

#include "i18n/UMessages.h"
#include "ui/UDialogPanel.h"
#include "ui/UWindowTexts.h"

namespace fennrow {

TUND_Form::TUND_Form(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("UND_Form"));
  setWindowTitle(tr("Undo Confirmation"));
  const TConfirmationParts parts =
      BuildConfirmation(this, QString(), tr("Preview the undo ( Simulation mode )"),
                        {"UND_LUndo", "UND_Simulate", "UND_ButtonOK", "UND_ButtonCancel"});
  UND_LUndo = parts.Text;
  UND_Simulate = parts.Box;
  UND_ButtonOK = parts.OK;
  UND_ButtonCancel = parts.Cancel;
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

#include "ui/UCFM.h"

#include "i18n/UMessages.h"
#include "ui/UDialogPanel.h"
#include "ui/UWindowTexts.h"

namespace fennrow {

TCFM_Form::TCFM_Form(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CFM_Form"));
  setWindowTitle(tr("Processing Confirmation"));
  const TConfirmationParts parts =
      BuildConfirmation(this,
                        tr("You have chosen to make changes to your file/folder selection.  Do you want to "
                           "apply these changes ?"),
                        tr("Preview the changes ( Simulation mode )"),
                        {"MN_LProcess", "MN_Simulate", "MN_ButtonOK", "MN_ButtonCancel"});
  MN_LProcess = parts.Text;
  MN_Simulate = parts.Box;
  MN_ButtonOK = parts.OK;
  MN_ButtonCancel = parts.Cancel;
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

#include "ui/UREP.h"

#include <QLabel>
#include <QVBoxLayout>

#include "i18n/UMessages.h"
#include "ui/UQtSupport.h"
#include "ui/UWindowTexts.h"

namespace fennrow {

namespace {

QString Listing(const TReportRows& rows, bool success) {
  const size_t count = success ? rows.SuccessCount() : rows.FailureCount();
  QStringList lines;
  for (size_t i = 0; i < count && i < TREP_Form::ShownRowLimit; ++i) {
    const std::string reason = success ? rows.SuccessReason(i) : rows.FailureReason(i);
    lines << ToQt(success ? rows.SuccessLine(i) : rows.FailureLine(i)) +
                 (reason.empty() ? QString() : QStringLiteral("\t") + ToQt(reason));
  }
  if (count > TREP_Form::ShownRowLimit) lines << QStringLiteral("… (%1)").arg(count);
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

TREP_Form::TREP_Form(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("REP_Form"));
  setWindowTitle(tr("Detailed Reporting"));
  setMinimumSize(650, 340);
  auto* layout = new QVBoxLayout(this);
  m_Success = new QPlainTextEdit(this);
  m_Success->setObjectName(QStringLiteral("MN_SuccessList"));
  m_Failure = new QPlainTextEdit(this);
  m_Failure->setObjectName(QStringLiteral("MN_FailureList"));
  for (QPlainTextEdit* list : {m_Success, m_Failure}) {
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
  }
  m_Success->setAccessibleName(tr("Changed items"));
  m_Failure->setAccessibleName(tr("Failed items"));
  layout->addWidget(m_Success, 2);
  layout->addWidget(m_Failure, 1);
  ApplyWindowTexts(this, "REP_Form", Messages());
}

void TREP_Form::Refresh() {
  m_Success->setPlainText(Listing(m_Rows, true));
  m_Failure->setPlainText(Listing(m_Rows, false));
}

void TREP_Form::ShowReport() {
  Refresh();
  show();
  raise();
}

}  // namespace fennrow

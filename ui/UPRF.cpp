#include "ui/UPRF.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "app/UAppContext.h"
#include "i18n/UMessages.h"
#include "ui/UWindowTexts.h"

namespace fennrow {

namespace {

QString FilterSummary(const TProcessProfile& p) {
  QStringList lines;
  auto line = [&](const QString& name, bool on) {
    lines << name + QStringLiteral(": ") + (on ? QObject::tr("on") : QObject::tr("off"));
  };
  line(QObject::tr("Date filter"), p.FilterDT);
  line(QObject::tr("Size filter"), p.FilterSize);
  line(QObject::tr("Attribute filter"), p.FilterAttribute);
  line(QObject::tr("Name filter"), p.NameFilter.Enabled);
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

TPRF_Form::TPRF_Form(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("PRF_Form"));
  setWindowTitle(tr("Configure Filter"));
  setMinimumSize(448, 160);
}

bool TPRF_Form::ShowFilter(TAppContext& context) {
  delete layout();
  qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
  auto* box = new QVBoxLayout(this);
  auto* summary = new QLabel(FilterSummary(context.Profile), this);
  summary->setObjectName(QStringLiteral("PRF_Summary"));
  box->addWidget(summary, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  box->addWidget(buttons);
  ApplyWindowTexts(this, "PRF_Form", Messages());
  exec();
  return false;
}

}  // namespace fennrow

#include "ui/UQtSupport.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "i18n/UMessages.h"

namespace fennrow {

QDate DateOf(TDateTime value) {
  const TDateParts p = DecodeDateTime(value);
  return QDate(p.Year, p.Month, p.Day);
}

QTime TimeOf(TDateTime value) {
  const TDateParts p = DecodeDateTime(value);
  return QTime(p.Hour, p.Minute, p.Second);
}

TDateTime ToDateTime(const QDate& date, const QTime& time) {
  TDateParts parts;
  if (date.isValid()) {
    parts.Year = date.year();
    parts.Month = date.month();
    parts.Day = date.day();
  }
  if (time.isValid()) {
    parts.Hour = time.hour();
    parts.Minute = time.minute();
    parts.Second = time.second();
  }
  TDateTime value = 0;
  if (!TryEncodeDateTime(parts, value)) return 0;
  return value;
}

bool ParseWholeNumber(const QString& text, int32_t& value) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return false;
  int start = (trimmed[0] == u'+' || trimmed[0] == u'-') ? 1 : 0;
  if (start == trimmed.size()) return false;
  for (int i = start; i < trimmed.size(); ++i) {
    if (trimmed[i] < u'0' || trimmed[i] > u'9') return false;
  }
  bool ok = false;
  const qlonglong number = trimmed.toLongLong(&ok);
  if (!ok || number < INT32_MIN || number > INT32_MAX) return false;
  value = static_cast<int32_t>(number);
  return true;
}

int32_t WholeNumberOrZero(const QString& text) {
  int32_t value = 0;
  return ParseWholeNumber(text, value) ? value : 0;
}

void ShowInformation(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Information, title, text, QMessageBox::NoButton, parent);
  QPushButton* ok = box.addButton(ToQt(Messages().Text(TMessageId::MSG_GLButOK)), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.exec();
}

bool OpenWithDefaultHandler(const QString& pathOrUrl) {
  const QUrl url =
      pathOrUrl.contains(QStringLiteral("://")) ? QUrl(pathOrUrl) : QUrl::fromLocalFile(pathOrUrl);
  return QDesktopServices::openUrl(url);
}

}  // namespace fennrow

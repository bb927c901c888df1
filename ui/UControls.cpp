#include "ui/UControls.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QSignalBlocker>

#include "ui/UQtSupport.h"

namespace fennrow {

// ---- TTriStateCheckBox ----

TTriStateCheckBox::TTriStateCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
  setTristate(true);
  setCheckState(Qt::PartiallyChecked);
}

int32_t TTriStateCheckBox::ProfileState() const {
  switch (checkState()) {
    case Qt::Unchecked:
      return 0;
    case Qt::Checked:
      return 1;
    default:
      return 2;
  }
}

void TTriStateCheckBox::SetProfileState(int32_t state) {
  setCheckState(state == 0 ? Qt::Unchecked : state == 1 ? Qt::Checked : Qt::PartiallyChecked);
}

void TTriStateCheckBox::nextCheckState() {
  switch (checkState()) {
    case Qt::Unchecked:
      setCheckState(Qt::Checked);
      break;
    case Qt::Checked:
      setCheckState(Qt::PartiallyChecked);
      break;
    default:
      setCheckState(Qt::Unchecked);
      break;
  }
}

// ---- TDateEdit ----

namespace {

// The locale's short date with four-digit years, so that no date is ambiguous on screen. A form
// with month names (Qt's C locale) becomes the ISO form, which is typed as digits only.
QString FourDigitYearFormat() {
  QString format = QLocale().dateFormat(QLocale::ShortFormat);
  if (format.contains(QLatin1String("MMM"))) return QStringLiteral("yyyy-MM-dd");
  if (!format.contains(QLatin1String("yyyy"))) format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
  return format;
}

}  // namespace

TDateEdit::TDateEdit(QWidget* parent) : QDateEdit(parent) {
  setDisplayFormat(FourDigitYearFormat());
  setDateRange(
      QDate(TDateTimePicker::MinimumYear, TDateTimePicker::MinimumMonth, TDateTimePicker::MinimumDay),
      QDate(9999, 12, 31));
  setSpecialValueText(QStringLiteral("NULL"));
  // An entry that is not a date yet (a two-digit year) goes through fixup instead of being undone.
  setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

void TDateEdit::fixup(QString& input) const {
  QString twoDigitFormat = displayFormat();
  twoDigitFormat.replace(QLatin1String("yyyy"), QLatin1String("yy"));
  QDate date = QDate::fromString(input, twoDigitFormat);
  if (date.isValid()) {
    // Qt reads "yy" as 1900 … 1999.
    if (date.year() < 1941) date = date.addYears(100);
    input = date.toString(displayFormat());
    return;
  }
  QDateEdit::fixup(input);
}

// ---- TDateTimePicker ----

TDateTimePicker::TDateTimePicker(TKind kind, bool withCheckBox, QWidget* parent)
    : QWidget(parent), m_Kind(kind) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  if (withCheckBox) {
    m_Check = new QCheckBox(this);
    m_Check->setChecked(true);
    layout->addWidget(m_Check);
    connect(m_Check, &QCheckBox::toggled, this, &TDateTimePicker::Changed);
  }
  if (kind == TKind::Date) {
    m_Edit = new TDateEdit(this);
  } else {
    m_Edit = new QTimeEdit(this);
    Set24HourClock(true);
  }
  m_Edit->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(m_Edit, 1);
  setFocusProxy(m_Edit);
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_Edit, &QDateTimeEdit::dateTimeChanged, this, [this] {
    TakeEdit();
    emit Changed();
  });
  auto relay = [this](QWidget* source) {
    return [this, source](const QPoint& pos) { emit ContextMenuRequested(source->mapToGlobal(pos)); };
  };
  connect(m_Edit, &QWidget::customContextMenuRequested, this, relay(m_Edit));
  connect(this, &QWidget::customContextMenuRequested, this, relay(this));
  ShowValue();
}

void TDateTimePicker::TakeEdit() {
  const QDateTime shown = m_Edit->dateTime();
  if (m_Kind == TKind::Date) {
    m_Value = CombineDateAndTime(ToDateTime(shown.date(), QTime(0, 0)), m_Value);
  } else {
    m_Value = CombineDateAndTime(m_Value, ToDateTime(QDate(1899, 12, 30), shown.time()));
  }
}

void TDateTimePicker::ShowValue() {
  const QSignalBlocker blocker(m_Edit);
  if (m_Kind == TKind::Date) {
    const QDate date = DateOf(m_Value);
    m_Edit->setDate(date.isValid() && date >= m_Edit->minimumDate() ? date : m_Edit->minimumDate());
  } else {
    m_Edit->setTime(TimeOf(m_Value));
  }
}

void TDateTimePicker::SetValue(TDateTime value) {
  m_Value = value;
  ShowValue();
}

void TDateTimePicker::SetShownPart(TDateTime value) {
  m_Value = m_Kind == TKind::Date ? CombineDateAndTime(value, m_Value) : CombineDateAndTime(m_Value, value);
  ShowValue();
}

void TDateTimePicker::SetChecked(bool checked) {
  if (m_Check) m_Check->setChecked(checked);
}

void TDateTimePicker::Set24HourClock(bool is24Hour) {
  if (m_Kind != TKind::Time) return;
  const QSignalBlocker blocker(m_Edit);
  m_Edit->setDisplayFormat(is24Hour ? QStringLiteral("HH:mm:ss") : QStringLiteral("hh:mm:ss AP"));
}

// ---- TCodeList ----

TCodeList::TCodeList(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  setMaxVisibleItems(20);
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(8);
}

void TCodeList::SetItems(const TMessageItemList& items) {
  m_All = items;
  const QSignalBlocker blocker(this);
  clear();
  for (const TMessageItem& item : m_All) addItem(ToQt(item.Text), item.Code);
  setCurrentIndex(count() > 0 ? 0 : -1);
}

void TCodeList::Refill(const std::vector<int>& removed) {
  const int selected = Code();
  std::vector<const TMessageItem*> offered;
  for (const TMessageItem& item : m_All) {
    if (std::find(removed.begin(), removed.end(), item.Code) == removed.end()) offered.push_back(&item);
  }
  bool same = static_cast<int>(offered.size()) == count();
  for (int i = 0; same && i < count(); ++i) same = itemData(i).toInt() == offered[i]->Code;
  if (!same) {
    const QSignalBlocker blocker(this);
    clear();
    for (const TMessageItem* item : offered) addItem(ToQt(item->Text), item->Code);
  }
  if (!SelectCode(selected)) SelectCode(0);
}

int TCodeList::Code() const {
  const int index = currentIndex();
  return index < 0 ? 0 : itemData(index).toInt();
}

bool TCodeList::SelectCode(int code) {
  const int index = findData(code);
  if (index < 0) return false;
  const QSignalBlocker blocker(this);
  setCurrentIndex(index);
  return true;
}

std::vector<int> TCodeList::OfferedCodes() const {
  std::vector<int> codes;
  for (int i = 0; i < count(); ++i) codes.push_back(itemData(i).toInt());
  return codes;
}

}  // namespace fennrow

#include "ui/UDateRow.h"

#include <QGridLayout>

#include "ui/UWindowTexts.h"

namespace fennrow {

const char* RowName(TRowId row) {
  switch (row) {
    case TRowId::Created:
      return "Created";
    case TRowId::Modified:
      return "Modified";
    case TRowId::Accessed:
      return "Accessed";
    default:
      return "Photo";
  }
}

TTimestampProfile& RowProfile(TDateTimeProfile& profile, TRowId row) {
  switch (row) {
    case TRowId::Created:
      return profile.Created;
    case TRowId::Modified:
      return profile.Modified;
    case TRowId::Accessed:
      return profile.Accessed;
    default:
      return profile.Photo;
  }
}

TDateTime TDateRow::Value() const {
  return CombineDateAndTime(Date->Value(), Time->Value());
}

void TDateRow::SetValue(TDateTime value) {
  Date->SetValue(value);
  Time->SetValue(value);
}

void TDateRow::Load(const TTimestampProfile& profile) {
  Date->SetChecked(profile.Date);
  Time->SetChecked(profile.Time);
  SetValue(profile.Value);
  Toggle->setChecked(profile.Advanced);
  List->SelectCode(profile.List);
  ShowMode();
}

void TDateRow::Capture(TTimestampProfile& profile) const {
  profile.Date = Date->IsChecked();
  profile.Time = Time->IsChecked();
  profile.Value = Value();
  profile.Advanced = Advanced();
  profile.List = List->Code();
}

void TDateRow::SetEnabled(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{Label, Date, Time, List, Toggle}) w->setEnabled(enabled);
}

void TDateRow::ShowMode() {
  const bool advanced = Advanced();
  Date->setVisible(!advanced);
  Time->setVisible(!advanced);
  List->setVisible(advanced);
  Toggle->setArrowType(advanced ? Qt::LeftArrow : Qt::RightArrow);
  // The label labels what it stands beside (screen readers follow this relation; on Linux a list's
  // accessible name is its current item).
  Label->setBuddy(advanced ? static_cast<QWidget*>(List) : Date);
}

TDateRow MakeDateRow(TRowId id, const QString& caption, QWidget* parent, QGridLayout* grid, int gridRow) {
  const QString name = QString::fromLatin1(RowName(id));
  TDateRow row;
  row.Id = id;
  row.Label = new QLabel(caption, parent);
  row.Label->setObjectName("PR_L" + name);
  row.Date = new TDateTimePicker(TDateTimePicker::TKind::Date, true, parent);
  row.Date->setObjectName("PR_" + name + "Date");
  row.Time = new TDateTimePicker(TDateTimePicker::TKind::Time, true, parent);
  row.Time->setObjectName("PR_" + name + "Time");
  row.List = new TCodeList(parent);
  row.List->setObjectName("PR_" + name + "List");
  row.Toggle = new QToolButton(parent);
  row.Toggle->setObjectName("PR_" + name + "Advanced");
  row.Toggle->setCheckable(true);
  row.Toggle->setAutoRaise(true);
  row.Label->setBuddy(row.Date);
  LinkAccessibleName(row.Date, row.Label, QObject::tr(" date"));
  LinkAccessibleName(row.Time, row.Label, QObject::tr(" time"));
  LinkAccessibleName(row.List, row.Label);
  LinkAccessibleName(row.Toggle, row.Label, QObject::tr(" advanced mode"));

  grid->addWidget(row.Label, gridRow, 0);
  grid->addWidget(row.Date, gridRow, 1);
  grid->addWidget(row.Time, gridRow, 2);
  // The list takes the pickers' place in Advanced mode.
  grid->addWidget(row.List, gridRow, 1, 1, 2);
  grid->addWidget(row.Toggle, gridRow, 3);
  row.ShowMode();
  return row;
}

}  // namespace fennrow

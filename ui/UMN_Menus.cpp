// The date-time and attribute context menus, and the check of the numeric edits.
#include <QLineEdit>
#include <QSignalBlocker>

#include "i18n/UMessages.h"
#include "ui/UMN_Form.h"
#include "ui/UQtSupport.h"
#include "ui/UREP.h"

namespace fennrow {

namespace {

constexpr int kSequenceRow = 4;

// Which row (Created 0, Modified 1, Accessed 2, Photo 3, Sequence 4) and kind a picker has, from
// its component name.
struct TPickerRole {
  int Row = -1;
  bool IsDate = false;
};

TPickerRole RoleOf(const QObject* picker) {
  const QString name = picker->objectName();
  static const char* const kRows[] = {"Created", "Modified", "Accessed", "Photo", "Sequence"};
  TPickerRole role;
  for (int i = 0; i < 5; ++i) {
    if (name.contains(QLatin1String(kRows[i]))) role.Row = i;
  }
  role.IsDate = name.contains(QLatin1String("Date"));
  return role;
}

QAction* Item(QMenu* menu, const char* name) {
  return menu->findChild<QAction*>(QString::fromLatin1(name));
}

}  // namespace

void TMN_Form::PrepareDateTimeMenu(TDateTimePicker* picker) {
  m_PopupSource = picker;
  const TPickerRole role = RoleOf(picker);
  const bool sequence = role.Row == kSequenceRow;
  for (QAction* action : MN_DTContext->actions()) action->setVisible(false);
  auto show = [this](const char* name, bool visible) { Item(MN_DTContext, name)->setVisible(visible); };
  show("MN_DTContextBoth", true);
  show("MN_DTContextDash1", !sequence);
  show("MN_DTContextAllBoth", !sequence);
  show("MN_DTContextAllBothAs", !sequence);
  show("MN_DTContextDate", role.IsDate);
  show("MN_DTContextTime", !role.IsDate);
  show("MN_DTContextAllDate", role.IsDate && !sequence);
  show("MN_DTContextAllDateAs", role.IsDate && !sequence);
  show("MN_DTContextAllTime", !role.IsDate && !sequence);
  show("MN_DTContextAllTimeAs", !role.IsDate && !sequence);
  static const char* const kPaste[] = {"MN_DTContextAsCreated", "MN_DTContextAsModified",
                                       "MN_DTContextAsAccessed", "MN_DTContextAsPhoto"};
  bool anyPaste = false;
  for (TRowId row : AllRows) {
    const int i = static_cast<int>(row);
    const bool visible = role.Row != i && !m_Properties->Row(row).Advanced();
    show(kPaste[i], visible);
    anyPaste = anyPaste || visible;
  }
  show("MN_DTContextDash2", anyPaste);
}

void TMN_Form::PopupDateTimeMenu(TDateTimePicker* picker, const QPoint& globalPos) {
  const auto pickers = m_Properties->ContextPickers();
  if (std::find(pickers.begin(), pickers.end(), picker) == pickers.end()) return;
  PrepareDateTimeMenu(picker);
  MN_DTContext->popup(globalPos);
}

void TMN_Form::DateTimeMenuClick(QAction* action) {
  auto* picker = qobject_cast<TDateTimePicker*>(m_PopupSource.data());
  if (!picker || !action) return;
  TPropertiesPage& pr = *m_Properties;
  const TPickerRole role = RoleOf(picker);
  auto rowPickers = [&](int row) -> std::pair<TDateTimePicker*, TDateTimePicker*> {
    if (row == kSequenceRow) return {pr.PR_SequenceDate, pr.PR_SequenceTime};
    const TDateRow& r = pr.Row(static_cast<TRowId>(row));
    return {r.Date, r.Time};
  };
  auto [ownDate, ownTime] = rowPickers(role.Row);
  const TDateTime now = NowWithoutMilliseconds();
  const TDateTime selected = CombineDateAndTime(ownDate->Value(), ownTime->Value());
  // Every Basic-mode row of the four targets.
  auto forAllRows = [&](bool dates, bool times, TDateTime value) {
    for (TRowId id : AllRows) {
      TDateRow& row = pr.Row(id);
      if (row.Advanced()) continue;
      if (dates) row.Date->SetValue(value);
      if (times) row.Time->SetValue(value);
    }
  };
  const QString name = action->objectName();
  if (name == QLatin1String("MN_DTContextDate") || name == QLatin1String("MN_DTContextTime")) {
    picker->SetValue(now);
  } else if (name == QLatin1String("MN_DTContextBoth")) {
    ownDate->SetValue(now);
    ownTime->SetValue(now);
  } else if (name == QLatin1String("MN_DTContextAllBoth")) {
    forAllRows(true, true, now);
  } else if (name == QLatin1String("MN_DTContextAllDate")) {
    forAllRows(true, false, now);
  } else if (name == QLatin1String("MN_DTContextAllTime")) {
    forAllRows(false, true, now);
  } else if (name == QLatin1String("MN_DTContextAllBothAs")) {
    forAllRows(true, true, selected);
  } else if (name == QLatin1String("MN_DTContextAllDateAs")) {
    forAllRows(true, false, selected);
  } else if (name == QLatin1String("MN_DTContextAllTimeAs")) {
    forAllRows(false, true, selected);
  } else {
    static const char* const kPaste[] = {"MN_DTContextAsCreated", "MN_DTContextAsModified",
                                         "MN_DTContextAsAccessed", "MN_DTContextAsPhoto"};
    for (int i = 0; i < 4; ++i) {
      if (name != QLatin1String(kPaste[i])) continue;
      auto [date, time] = rowPickers(i);
      ownDate->SetValue(date->Value());
      ownTime->SetValue(time->Value());
    }
  }
  MarkChanged();
}

void TMN_Form::PopupAttributeMenu(QWidget* source, const QPoint& globalPos) {
  m_PopupSource = source;
  for (QAction* action : MN_AttributeContext->actions()) action->setVisible(true);
  MN_AttributeContext->popup(globalPos);
}

void TMN_Form::AttributeMenuClick(QAction* action) {
  const QString name = action->objectName();
  const int32_t state = name == QLatin1String("MN_AttrContextChecked")     ? 1
                        : name == QLatin1String("MN_AttrContextUnchecked") ? 0
                                                                           : 2;
  for (TTriStateCheckBox* box : m_Properties->Attributes()) {
    const QSignalBlocker blocker(box);
    box->SetProfileState(state);
  }
  MarkChanged();
}

void TMN_Form::CheckNumericalValue(QLineEdit* edit) {
  // An edit also loses its focus when its page is disabled for a run: only the user's entry counts.
  if (m_Updating || m_CheckingNumber || !IsIdle() || !edit->isEnabled()) return;
  m_CheckingNumber = true;
  const QString trimmed = edit->text().trimmed();
  if (trimmed != edit->text()) edit->setText(trimmed);
  int32_t value = 0;
  if (trimmed.contains(QLatin1Char('x'), Qt::CaseInsensitive) || !ParseWholeNumber(trimmed, value)) {
    ShowInformation(this, QString::fromLatin1(ProgramCaption),
                    ToQt(Messages().Text(TMessageId::MSG_PRNumerical)));
    edit->setFocus(Qt::OtherFocusReason);
  }
  m_CheckingNumber = false;
}

}  // namespace fennrow

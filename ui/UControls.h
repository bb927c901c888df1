#pragma once
// The window's own small controls: the tri-state attribute box with the profile's numbering, the
// date or time picker with its optional check box, and the drop-down list of profile codes.
// Each reports only what the user did (Changed / clicked / activated), never a value set by code.

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QWidget>
#include <vector>

#include "core/UDateTime.h"
#include "i18n/UMessages.h"

namespace fennrow {

// Qt numbers the third state 1 and "checked" 2; the profile says 1 for "set" and 2 for "ignore".
// A click moves unchecked → checked → ignored → unchecked.
class TTriStateCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  explicit TTriStateCheckBox(const QString& text, QWidget* parent = nullptr);

  [[nodiscard]] int32_t ProfileState() const;
  void SetProfileState(int32_t state);

 protected:
  void nextCheckState() override;
};

// The date edit: the earliest date shows "NULL"; a two-digit year typed into the year field counts
// from 1941 (41 is 1941, 40 is 2040).
class TDateEdit : public QDateEdit {
  Q_OBJECT
 public:
  explicit TDateEdit(QWidget* parent = nullptr);
  void fixup(QString& input) const override;
};

// A date or a time picker, with or without its own check box. It holds a whole date-time: the
// date picker shows the date part, the time picker the time of day; the hidden part is kept.
class TDateTimePicker : public QWidget {
  Q_OBJECT
 public:
  enum class TKind { Date, Time };

  TDateTimePicker(TKind kind, bool withCheckBox, QWidget* parent = nullptr);

  [[nodiscard]] TKind Kind() const { return m_Kind; }
  [[nodiscard]] QCheckBox* CheckBox() const { return m_Check; }  // null without one
  [[nodiscard]] QDateTimeEdit* Edit() const { return m_Edit; }

  [[nodiscard]] TDateTime Value() const { return m_Value; }
  void SetValue(TDateTime value);
  // Sets the shown part only (the date of a date picker, the time of a time picker).
  void SetShownPart(TDateTime value);
  [[nodiscard]] bool IsChecked() const { return m_Check && m_Check->isChecked(); }
  void SetChecked(bool checked);
  void Set24HourClock(bool is24Hour);

  static constexpr int MinimumYear = 1752, MinimumMonth = 10, MinimumDay = 1;

 signals:
  // The user changed the value or the check box.
  void Changed();
  // A context menu was asked for on the picker (its edit included).
  void ContextMenuRequested(const QPoint& globalPos);

 private:
  void TakeEdit();
  void ShowValue();

  TKind m_Kind;
  QCheckBox* m_Check = nullptr;
  QDateTimeEdit* m_Edit = nullptr;
  TDateTime m_Value = 0;
};

// A non-editable list of profile codes. Refill keeps the selected code when it is still offered,
// otherwise selects code 0.
class TCodeList : public QComboBox {
  Q_OBJECT
 public:
  explicit TCodeList(QWidget* parent = nullptr);

  // Every item of the list, in order; selects the first.
  void SetItems(const TMessageItemList& items);
  // Only the items whose codes are not in `removed`, in the full list's order.
  void Refill(const std::vector<int>& removed);

  [[nodiscard]] int Code() const;
  // False when the code is not offered (the selection is then unchanged).
  bool SelectCode(int code);
  [[nodiscard]] std::vector<int> OfferedCodes() const;

 private:
  TMessageItemList m_All;
};

}  // namespace fennrow

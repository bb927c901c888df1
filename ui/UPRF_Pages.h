#pragma once
// The two pages of the filter dialog: Attributes (the date, size and attribute filters) and Names
// (the name filter). Each loads itself from the profile's filters, captures itself into them, and
// applies its enabled rules; Changed() reports what the user did, never a value set by code.

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStringList>
#include <array>

#include "profile/UProfile.h"
#include "ui/UControls.h"

class QVBoxLayout;

namespace fennrow {

class TFilterAttributesPage : public QWidget {
  Q_OBJECT
 public:
  explicit TFilterAttributesPage(QWidget* parent = nullptr);

  void Load(const TProcessProfile& profile, bool is24HourClock);
  void Capture(TProcessProfile& profile) const;
  void UpdateControls(bool allNtfs);

  [[nodiscard]] std::array<TTriStateCheckBox*, 6> Attributes() const;
  // A "between" code: the upper value takes part.
  [[nodiscard]] static bool IsBetweenDateCode(int code);

  QCheckBox* AT_DT = nullptr;
  TCodeList* AT_DTList = nullptr;
  TDateTimePicker *AT_DTDateMin = nullptr, *AT_DTTimeMin = nullptr;
  QLabel* AT_LDTOperator = nullptr;
  TDateTimePicker *AT_DTDateMax = nullptr, *AT_DTTimeMax = nullptr;
  QCheckBox* AT_Size = nullptr;
  TCodeList* AT_SizeList = nullptr;
  QLineEdit* AT_SizeMin = nullptr;
  QLabel* AT_LSizeOperator = nullptr;
  QLineEdit* AT_SizeMax = nullptr;
  TCodeList* AT_UnitList = nullptr;
  QCheckBox* AT_Attribute = nullptr;
  TTriStateCheckBox *AT_ReadOnly = nullptr, *AT_Hidden = nullptr, *AT_Archive = nullptr;
  TTriStateCheckBox *AT_System = nullptr, *AT_Compress = nullptr, *AT_Index = nullptr;

 signals:
  void Changed();

 private:
  void BuildDateFilter(QVBoxLayout* layout);
  void BuildSizeFilter(QVBoxLayout* layout);
  void BuildAttributeFilter(QVBoxLayout* layout);
  void ConnectChanges();
};

class TFilterNamesPage : public QWidget {
  Q_OBJECT
 public:
  explicit TFilterNamesPage(QWidget* parent = nullptr);

  void Load(const TNameFilterProfile& filter);
  void Capture(TNameFilterProfile& filter) const;
  void UpdateControls();

  // The memo's lines, as the profile keeps them (a final line break ends the last line).
  [[nodiscard]] QStringList Lines() const;
  // A line that takes part in matching: not empty once trimmed, not a "#" comment.
  [[nodiscard]] bool HasEffectivePattern() const;
  // Appends the dropped items' lines that the memo does not hold yet, in one edit.
  void AddDroppedItems(const QStringList& paths);

  QCheckBox* NA_Name = nullptr;
  QRadioButton* NA_NameInclude = nullptr;
  QRadioButton* NA_NameExclude = nullptr;
  QPlainTextEdit* NA_NameList = nullptr;
  QCheckBox* NA_NameGroup = nullptr;

 signals:
  void Changed();

 private:
  QButtonGroup* m_Mode = nullptr;
  bool m_Loading = false;
};

// The name-filter line for a dropped item: a folder's path, a file's path; with grouping, a file
// with an extension becomes its folder + "*" + the extension (all files of that type there).
[[nodiscard]] QString DroppedItemLine(const QString& path, bool isFolder, bool group);

}  // namespace fennrow

#pragma once
// The Properties page of the main window: the selection, the attribute requests, the name change,
// the seven date and time pages, what to process and the filter button. It loads itself from the
// profile, captures itself into it, and applies the enabled and visible rules of its controls.

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <array>

#include "profile/UProfile.h"
#include "ui/UControls.h"
#include "ui/UDateRow.h"

namespace fennrow {

// What the rules need to know about the selection and the window's mode.
struct TSelectionFacts {
  int Files = 0;
  int Folders = 0;
  bool AllNtfs = false;
  bool HasPhoto = false;
  bool Portable = false;
  bool FiltersActive = false;
  [[nodiscard]] int Total() const { return Files + Folders; }
  [[nodiscard]] bool NonEmpty() const { return Total() > 0; }
};

class TPropertiesPage : public QWidget {
  Q_OBJECT
 public:
  explicit TPropertiesPage(QWidget* parent = nullptr);

  // The rules of the page's controls (the list refills included).
  void UpdateControls(const TSelectionFacts& facts);
  // Fills every control from the profile; the lists get all their items first.
  void Load(const TProcessProfile& profile, bool is24HourClock);
  void Capture(TProcessProfile& profile) const;

  [[nodiscard]] TDateRow& Row(TRowId id) { return m_Rows[static_cast<int>(id)]; }
  [[nodiscard]] const TDateRow& Row(TRowId id) const { return m_Rows[static_cast<int>(id)]; }
  [[nodiscard]] TProcessTarget Target() const;
  [[nodiscard]] std::array<TTriStateCheckBox*, 6> Attributes() const;
  // Every date and time picker that carries the date-time context menu.
  [[nodiscard]] std::vector<TDateTimePicker*> ContextPickers() const;
  [[nodiscard]] std::vector<QLineEdit*> NumericEdits() const;
  [[nodiscard]] std::vector<QWidget*> ChangeSources() const;
  [[nodiscard]] QWidget* Body() const { return m_Body; }

  QLabel* PR_Selected = nullptr;
  TTriStateCheckBox *PR_ReadOnly = nullptr, *PR_Hidden = nullptr, *PR_Archive = nullptr;
  TTriStateCheckBox *PR_System = nullptr, *PR_Compress = nullptr, *PR_Index = nullptr;
  QLabel* PR_LName = nullptr;
  TCodeList* PR_NameList = nullptr;
  QCheckBox* PR_DateTime = nullptr;

  QTabWidget* PR_Selector = nullptr;
  QWidget *PR_TSGeneral = nullptr, *PR_TSPicture = nullptr, *PR_TSSequence = nullptr, *PR_TSOffset = nullptr;
  QWidget *PR_TSLimit = nullptr, *PR_TSRandom = nullptr, *PR_TSMask = nullptr;
  QLabel* PR_LSystemHint = nullptr;
  QCheckBox* PR_PhotoAddExif = nullptr;
  QLabel* PR_LPhotoHint = nullptr;

  TDateTimePicker *PR_SequenceDate = nullptr, *PR_SequenceTime = nullptr;
  QLineEdit *PR_SequenceDay = nullptr, *PR_SequenceMonth = nullptr, *PR_SequenceYear = nullptr;
  QLineEdit *PR_SequenceHour = nullptr, *PR_SequenceMinute = nullptr, *PR_SequenceSecond = nullptr;
  QLineEdit *PR_OffsetDay = nullptr, *PR_OffsetMonth = nullptr, *PR_OffsetYear = nullptr;
  QLineEdit *PR_OffsetHour = nullptr, *PR_OffsetMinute = nullptr, *PR_OffsetSecond = nullptr;
  QCheckBox* PR_Limit = nullptr;
  TDateTimePicker *PR_LimitDateMin = nullptr, *PR_LimitTimeMin = nullptr;
  TDateTimePicker *PR_LimitDateMax = nullptr, *PR_LimitTimeMax = nullptr;
  QCheckBox *PR_LimitMinForce = nullptr, *PR_LimitMaxForce = nullptr;
  TDateTimePicker *PR_RandomDateMin = nullptr, *PR_RandomTimeMin = nullptr;
  TDateTimePicker *PR_RandomDateMax = nullptr, *PR_RandomTimeMax = nullptr;
  QCheckBox* PR_RandomStrict = nullptr;
  QCheckBox *PR_MaskDay = nullptr, *PR_MaskMonth = nullptr, *PR_MaskYear = nullptr;
  QCheckBox *PR_MaskHour = nullptr, *PR_MaskMinute = nullptr, *PR_MaskSecond = nullptr;

  QGroupBox* PR_LProcess = nullptr;
  QRadioButton *PR_ProcessAll = nullptr, *PR_ProcessFile = nullptr, *PR_ProcessFolder = nullptr;
  QCheckBox* PR_SubDir = nullptr;
  QLabel* PR_Config = nullptr;
  QPushButton* PR_ButtonAdvanced = nullptr;

 private:
  void BuildSystemPage();
  void BuildPhotoPage();
  void BuildSequencePage();
  void BuildOffsetPage();
  void BuildLimitPage();
  void BuildRandomPage();
  void BuildMaskPage();
  QWidget* AddInnerPage(const char* name, const QString& caption);

  void UpdateRows(const TSelectionFacts& facts);
  void UpdateDatePages(const TSelectionFacts& facts);
  void UpdateProcessTarget(const TSelectionFacts& facts);
  void KeepVisiblePage(int previous);
  [[nodiscard]] bool PhotoRelevant(const TSelectionFacts& facts) const;
  [[nodiscard]] bool PhotoValueComplete() const;
  [[nodiscard]] bool AllMasks() const;

  QWidget* m_Body = nullptr;
  std::array<TDateRow, 4> m_Rows;
  QButtonGroup* m_ProcessGroup = nullptr;
  QWidget *m_SequenceControls = nullptr, *m_OffsetControls = nullptr, *m_LimitControls = nullptr;
  QWidget *m_RandomControls = nullptr, *m_MaskControls = nullptr;
};

// The codes a list no longer offers, by the refill rules.
struct TListFacts {
  TProcessTarget Target = TProcessTarget::ptAll;
  int Files = 0;
  int Folders = 0;
  bool SubDir = false;
  bool HasPhoto = false;
  // Which of Created, Modified, Accessed are in Advanced mode.
  std::array<bool, 3> Advanced{};
};
[[nodiscard]] std::vector<int> RemovedNameCodes(TProcessTarget target);
[[nodiscard]] std::vector<int> RemovedTimestampCodes(TRowId row, const TListFacts& facts);

}  // namespace fennrow

#pragma once
// One timestamp row of the Properties page (Created, Modified, Accessed, Photo): its label, the
// date and time pickers with their check boxes (Basic mode), the list of modes that takes their
// place (Advanced mode) and the toggle between the two.

#include <QLabel>
#include <QToolButton>

#include "profile/UProfile.h"
#include "ui/UControls.h"

class QGridLayout;

namespace fennrow {

enum class TRowId { Created = 0, Modified = 1, Accessed = 2, Photo = 3 };
inline constexpr TRowId AllRows[] = {TRowId::Created, TRowId::Modified, TRowId::Accessed, TRowId::Photo};

// "Created", "Modified", "Accessed", "Photo": the middle of the component names.
[[nodiscard]] const char* RowName(TRowId row);

struct TDateRow {
  TRowId Id = TRowId::Created;
  QLabel* Label = nullptr;
  TDateTimePicker* Date = nullptr;
  TDateTimePicker* Time = nullptr;
  TCodeList* List = nullptr;
  QToolButton* Toggle = nullptr;

  [[nodiscard]] bool Advanced() const { return Toggle->isChecked(); }
  // The row uses a mode: Advanced, with that code selected.
  [[nodiscard]] bool Uses(int code) const { return Advanced() && List->Code() == code; }
  [[nodiscard]] bool DateAndTimeTicked() const { return Date->IsChecked() && Time->IsChecked(); }
  // The date part of the date picker with the time of day of the time picker.
  [[nodiscard]] TDateTime Value() const;
  void SetValue(TDateTime value);

  void Load(const TTimestampProfile& profile);
  void Capture(TTimestampProfile& profile) const;
  void SetEnabled(bool enabled);
  // Pickers shown in Basic mode, the list in Advanced mode.
  void ShowMode();
};

// Builds the row's widgets (named PR_<Row>Date, …) into grid row `gridRow`.
[[nodiscard]] TDateRow MakeDateRow(TRowId id, const QString& caption, QWidget* parent, QGridLayout* grid,
                                   int gridRow);

// The profile's timestamp target of a row.
[[nodiscard]] TTimestampProfile& RowProfile(TDateTimeProfile& profile, TRowId row);

}  // namespace fennrow

// The Properties page's rules (which controls are enabled, shown and offered) and its transfers
// from and to the profile.
#include <QSignalBlocker>

#include "i18n/UMessages.h"
#include "ui/UPropertiesPage.h"
#include "ui/UQtSupport.h"
#include "ui/UWindowTexts.h"

namespace fennrow {

namespace {

using M = TTimestampMode;

void Append(std::vector<int>& codes, std::initializer_list<M> modes) {
  for (M mode : modes) codes.push_back(Code(mode));
}

// Sets the enabled state of every control on a page's container (a control disabled at creation
// is enabled by the rule too).
void EnableChildren(QWidget* container, bool enabled) {
  container->setEnabled(true);
  for (QWidget* child : container->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    child->setEnabled(enabled);
  }
}

int32_t EditNumber(const QLineEdit* edit) {
  return WholeNumberOrZero(edit->text());
}
void SetEditNumber(QLineEdit* edit, int32_t value) {
  edit->setText(QString::number(value));
}

}  // namespace

std::vector<int> RemovedNameCodes(TProcessTarget target) {
  using N = TNameCode;
  switch (target) {
    case TProcessTarget::ptFolders:
      return {Code(N::ExtensionUpper),      Code(N::NameAndExtensionUpper),
              Code(N::ExtensionLower),      Code(N::NameAndExtensionLower),
              Code(N::ExtensionCapitalize), Code(N::NameAndExtensionCapitalize)};
    case TProcessTarget::ptAll:
      return {Code(N::ExtensionUpper), Code(N::ExtensionLower), Code(N::ExtensionCapitalize)};
    default:
      return {};
  }
}

std::vector<int> RemovedTimestampCodes(TRowId row, const TListFacts& f) {
  std::vector<int> removed;
  const bool walkedFolders = f.SubDir && f.Folders > 0;
  const M fromTab[] = {M::CreatedFromSystemTab, M::ModifiedFromSystemTab, M::AccessedFromSystemTab};
  if (row == TRowId::Photo) {
    Append(removed, {M::PhotoFromPhotoTab, M::PhotoFromJPEG});
    if (f.Target != TProcessTarget::ptFolders)
      Append(removed, {M::NewestFile, M::OldestFile, M::NewestFolder, M::OldestFolder});
    if (f.SubDir && (f.Files < 2 || f.Folders > 0)) Append(removed, {M::Sequence});
    for (int i = 0; i < 3; ++i) {
      if (f.Advanced[i]) Append(removed, {fromTab[i]});
    }
    return removed;
  }
  const M fromItem[] = {M::CreatedFromItem, M::ModifiedFromItem, M::AccessedFromItem};
  const int own = static_cast<int>(row);
  Append(removed, {fromTab[own], fromItem[own]});
  switch (f.Target) {
    case TProcessTarget::ptFolders:
      Append(removed, {M::PhotoFromPhotoTab, M::PhotoFromJPEG});
      if (f.Folders < 2 || f.SubDir) Append(removed, {M::Sequence});
      break;
    case TProcessTarget::ptFiles:
      Append(removed, {M::NewestFile, M::OldestFile, M::NewestFolder, M::OldestFolder});
      if (!f.HasPhoto && !walkedFolders) Append(removed, {M::PhotoFromPhotoTab, M::PhotoFromJPEG});
      if (f.Files < 2 || walkedFolders) Append(removed, {M::Sequence});
      break;
    case TProcessTarget::ptAll:
      Append(removed, {M::PhotoFromPhotoTab, M::PhotoFromJPEG, M::NewestFile, M::OldestFile, M::NewestFolder,
                       M::OldestFolder});
      if (f.Files + f.Folders < 2 || walkedFolders) Append(removed, {M::Sequence});
      break;
  }
  for (int i = 0; i < 3; ++i) {
    if (i != own && f.Advanced[i]) Append(removed, {fromTab[i]});
  }
  return removed;
}

TProcessTarget TPropertiesPage::Target() const {
  if (PR_ProcessFile->isChecked()) return TProcessTarget::ptFiles;
  if (PR_ProcessFolder->isChecked()) return TProcessTarget::ptFolders;
  return TProcessTarget::ptAll;
}

bool TPropertiesPage::PhotoRelevant(const TSelectionFacts& f) const {
  return (f.HasPhoto || (PR_SubDir->isChecked() && f.Folders > 0)) && PR_ProcessFile->isChecked();
}

bool TPropertiesPage::AllMasks() const {
  for (QCheckBox* box : {PR_MaskDay, PR_MaskMonth, PR_MaskYear, PR_MaskHour, PR_MaskMinute, PR_MaskSecond}) {
    if (!box->isChecked()) return false;
  }
  return true;
}

bool TPropertiesPage::PhotoValueComplete() const {
  if (!AllMasks()) return false;
  const TDateRow& photo = Row(TRowId::Photo);
  if (!photo.Advanced()) return photo.DateAndTimeTicked();
  for (TRowId source : {TRowId::Created, TRowId::Modified, TRowId::Accessed}) {
    if (photo.Uses(static_cast<int>(source) + 1)) return Row(source).DateAndTimeTicked();
  }
  for (M mode :
       {M::CreatedFromItem, M::ModifiedFromItem, M::AccessedFromItem, M::Random, M::Sequence, M::Now}) {
    if (photo.Uses(Code(mode))) return true;
  }
  return false;
}

void TPropertiesPage::UpdateControls(const TSelectionFacts& f) {
  const int previousPage = PR_Selector->currentIndex();
  const bool nonEmpty = f.NonEmpty();
  PR_Selected->setEnabled(true);
  PR_Selector->setEnabled(true);
  for (QWidget* w : std::initializer_list<QWidget*>{PR_ReadOnly, PR_Hidden, PR_Archive, PR_System, PR_LName,
                                                    PR_NameList, PR_DateTime}) {
    w->setEnabled(nonEmpty);
  }
  PR_Compress->setEnabled(nonEmpty && f.AllNtfs);
  PR_Index->setEnabled(nonEmpty && f.AllNtfs);
  PR_NameList->Refill(RemovedNameCodes(Target()));

  UpdateRows(f);
  PR_LProcess->setEnabled(nonEmpty);
  PR_ButtonAdvanced->setEnabled(nonEmpty || f.Portable);
  PR_SubDir->setEnabled(nonEmpty && f.Folders > 0);
  PR_Config->setVisible(f.FiltersActive);
  UpdateDatePages(f);
  UpdateProcessTarget(f);
  KeepVisiblePage(previousPage);
}

void TPropertiesPage::UpdateRows(const TSelectionFacts& f) {
  const bool rowsEnabled = PR_DateTime->isChecked() && PR_DateTime->isEnabled();
  TListFacts lists;
  lists.Target = Target();
  lists.Files = f.Files;
  lists.Folders = f.Folders;
  lists.SubDir = PR_SubDir->isChecked();
  lists.HasPhoto = f.HasPhoto;
  for (int i = 0; i < 3; ++i) lists.Advanced[i] = m_Rows[i].Advanced();
  for (TDateRow& row : m_Rows) {
    row.SetEnabled(rowsEnabled);
    row.ShowMode();
    if (row.Advanced()) row.List->Refill(RemovedTimestampCodes(row.Id, lists));
  }
  PR_LSystemHint->setVisible(PR_DateTime->isChecked() && !(f.Portable && !f.NonEmpty()));
  PR_Selector->setTabVisible(PR_Selector->indexOf(PR_TSPicture), PhotoRelevant(f));
  PR_PhotoAddExif->setEnabled(PR_DateTime->isChecked() && PhotoValueComplete());
}

void TPropertiesPage::UpdateDatePages(const TSelectionFacts& f) {
  const bool walkedFolders = PR_SubDir->isChecked() && f.Folders > 0;
  const bool photoRelevant = PhotoRelevant(f);
  auto systemUses = [this](M mode) {
    return Row(TRowId::Created).Uses(Code(mode)) || Row(TRowId::Modified).Uses(Code(mode)) ||
           Row(TRowId::Accessed).Uses(Code(mode));
  };
  auto uses = [&](M mode) {
    return systemUses(mode) || (Row(TRowId::Photo).Uses(Code(mode)) && photoRelevant);
  };
  const bool sequence =
      (systemUses(M::Sequence) || Row(TRowId::Photo).Uses(Code(M::Sequence))) && !walkedFolders;
  const bool offset = f.NonEmpty() && uses(M::Offset);
  const bool random = f.NonEmpty() && uses(M::Random);
  PR_Selector->setTabVisible(PR_Selector->indexOf(PR_TSSequence), sequence);
  PR_Selector->setTabVisible(PR_Selector->indexOf(PR_TSOffset), offset);
  PR_Selector->setTabVisible(PR_Selector->indexOf(PR_TSRandom), random);
  PR_Selector->setTabVisible(PR_Selector->indexOf(PR_TSLimit), offset && PR_Limit->isChecked());
  PR_Selector->setTabVisible(PR_Selector->indexOf(PR_TSMask), true);
  const bool dateActive = f.NonEmpty() && PR_DateTime->isChecked();
  for (QWidget* box :
       {m_SequenceControls, m_OffsetControls, m_LimitControls, m_RandomControls, m_MaskControls}) {
    EnableChildren(box, dateActive);
  }
}

void TPropertiesPage::UpdateProcessTarget(const TSelectionFacts& f) {
  PR_ProcessAll->setEnabled(f.NonEmpty());
  PR_ProcessFile->setEnabled(f.Files > 0 || (PR_SubDir->isChecked() && f.Folders > 0));
  PR_ProcessFolder->setEnabled(f.Folders > 0);
  QAbstractButton* selected = m_ProcessGroup->checkedButton();
  if (selected && selected != PR_ProcessAll && !selected->isEnabled()) {
    {
      const QSignalBlocker all(PR_ProcessAll), files(PR_ProcessFile), folders(PR_ProcessFolder);
      PR_ProcessAll->setChecked(true);
    }
    // The lists and pages follow the target: apply the rules again for the new one.
    UpdateControls(f);
  }
}

void TPropertiesPage::KeepVisiblePage(int previous) {
  if (previous < 0 || PR_Selector->isTabVisible(previous)) {
    if (previous >= 0) PR_Selector->setCurrentIndex(previous);
    return;
  }
  for (int distance = 1; distance < PR_Selector->count(); ++distance) {
    for (int candidate : {previous + distance, previous - distance}) {
      if (candidate >= 0 && candidate < PR_Selector->count() && PR_Selector->isTabVisible(candidate)) {
        PR_Selector->setCurrentIndex(candidate);
        return;
      }
    }
  }
}

void TPropertiesPage::Load(const TProcessProfile& p, bool is24HourClock) {
  const TMessageCatalogue& m = Messages();
  const QString rightClick = ToQt(m.Text(TMessageId::MSG_PRRightClickHint));
  const int32_t attributes[] = {p.ReadOnly, p.Hidden, p.Archive, p.System, p.Compress, p.Index};
  const auto boxes = Attributes();
  for (int i = 0; i < 6; ++i) {
    boxes[i]->SetProfileState(attributes[i]);
    SetHint(boxes[i], rightClick);
  }
  PR_NameList->SetItems(m.Items(TItemListId::RenameModes));
  PR_NameList->SelectCode(p.NameList);
  PR_DateTime->setChecked(p.DateTime.Enabled);
  PR_SubDir->setChecked(p.SubDir);
  QRadioButton* target = p.ProcessTarget == TProcessTarget::ptFiles     ? PR_ProcessFile
                         : p.ProcessTarget == TProcessTarget::ptFolders ? PR_ProcessFolder
                                                                        : PR_ProcessAll;
  target->setChecked(true);

  const QString advancedHint = ToQt(m.Text(TMessageId::MSG_PRAdvancedHint));
  TDateTimeProfile dt = p.DateTime;
  for (TDateRow& row : m_Rows) {
    row.List->SetItems(m.Items(TItemListId::TimestampModes));
    row.Load(RowProfile(dt, row.Id));
    SetHint(row.Toggle, advancedHint);
  }
  PR_PhotoAddExif->setChecked(dt.PhotoAddExif);
  PR_SequenceDate->SetValue(dt.SequenceValue);
  PR_SequenceTime->SetValue(dt.SequenceValue);
  const int32_t numbers[] = {dt.SequenceDay,    dt.SequenceMonth,  dt.SequenceYear, dt.SequenceHour,
                             dt.SequenceMinute, dt.SequenceSecond, dt.OffsetDay,    dt.OffsetMonth,
                             dt.OffsetYear,     dt.OffsetHour,     dt.OffsetMinute, dt.OffsetSecond};
  const auto edits = NumericEdits();
  for (size_t i = 0; i < edits.size(); ++i) SetEditNumber(edits[i], numbers[i]);
  PR_Limit->setChecked(dt.Limit);
  PR_LimitDateMin->SetValue(dt.LimitDateMin);
  PR_LimitTimeMin->SetValue(dt.LimitTimeMin);
  PR_LimitDateMax->SetValue(dt.LimitDateMax);
  PR_LimitTimeMax->SetValue(dt.LimitTimeMax);
  PR_LimitMinForce->setChecked(dt.LimitMinForce);
  PR_LimitMaxForce->setChecked(dt.LimitMaxForce);
  PR_RandomDateMin->SetValue(dt.RandomDateMin);
  PR_RandomTimeMin->SetValue(dt.RandomTimeMin);
  PR_RandomDateMax->SetValue(dt.RandomDateMax);
  PR_RandomTimeMax->SetValue(dt.RandomTimeMax);
  PR_RandomStrict->setChecked(dt.RandomStrict);
  const bool masks[] = {dt.MaskDay, dt.MaskMonth, dt.MaskYear, dt.MaskHour, dt.MaskMinute, dt.MaskSecond};
  QCheckBox* maskBoxes[] = {PR_MaskDay, PR_MaskMonth, PR_MaskYear, PR_MaskHour, PR_MaskMinute, PR_MaskSecond};
  for (int i = 0; i < 6; ++i) maskBoxes[i]->setChecked(masks[i]);

  for (TDateTimePicker* picker : ContextPickers()) SetHint(picker, rightClick);
  for (TDateTimePicker* picker : findChildren<TDateTimePicker*>()) picker->Set24HourClock(is24HourClock);
}

void TPropertiesPage::Capture(TProcessProfile& p) const {
  const auto boxes = Attributes();
  int32_t* attributes[] = {&p.ReadOnly, &p.Hidden, &p.Archive, &p.System, &p.Compress, &p.Index};
  for (int i = 0; i < 6; ++i) *attributes[i] = boxes[i]->ProfileState();
  p.NameList = PR_NameList->Code();
  TDateTimeProfile& dt = p.DateTime;
  dt.Enabled = PR_DateTime->isChecked();
  p.SubDir = PR_SubDir->isChecked();
  p.ProcessTarget = Target();
  for (const TDateRow& row : m_Rows) row.Capture(RowProfile(dt, row.Id));
  dt.PhotoAddExif = PR_PhotoAddExif->isChecked();
  dt.SequenceValue = CombineDateAndTime(PR_SequenceDate->Value(), PR_SequenceTime->Value());
  int32_t* numbers[] = {&dt.SequenceDay,    &dt.SequenceMonth,  &dt.SequenceYear, &dt.SequenceHour,
                        &dt.SequenceMinute, &dt.SequenceSecond, &dt.OffsetDay,    &dt.OffsetMonth,
                        &dt.OffsetYear,     &dt.OffsetHour,     &dt.OffsetMinute, &dt.OffsetSecond};
  const auto edits = NumericEdits();
  for (size_t i = 0; i < edits.size(); ++i) *numbers[i] = EditNumber(edits[i]);
  dt.Limit = PR_Limit->isChecked();
  dt.LimitDateMin = PR_LimitDateMin->Value();
  dt.LimitTimeMin = PR_LimitTimeMin->Value();
  dt.LimitDateMax = PR_LimitDateMax->Value();
  dt.LimitTimeMax = PR_LimitTimeMax->Value();
  dt.LimitMinForce = PR_LimitMinForce->isChecked();
  dt.LimitMaxForce = PR_LimitMaxForce->isChecked();
  dt.RandomDateMin = PR_RandomDateMin->Value();
  dt.RandomTimeMin = PR_RandomTimeMin->Value();
  dt.RandomDateMax = PR_RandomDateMax->Value();
  dt.RandomTimeMax = PR_RandomTimeMax->Value();
  dt.RandomStrict = PR_RandomStrict->isChecked();
  dt.MaskDay = PR_MaskDay->isChecked();
  dt.MaskMonth = PR_MaskMonth->isChecked();
  dt.MaskYear = PR_MaskYear->isChecked();
  dt.MaskHour = PR_MaskHour->isChecked();
  dt.MaskMinute = PR_MaskMinute->isChecked();
  dt.MaskSecond = PR_MaskSecond->isChecked();
}

}  // namespace fennrow

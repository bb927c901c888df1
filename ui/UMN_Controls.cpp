// The main window's rules for its controls, and the transfers between the controls, the selection
// and the profile.
#include <QGuiApplication>
#include <QLocale>

#include "core/UPaths.h"
#include "i18n/UMessages.h"
#include "ui/UMN_Form.h"
#include "ui/UQtSupport.h"
#include "ui/UREP.h"
#include "ui/UWindowTexts.h"

namespace fennrow {

namespace {

constexpr int kSelectionMargin = 40;

QString SizeHint(uint64_t bytes) {
  const TMessageCatalogue& m = Messages();
  QString hint = QString::number(bytes) + QLatin1Char(' ') + ToQt(m.Text(TMessageId::MSG_PRByteSizeHint));
  const std::pair<double, TMessageId> units[] = {{1024.0, TMessageId::MSG_PRKbyteSizeHint},
                                                 {1024.0 * 1024.0, TMessageId::MSG_PRMbyteSizeHint},
                                                 {1024.0 * 1024.0 * 1024.0, TMessageId::MSG_PRGbyteSizeHint}};
  for (const auto& [divisor, unit] : units) {
    const double value = static_cast<double>(bytes) / divisor;
    if (value < 0.1) continue;
    hint += QStringLiteral(" / ") + QLocale().toString(value, 'f', 2) + QLatin1Char(' ') + ToQt(m.Text(unit));
  }
  return hint;
}

}  // namespace

bool TMN_Form::IsIdle() const {
  return m_Context->RunState == TRunState::Idle;
}

TSelectionFacts TMN_Form::Facts() const {
  const TAppContext& c = *m_Context;
  TSelectionFacts f;
  f.Files = c.Scope.FileCount();
  f.Folders = c.Scope.FolderCount();
  f.AllNtfs = c.AllNtfs;
  f.HasPhoto = c.HasPhoto;
  f.Portable = c.PortableMode;
  f.FiltersActive = c.Profile.HasAnyFilter();
  return f;
}

void TMN_Form::UpdateControls() {
  if (m_Context->RunState == TRunState::NotReady) return;
  if (!IsIdle()) {
    m_Properties->Body()->setEnabled(false);
    m_Settings->setEnabled(false);
    m_Properties->PR_Selected->setEnabled(true);
    UpdateReportingAndSettings(false);
    return;
  }
  m_Properties->Body()->setEnabled(true);
  m_Settings->setEnabled(true);
  UpdateWindowControls();
  m_Properties->UpdateControls(Facts());
  UpdateReportingAndSettings(true);
}

void TMN_Form::UpdateWindowControls() {
  QString caption = QString::fromLatin1(ProgramCaption);
  if (m_Context->Profile.Simulation)
    caption += QLatin1Char(' ') + ToQt(Messages().Text(TMessageId::MSG_GLSimulation));
  setWindowTitle(caption);
  const bool nonEmpty = m_Context->Scope.TotalCount() > 0;
  MN_Simulate->setEnabled(nonEmpty);
  MN_ButtonOK->setEnabled(true);
  MN_ButtonCancel->setEnabled(true);
  MN_ButtonApply->setEnabled(nonEmpty && m_Context->PendingChanges);
}

void TMN_Form::UpdateReportingAndSettings(bool idle) {
  m_Reporting->RS_DetailedLogging->setEnabled(true);
  m_Reporting->RS_ButtonDetails->setEnabled(true);
  m_Reporting->RS_ButtonExport->setEnabled(m_Log && !m_Log->Lines().empty());
  TJournalRun run;
  m_Reporting->RS_ButtonUndo->setEnabled(idle && FindRunToUndo(run));
  if (!idle) return;
  for (QWidget* child : m_Settings->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    child->setEnabled(true);
  }
  // Desktop themes are always active here, so the context-menu icon setting stays available.
  m_Settings->GS_ShowContextIcon->setEnabled(true);
}

void TMN_Form::ShowSelection() {
  const TProcessingScope& scope = m_Context->Scope;
  std::string text;
  if (scope.TotalCount() == 1) {
    text = scope.Item(0);
  } else {
    text = FormatMessageText(Messages().Text(TMessageId::MSG_PRSelectionHint),
                             {scope.FileCount(), scope.FolderCount()});
  }
  m_SelectionText = LongPath(text, false);
  FitSelectionText();
  SetHint(m_Properties->PR_Selected, SizeHint(scope.TotalSize()));
}

// Shortened to the label's width less 40 pixels; again whenever the label's width changes.
void TMN_Form::FitSelectionText() {
  QLabel* label = m_Properties->PR_Selected;
  const QFontMetrics metrics = label->fontMetrics();
  const std::string shown =
      ShortenPath(m_SelectionText, label->width() - kSelectionMargin,
                  [&metrics](const std::string& s) { return metrics.horizontalAdvance(ToQt(s)); });
  label->setText(ToQt(shown));
}

void TMN_Form::LoadFormFromProfile(bool newSelection) {
  TAppContext& c = *m_Context;
  ShowSelection();
  if (newSelection && c.Payload.Verb == 2) ReadStoredProfile();
  if (c.Payload.Verb != 2) {
    const TAttributeStates& a = c.Selection.Attributes;
    TProcessProfile& p = c.Profile;
    p.ReadOnly = a.ReadOnly;
    p.Hidden = a.Hidden;
    p.Archive = a.Archive;
    p.System = a.System;
    p.Compress = a.Compress;
    p.Index = a.Index;
    p.DateTime.Created.Value = c.Selection.Created;
    p.DateTime.Modified.Value = c.Selection.Modified;
    p.DateTime.Accessed.Value = c.Selection.Accessed;
    p.DateTime.Photo.Value = c.Selection.Photo;
  }
  m_Properties->Load(c.Profile, c.RunData.Is24Hour);
  MN_Simulate->setChecked(c.Profile.Simulation);
}

void TMN_Form::CaptureProfile() {
  m_Properties->Capture(m_Context->Profile);
  m_Context->Profile.Simulation = MN_Simulate->isChecked();
}

void TMN_Form::CaptureSettings() {
  TAppContext& c = *m_Context;
  const TSettingsPage& s = *m_Settings;
  TGlobalSettings& g = c.Global;
  g.ShowContextIcon = s.GS_ShowContextIcon->isChecked();
  g.ShowContextDefault = s.GS_ShowContextDefault->isChecked();
  g.ShowContextCurrent = s.GS_ShowContextCurrent->isChecked();
  g.ShowContextSaved = s.GS_ShowContextSaved->isChecked();
  g.ShowAlwaysReport = s.GS_ShowAlwaysReport->isChecked();
  g.ShowConfirmation = s.GS_ShowConfirmation->isChecked();
  g.SaveOnExit = s.GS_SaveOnExit->isChecked();
  g.AlwaysOnTop = s.GS_AlwaysOnTop->isChecked();
  TProcessProfile& p = c.Profile;
  p.DetailedLogging = m_Reporting->RS_DetailedLogging->isChecked();
  p.ExportHeader = s.GS_ExportHeader->isChecked();
  p.ExportAutoCreate = s.GS_ExportAutoCreate->isChecked();
  p.ShowExportConfirmation = s.GS_ShowExportConfirmation->isChecked();
  p.ExportLocation = FromQt(s.GS_ExportLocation->text());
  // Where the compositor places windows (Wayland), the position is not ours to keep.
  const bool placed = !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
  if (c.PortableMode && placed) g.WindowPosition = FromQt(FormatWindowPosition(y(), x()));
}

void TMN_Form::LoadSettingsPage() {
  const TAppContext& c = *m_Context;
  const TGlobalSettings& g = c.Global;
  TSettingsPage& s = *m_Settings;
  m_Reporting->RS_DetailedLogging->setChecked(c.Profile.DetailedLogging);
  SetHint(m_Reporting->RS_DetailedLogging, ToQt(Messages().Text(TMessageId::MSG_RSDetailedHint)));
  s.GS_ShowContextIcon->setChecked(g.ShowContextIcon);
  s.GS_ShowContextDefault->setChecked(g.ShowContextDefault);
  s.GS_ShowContextCurrent->setChecked(g.ShowContextCurrent);
  s.GS_ShowContextSaved->setChecked(g.ShowContextSaved);
  s.GS_ShowAlwaysReport->setChecked(g.ShowAlwaysReport);
  s.GS_ShowConfirmation->setChecked(g.ShowConfirmation);
  s.GS_AlwaysOnTop->setChecked(g.AlwaysOnTop);
  s.GS_SaveOnExit->setChecked(g.SaveOnExit);
  s.GS_ExportHeader->setChecked(c.Profile.ExportHeader);
  s.GS_ExportAutoCreate->setChecked(c.Profile.ExportAutoCreate);
  s.GS_ShowExportConfirmation->setChecked(c.Profile.ShowExportConfirmation);
  s.GS_ExportLocation->setText(ToQt(c.Profile.ExportLocation));
}

}  // namespace fennrow

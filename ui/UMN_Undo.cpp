// "Undo last run" on the Reporting page: the newest run of the selection, found by its journal,
// taken back as a run of its own after a confirmation, with its progress and report like any run.
#include <exception>

#include "core/UDebugLog.h"
#include "engine/UUndo.h"
#include "item/URunJournal.h"
#include "ui/UMN_Form.h"
#include "ui/UQtSupport.h"
#include "ui/UREP.h"
#include "ui/UUND.h"

namespace fennrow {

namespace {

constexpr char kContext[] = "UndoLastRun";

}  // namespace

bool TMN_Form::FindRunToUndo(TJournalRun& run) const {
  const TAppContext& c = *m_Context;
  if (c.Scope.TotalCount() == 0) return false;
  const std::string folder =
      c.JournalSettings.Folder.empty() ? DefaultJournalFolder() : c.JournalSettings.Folder;
  return FindUndoableRun(folder, c.Scope.Items(), run);
}

TUND_Form* TMN_Form::UndoDialog() {
  if (!m_UndoConfirmation) m_UndoConfirmation = new TUND_Form(this);
  return m_UndoConfirmation;
}

void TMN_Form::UndoLastRun() {
  TAppContext& c = *m_Context;
  if (!IsIdle()) return;
  TJournalRun listed;
  if (!FindRunToUndo(listed)) return;
  bool simulation = MN_Simulate->isChecked();
  const bool confirmed = UndoDialog()->ConfirmUndo(ToQt(FormatDisplayDateTime(listed.Started)), simulation);
  LogInfo("Undo confirmation result=" + std::string(confirmed ? "True" : "False"), kContext);
  if (!confirmed) return;

  const std::string folder =
      c.JournalSettings.Folder.empty() ? DefaultJournalFolder() : c.JournalSettings.Folder;
  TJournalRun run;
  if (!ReadJournalRun(folder, listed.Id, run)) {
    const std::string why =
        run.Problems.empty() ? std::string("its journal cannot be read") : run.Problems.front();
    ShowInformation(this, QString::fromLatin1(ProgramCaption), ToQt("The run cannot be undone: " + why));
    return;
  }
  for (const std::string& problem : run.Problems) LogWarning("Journal " + run.Id + ": " + problem, kContext);

  // The profile on the page stays as it is: the undo runs with its own, which only says whether
  // it is a simulation.
  const TProcessProfile kept = c.Profile;
  const bool pending = c.PendingChanges;
  c.Profile.Clear();
  c.Profile.Simulation = simulation;
  c.Profile.DetailedLogging = kept.DetailedLogging;
  c.Profile.ExportHeader = kept.ExportHeader;
  m_Log->CountsChanges = true;
  m_Pump.PumpNow();
  if (simulation && m_Report) m_Report->ShowReport();
  ExecuteRun([&] { UndoJournalRun(c, run); });
  m_Log->CountsChanges = false;
  c.Profile = kept;
  c.PendingChanges = pending;
  ShowReportPage();
  c.RunState = TRunState::Idle;
  UpdateControls();
  emit RunFinished();
}

}  // namespace fennrow

// Starting, confirming and finishing a run from the main window, and the range check before it.
#include <QElapsedTimer>
#include <QSignalBlocker>
#include <QTimer>
#include <cstdio>
#include <exception>

#include "core/UDebugLog.h"
#include "engine/UProcess.h"
#include "ui/UCFM.h"
#include "ui/UMN_Form.h"
#include "ui/UQtSupport.h"
#include "ui/UREP.h"

namespace fennrow {

namespace {

constexpr char kContext[] = "StartProcessing";

std::string TrueFalse(bool value) {
  return value ? "True" : "False";
}

// The speed probe: the longest time between two turns of the event loop while a run works.
class TGapProbe {
 public:
  explicit TGapProbe(bool enabled) {
    if (!enabled) return;
    m_Timer.setInterval(1);
    QObject::connect(&m_Timer, &QTimer::timeout, [this] { m_Longest = qMax(m_Longest, m_Since.restart()); });
    m_Since.start();
    m_Run.start();
    m_Timer.start();
  }
  ~TGapProbe() = default;
  [[nodiscard]] bool Enabled() const { return m_Run.isValid(); }
  [[nodiscard]] qint64 LongestMs() const {
    return qMax(m_Longest, m_Since.isValid() ? m_Since.elapsed() : 0);
  }
  [[nodiscard]] qint64 RunMs() const { return m_Run.elapsed(); }

 private:
  QTimer m_Timer;
  QElapsedTimer m_Since, m_Run;
  qint64 m_Longest = 0;
};

}  // namespace

void TMN_Form::StartProcessing(QObject* sender) {
  TAppContext& c = *m_Context;
  if (sender == MN_ButtonCancel) {
    if (IsIdle()) {
      close();
    } else if (c.RunState == TRunState::Prepared || c.RunState == TRunState::Processing) {
      // The running loop sees it before its next item.
      c.RunState = TRunState::CancelRequested;
    }
    return;
  }
  if (!IsIdle()) return;
  if (sender == MN_ButtonOK && (c.Scope.TotalCount() == 0 || !c.PendingChanges)) {
    close();
    return;
  }
  if (!ValidateRanges()) return;

  LogInfo("Capturing processing profile", kContext);
  c.Profile.Simulation = MN_Simulate->isChecked();
  CaptureProfile();
  CaptureSettings();
  LogInfo("Processing profile captured: simulation=" + TrueFalse(c.Profile.Simulation) +
              ", process files=" + TrueFalse(c.Profile.ProcessFiles()) +
              ", process folders=" + TrueFalse(c.Profile.ProcessFolders()),
          kContext);
  if (!ConfirmRun()) return;

  m_Pump.PumpNow();
  {
    const QSignalBlocker blocker(MN_Simulate);
    MN_Simulate->setChecked(c.Profile.Simulation);
  }
  if (c.Profile.Simulation) {
    if (m_Report) m_Report->ShowReport();
  } else {
    c.PendingChanges = false;
  }
  ExecuteRun();
  FinishRun(sender);
}

bool TMN_Form::ConfirmRun() {
  TAppContext& c = *m_Context;
  if (!c.Global.ShowConfirmation) {
    LogInfo("Processing confirmation disabled", kContext);
    return true;
  }
  bool simulation = c.Profile.Simulation;
  const bool confirmed = ConfirmationDialog()->ConfirmRun(simulation);
  LogInfo("Processing confirmation result=" + TrueFalse(confirmed), kContext);
  if (!confirmed) return false;
  c.Profile.Simulation = simulation;
  LogInfo("Confirmation simulation state=" + TrueFalse(simulation), kContext);
  return true;
}

void TMN_Form::ExecuteRun(const std::function<void()>& run) {
  TAppContext& c = *m_Context;
  MN_ButtonOK->setEnabled(false);
  MN_ButtonApply->setEnabled(false);
  MN_Simulate->setEnabled(false);
  LogInfo("Executing processing run", kContext);
  c.OnProgress = [this](const TLogData& row, TRunState state) { OnRunProgress(row, state); };
  c.RunState = TRunState::Prepared;
  UpdateControls();
  TGapProbe probe(qEnvironmentVariableIsSet("FENNROW_PROBE"));
  try {
    if (run) {
      run();
    } else {
      ProcessSelection(&c);
    }
    c.PendingChanges = false;
    LogInfo("Processing run completed", kContext);
  } catch (const std::exception& error) {
    LogError("Processing run execution failed", &error, kContext);
  }
  SyncProgressTexts();
  if (probe.Enabled()) {
    m_LongestGapMs = probe.LongestMs();
    std::fprintf(stderr, "fennrow-probe: run %lld ms, longest event-loop gap %lld ms\n",
                 static_cast<long long>(probe.RunMs()), static_cast<long long>(m_LongestGapMs));
    std::fflush(stderr);
  }
}

void TMN_Form::FinishRun(QObject* sender) {
  TAppContext& c = *m_Context;
  if (c.Profile.ExportAutoCreate && !c.Profile.Simulation) ExportReports(false);
  const bool failures = c.Result.FilesFailed + c.Result.FoldersFailed != 0;
  bool showReport = false;
  if (sender == MN_ButtonOK) {
    if (c.RunState == TRunState::Finished) {
      if (!c.Global.ShowAlwaysReport && !c.Profile.Simulation && !failures) {
        c.RunState = TRunState::Idle;
        emit RunFinished();
        close();
        return;
      }
      showReport = true;
    } else {
      // A cancelled run shows no report; a run that stopped on an error does.
      showReport = c.RunState != TRunState::FinishedCancelled;
    }
  } else {
    showReport = c.Global.ShowAlwaysReport || failures;
  }
  if (showReport) ShowReportPage();
  c.RunState = TRunState::Idle;
  UpdateControls();
  emit RunFinished();
}

void TMN_Form::ShowReportPage() {
  if (m_Report) m_Report->Refresh();
  MN_Selector->setCurrentWidget(m_Reporting);
  m_Reporting->RS_DetailedLogging->setEnabled(true);
  m_Reporting->RS_ButtonDetails->setEnabled(true);
  m_Reporting->RS_ButtonExport->setEnabled(!m_Log->Lines().empty());
}

void TMN_Form::OnRunProgress(const TLogData& row, TRunState state) {
  m_Log->LogInformation(row, state);
  if (state == TRunState::Prepared) {
    m_Reporting->ClearLines();
    SyncProgressTexts();
  } else if (state == TRunState::Finishing) {
    SyncProgressTexts();
  }
}

void TMN_Form::SyncProgressTexts() {
  if (!m_Log) return;
  m_Reporting->ShowLines(m_Log->Lines());
  const bool visible = m_Log->ProgressVisible();
  m_Reporting->RS_Progress->setVisible(visible);
  m_Reporting->RS_Current->setVisible(visible);
  m_Reporting->RS_Progress->setText(ToQt(m_Log->ProgressText()));
  m_Reporting->RS_Current->setText(ToQt(m_Log->CurrentText()));
  m_Reporting->RS_ButtonExport->setEnabled(!m_Log->Lines().empty());
}

bool TMN_Form::ValidateRanges() {
  TPropertiesPage& pr = *m_Properties;
  QString message;
  bool result = true;
  auto check = [&](QWidget* page, TDateTimePicker* dateMin, TDateTimePicker* timeMin,
                   TDateTimePicker* dateMax, TDateTimePicker* timeMax) {
    const int index = pr.PR_Selector->indexOf(page);
    if (!pr.PR_Selector->isTabVisible(index)) return;
    const TDateTime minimum = CombineDateAndTime(dateMin->Value(), timeMin->Value());
    const TDateTime maximum = CombineDateAndTime(dateMax->Value(), timeMax->Value());
    if (!DateTimeLess(maximum, minimum)) return;
    result = false;
    if (!message.isEmpty()) message += QStringLiteral("\n\n");
    message += MN_Selector->tabText(MN_Selector->indexOf(m_Properties)) + QStringLiteral(" / ") +
               pr.PR_Selector->tabText(index) + QLatin1Char('\n') +
               ToQt(Messages().Text(TMessageId::MSG_PRDateMinMax));
  };
  if (pr.PR_DateTime->isChecked()) {
    check(pr.PR_TSLimit, pr.PR_LimitDateMin, pr.PR_LimitTimeMin, pr.PR_LimitDateMax, pr.PR_LimitTimeMax);
    check(pr.PR_TSRandom, pr.PR_RandomDateMin, pr.PR_RandomTimeMin, pr.PR_RandomDateMax, pr.PR_RandomTimeMax);
  }
  if (!result) ShowInformation(this, QString::fromLatin1(ProgramCaption), message);
  return result;
}

}  // namespace fennrow

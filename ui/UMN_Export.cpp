// The report export as the main window starts it: the folder (stored, or asked for), the files,
// the message with the folder link, and the stored location.
#include "core/UDebugLog.h"
#include "core/UPaths.h"
#include "core/UPlatform.h"
#include "report/UReportExport.h"
#include "ui/UDLG.h"
#include "ui/UMN_Form.h"
#include "ui/UQtSupport.h"
#include "ui/UREP.h"

namespace fennrow {

namespace {

QString LineBreaks(const std::string& text) {
  QString shown = ToQt(text);
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}

}  // namespace

void TMN_Form::ExportReports(bool ask) {
  if (!m_Log || !m_Report) return;
  TAppContext& c = *m_Context;
  const TMessageCatalogue& m = Messages();
  std::string folder = c.Profile.ExportLocation;
  const bool usable = !folder.empty() && platform::PathExists(folder);
  if (ask || !usable) {
    if (!ask) TDLG_Form::ShowInformation(this, ToQt(m.Text(TMessageId::MSG_RSLogPathError)));
    const QString chosen = AskFolder(ToQt(DesktopFolder()));
    if (chosen.isEmpty()) return;
    folder = FromQt(chosen);
  }
  m_Report->Refresh();
  TExportRequest request;
  request.Folder = folder;
  request.SummaryLines = &m_Log->Lines();
  request.Rows = &m_Report->Rows();
  request.Result = &c.Result;
  request.ExportHeader = c.Profile.ExportHeader;
  request.Moment = Now();
  request.SuccessCaptions = m_Report->SuccessCaptions();
  request.FailureCaptions = m_Report->FailureCaptions();
  const TExportOutcome outcome = fennrow::ExportReports(request);
  if (!outcome.Ok) {
    const std::string error = outcome.ErrorPath + ": " + outcome.Error.Describe();
    LogError("Report export failed: " + error, nullptr, "ExportReports");
    TDLG_Form::ShowInformation(this, ToQt(error));
    return;
  }
  if (c.Profile.ShowExportConfirmation) {
    std::string withoutDelimiter = folder;
    while (withoutDelimiter.size() > 1 && withoutDelimiter.back() == platform::PathDelimiter)
      withoutDelimiter.pop_back();
    const QString shown = ToQt(withoutDelimiter);
    TDLG_Form::ShowInformation(this, LineBreaks(outcome.Message), ToQt(m.Text(TMessageId::MSG_RSLogInfoDir)),
                               shown, shown);
  }
  if (!ask) {
    m_Settings->GS_ExportLocation->setText(ToQt(folder));
    c.Profile.ExportLocation = folder;
  }
  CaptureSettings();
  if (IsIdle()) UpdateReportingAndSettings(true);
}

}  // namespace fennrow

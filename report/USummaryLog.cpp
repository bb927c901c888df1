#include "report/USummaryLog.h"

#include <cstdio>

#include "core/UDebugLog.h"
#include "core/UPaths.h"
#include "report/UReportText.h"

namespace fennrow {

namespace {

platform::TCivilTime ToCivil(TDateTime value) {
  const TDateParts p = DecodeDateTime(value);
  return {p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second};
}

// The item as the summary names it: a folder by its path, a file by its folder and name.
std::string ItemText(const TLogData& row) {
  std::string text;
  if (row.IsFolder) {
    text = row.Folder;
  } else {
    const std::string& name = row.NameBefore.empty() ? row.NameAfter : row.NameBefore;
    text = IncludeTrailingPathDelimiter(row.Folder) + name;
  }
  return EscapeReportText(LongPath(text, false));
}

}  // namespace

std::string FormatLongTime(TDateTime value) { return platform::FormatLocaleLongTime(ToCivil(value)); }

std::string FormatDuration(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const int64_t hours = seconds / 3600;
  const int minutes = static_cast<int>(seconds / 60 % 60);
  const int secs = static_cast<int>(seconds % 60);
  if (hours < 24 && platform::Is24HourClock()) {
    return platform::FormatLocaleLongTime({1899, 12, 30, static_cast<int>(hours), minutes, secs});
  }
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%02lld:%02d:%02d", static_cast<long long>(hours), minutes, secs);
  return buffer;
}

TSummaryLog::TSummaryLog(TRunContext& context, IReportSink* rows, const TMessageCatalogue* messages, TClock clock)
    : m_Context(context), m_Rows(rows), m_Messages(messages), m_Clock(std::move(clock)) {
  if (!m_Clock) m_Clock = [] { return platform::TickCountMs(); };
}

void TSummaryLog::Install() {
  m_Context.OnProgress = [this](const TCurrentItemTexts& row, TRunState state) { LogInformation(row, state); };
}

const std::string& TSummaryLog::Text(TMessageId id) const {
  return (m_Messages ? *m_Messages : Messages()).Text(id);
}

bool TSummaryLog::PassesRows() const {
  return m_Rows && (m_Context.Profile.DetailedLogging || m_Context.Profile.Simulation);
}

void TSummaryLog::LogInformation(const TLogData& row, TRunState state) {
  switch (state) {
    case TRunState::Prepared: RunPrepared(row); break;
    case TRunState::Processing:
    case TRunState::CancelRequested: ItemProcessed(row, state); break;
    case TRunState::Finishing: RunFinished(row); break;
    default: break;
  }
}

void TSummaryLog::RunPrepared(const TLogData& row) {
  m_Lines.clear();
  m_Progress.clear();
  m_Current.clear();
  m_ProgressVisible = true;
  m_LastUpdate = m_Clock();
  m_CreatedUnsupported = 0;
  m_Context.CurrentDetail = PassesRows() ? TItemTextDetail::Columns : TItemTextDetail::Names;
  if (OnProgressChanged) OnProgressChanged();
  Add("");
  Add(Text(TMessageId::MSG_RSLogStart) + " " + FormatLongTime(m_Context.Result.StartTime));
  if (m_Rows) m_Rows->ReportProgress(row, TRunState::Prepared);
}

void TSummaryLog::ItemProcessed(const TLogData& row, TRunState state) {
  // The item's text is built only for a line or a progress update that shows it.
  if (!row.Success) {
    if (m_Context.Scope.TotalCount() == 1) Add("");
    std::string line = ItemText(row) + " " + Text(TMessageId::MSG_RSLogFail);
    if (ShowReasons && !row.Reason.empty()) line += ": " + EscapeReportText(row.Reason);
    Add(std::move(line));
    if (row.Reason == CreatedTimeUnsupportedReason) ++m_CreatedUnsupported;
  }
  const uint64_t now = m_Clock();
  if (now - m_LastUpdate >= ProgressIntervalMs) {
    m_LastUpdate = now;
    UpdateProgress(row);
  }
  if (PassesRows()) m_Rows->ReportProgress(row, state);
}

void TSummaryLog::UpdateProgress(const TLogData& row) {
  const int processed = m_Context.Result.FilesSucceeded + m_Context.Result.FoldersSucceeded;
  m_Progress = FormatMessageText(Text(TMessageId::MSG_RSLogProgress), {processed});
  m_Current = FormatMessageText(Text(TMessageId::MSG_RSLogCurrent), {ItemText(row)});
  if (ShortenProgress) m_Progress = ShortenProgress(m_Progress);
  if (ShortenCurrent) m_Current = ShortenCurrent(m_Current);
  if (OnProgressChanged) OnProgressChanged();
}

void TSummaryLog::RunFinished(const TLogData& row) {
  const TProcessResult& r = m_Context.Result;
  LogInfo("Processing ended: file success=" + std::to_string(r.FilesSucceeded) +
              ", file failed=" + std::to_string(r.FilesFailed) + ", folder success=" +
              std::to_string(r.FoldersSucceeded) + ", folder failed=" + std::to_string(r.FoldersFailed) +
              ", canceled=" + BoolText(r.Cancelled),
          "LogInformation");

  Add("");
  Add(Text(TMessageId::MSG_RSLogSummary));
  Add("");
  const bool changes = CountsChanges || m_Context.Profile.HasAnyChange(true);
  auto counts = [&](int succeeded, int failed, int excluded, TMessageId analysed, TMessageId excludedText,
                    TMessageId modified, TMessageId failedText) {
    Add(std::to_string(succeeded + failed + excluded) + " " + Text(analysed));
    Add(std::to_string(excluded) + " " + Text(excludedText));
    Add(std::to_string(changes ? succeeded : 0) + " " + Text(modified));
    Add(std::to_string(failed) + " " + Text(failedText));
  };
  counts(r.FilesSucceeded, r.FilesFailed, r.FilesExcluded, TMessageId::MSG_RSLogFIAnalyse,
         TMessageId::MSG_RSLogFIExclude, TMessageId::MSG_RSLogFIModify, TMessageId::MSG_RSLogFIFail);
  Add("");
  counts(r.FoldersSucceeded, r.FoldersFailed, r.FoldersExcluded, TMessageId::MSG_RSLogFOAnalyse,
         TMessageId::MSG_RSLogFOExclude, TMessageId::MSG_RSLogFOModify, TMessageId::MSG_RSLogFOFail);
  if (m_CreatedUnsupported > 0) {
    // Said once: otherwise a first run on such a volume shows nothing but failures.
    Add("");
    Add(FormatMessageText(Text(TMessageId::MSG_RSLogCreatedUnsupported), {m_CreatedUnsupported}));
  }

  Add("");
  Add(Text(TMessageId::MSG_RSLogSelected));
  Add("");
  const std::vector<std::string>& items = m_Context.Scope.Items();
  for (size_t i = 0; i < items.size(); ++i) {
    Add(EscapeReportText(LongPath(items[i], false)));
    if ((i + 1) % 100 == 0) m_Context.ProcessPendingMessages();
  }

  m_ProgressVisible = false;
  if (OnProgressChanged) OnProgressChanged();
  Add("");
  Add(Text(TMessageId::MSG_RSLogEnd) + " " + FormatLongTime(r.EndTime) + " (" +
      FormatDuration(SecondsBetween(r.StartTime, r.EndTime)) + ")");
  if (PassesRows()) m_Rows->ReportProgress(row, TRunState::Finishing);
}

}  // namespace fennrow

#pragma once
// The summary log of a run: the progress callback's work for states 2 to 5. It writes the summary
// text lines, keeps the two progress texts current (at most every 250 ms) and hands the report rows
// to the report, all texts from the message catalogue. A window shows Lines() in its text box and
// the two texts in its labels; the command-line runner prints them.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "item/URunContext.h"
#include "i18n/UMessages.h"
#include "report/UReportRows.h"

namespace fennrow {

// "hh:nn:ss"-style texts of the locale's long time format.
[[nodiscard]] std::string FormatLongTime(TDateTime value);
// A run's duration in whole seconds, as a long-time text ("00:00:12"); durations of a day or more
// and 12-hour locales give "h:nn:ss" with the full hours, since a duration is no time of day.
[[nodiscard]] std::string FormatDuration(int64_t seconds);

// The reason an item gives when its volume cannot store the created time the run asked for.
inline constexpr char CreatedTimeUnsupportedReason[] = "the volume cannot store the requested creation time";

class TSummaryLog {
public:
  static constexpr uint64_t ProgressIntervalMs = 250;

  using TClock = std::function<uint64_t()>;                  // milliseconds, monotonic
  using TShorten = std::function<std::string(const std::string&)>;

  // rows may be null (no detailed report); messages null = the process-wide catalogue;
  // clock empty = the system's tick count.
  TSummaryLog(TRunContext& context, IReportSink* rows, const TMessageCatalogue* messages = nullptr,
              TClock clock = {});

  // Installs LogInformation as the context's progress callback. When the run is prepared it tells
  // the context whether the rows need the attribute and time texts (the summary does not).
  void Install();
  // The progress callback.
  void LogInformation(const TLogData& row, TRunState state);

  [[nodiscard]] const std::vector<std::string>& Lines() const { return m_Lines; }
  [[nodiscard]] const std::string& ProgressText() const { return m_Progress; }
  [[nodiscard]] const std::string& CurrentText() const { return m_Current; }
  [[nodiscard]] bool ProgressVisible() const { return m_ProgressVisible; }

  // Fit the two progress texts to their labels (unchanged when empty).
  TShorten ShortenProgress;
  TShorten ShortenCurrent;
  // Called after the progress texts or their visibility changed.
  std::function<void()> OnProgressChanged;
  // A failure line ends in ": " and the item's reason (the command-line runner's form; a window
  // shows the reasons in its report).
  bool ShowReasons = false;
  // The "modified" counts follow the items done even though the profile names no change (an undo's).
  bool CountsChanges = false;

private:
  void RunPrepared(const TLogData& row);
  void ItemProcessed(const TLogData& row, TRunState state);
  void UpdateProgress(const TLogData& row);
  void RunFinished(const TLogData& row);
  void Add(std::string line) { m_Lines.push_back(std::move(line)); }
  [[nodiscard]] const std::string& Text(TMessageId id) const;
  [[nodiscard]] bool PassesRows() const;

  TRunContext& m_Context;
  IReportSink* m_Rows;
  const TMessageCatalogue* m_Messages;
  TClock m_Clock;
  std::vector<std::string> m_Lines;
  std::string m_Progress;
  std::string m_Current;
  bool m_ProgressVisible = false;
  uint64_t m_LastUpdate = 0;
  int m_CreatedUnsupported = 0;  // items failed for a created time their volume cannot store
};

}  // namespace fennrow

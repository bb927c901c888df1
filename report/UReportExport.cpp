#include "report/UReportExport.h"

#include <functional>
#include <memory>
#include <string_view>

#include "core/UPaths.h"
#include "item/UProcessResult.h"
#include "i18n/UMessages.h"
#include "report/UReportText.h"
#include "report/USummaryLog.h"

namespace fennrow {

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr size_t kRecognitionBytes = 64 * 1024;

platform::TCivilTime ToCivil(TDateTime value) {
  const TDateParts p = DecodeDateTime(value);
  return {p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second};
}

std::string FileTitleLine(const std::string& title) { return "# Fennrow - " + title + ".txt"; }

std::vector<std::string> HeaderLines(const std::string& title, const TProcessResult* result,
                                     const TMessageCatalogue& m, bool listFile) {
  const TDateTime start = result ? result->StartTime : 0;
  const TDateTime end = result ? result->EndTime : 0;
  std::vector<std::string> lines = {
      FileTitleLine(title),
      "# " + m.Text(TMessageId::MSG_RSLogStartDate) + " " + platform::FormatLocaleShortDate(ToCivil(start)) + " - " +
          m.Text(TMessageId::MSG_RSLogStartTime) + " " + FormatLongTime(start),
      "# " + m.Text(TMessageId::MSG_RSLogEndDate) + " " + platform::FormatLocaleShortDate(ToCivil(end)) + " - " +
          m.Text(TMessageId::MSG_RSLogEndTime) + " " + FormatLongTime(end),
  };
  if (listFile) lines.emplace_back();
  return lines;
}

// The first line of a file, and the second (without their line ends); false when unreadable.
bool ReadFirstLines(const std::string& path, std::string& first, std::string& second) {
  std::unique_ptr<IReadFile> file;
  if (!SystemFileSystem().OpenRead(path, file)) return false;
  std::string head(kRecognitionBytes, '\0');
  size_t got = 0;
  if (!file->ReadAt(0, head.data(), head.size(), got)) return false;
  head.resize(got);
  const size_t firstEnd = head.find(kLineEnd);
  if (firstEnd == std::string::npos) return false;
  first = head.substr(0, firstEnd);
  const size_t secondEnd = head.find(kLineEnd, firstEnd + 2);
  second = secondEnd == std::string::npos ? std::string() : head.substr(firstEnd + 2, secondEnd - firstEnd - 2);
  return true;
}

// One report file, written line by line through a small buffer into a file that takes its name
// only when complete: a report of a million rows never needs its whole text in memory.
class TReportFile {
public:
  static constexpr size_t BufferBytes = 64 * 1024;

  [[nodiscard]] TOsResult Open(const std::string& path) {
    m_Buffer.reserve(BufferBytes + 4096);
    return platform::CreateAtomicFile(path, m_File);
  }

  void Line(std::string_view line) {
    if (!m_Error) return;
    m_Buffer.append(line).append(kLineEnd);
    if (m_Buffer.size() >= BufferBytes) Flush();
  }

  [[nodiscard]] TOsResult Finish() {
    Flush();
    if (!m_Error) return m_Error;
    return m_File->Commit();
  }

private:
  void Flush() {
    if (m_Error && !m_Buffer.empty()) m_Error = m_File->Write(m_Buffer);
    m_Buffer.clear();
  }

  std::unique_ptr<platform::IAtomicFile> m_File;
  std::string m_Buffer;
  TOsResult m_Error = TOsResult::Success();
};

class TExportWriter {
public:
  explicit TExportWriter(const TMessageCatalogue& messages) : m_Messages(messages) {}

  // Writes one report, its lines given by `write`; false (with the outcome's error) when it could
  // not be written.
  bool Write(const std::string& path, const std::string& title, const std::string& ownLine,
             const std::function<void(TReportFile&)>& write, TExportOutcome& outcome) {
    if (!MayReplace(path, title, ownLine)) {
      outcome.Error = TOsResult::Failure(oserr::FileExists, 0, "export (an unrelated file has this name)");
      outcome.ErrorPath = path;
      return false;
    }
    TReportFile file;
    TOsResult written = file.Open(path);
    if (written) {
      write(file);
      written = file.Finish();
    }
    if (!written) {
      outcome.Error = written;
      outcome.ErrorPath = path;
      return false;
    }
    outcome.Files.push_back(path);
    return true;
  }

private:
  // A missing name is free; an existing one may be replaced only when it is a regular file that
  // starts as this report starts (its header line, or without a header its first own line).
  bool MayReplace(const std::string& path, const std::string& title, const std::string& ownLine) const {
    TFindData data;
    const TOsResult found = SystemFileSystem().FindItem(path, data);
    if (found.Code == oserr::FileNotFound || found.Code == oserr::PathNotFound) return true;
    if (!found || (data.Attributes & (attr::Directory | attr::ReparsePoint))) return false;
    std::string first, second;
    if (!ReadFirstLines(path, first, second)) return false;
    if (first == FileTitleLine(title)) return true;
    if (ownLine.empty()) {
      // A summary without header begins with an empty line and the start line.
      const std::string start = m_Messages.Text(TMessageId::MSG_RSLogStart) + " ";
      return first.empty() && second.compare(0, start.size(), start) == 0;
    }
    return first == ownLine;
  }

  const TMessageCatalogue& m_Messages;
};

}  // namespace

std::string ReportFilePath(const std::string& folder, const std::string& stamp, const std::string& title) {
  // A translated title is text, not a path: it must not lead out of the chosen folder.
  std::string name = title;
  for (char& c : name) {
    if (c == platform::PathDelimiter || c == '\\') c = '_';
  }
  return IncludeTrailingPathDelimiter(folder) + stamp + " - " + name + ".txt";
}

TExportOutcome ExportReports(const TExportRequest& request, const TMessageCatalogue* catalogue) {
  const TMessageCatalogue& m = catalogue ? *catalogue : Messages();
  TExportOutcome outcome;
  TExportWriter writer(m);
  const std::string stamp = FileNameStamp(request.Moment);

  std::vector<std::string> successCaptions = request.SuccessCaptions;
  if (successCaptions.empty()) {
    const auto captions = SuccessCaptions(m);
    successCaptions.assign(captions.begin(), captions.end());
  }
  std::vector<std::string> failureCaptions = request.FailureCaptions;
  if (failureCaptions.empty()) {
    const auto captions = FailureCaptions(m);
    failureCaptions.assign(captions.begin(), captions.end());
  }

  const std::string summaryTitle = m.Text(TMessageId::MSG_RSLogNameSummary);
  const std::string summaryPath = ReportFilePath(request.Folder, stamp, summaryTitle);
  const bool summaryWritten = writer.Write(
      summaryPath, summaryTitle, {},
      [&](TReportFile& file) {
        if (request.ExportHeader) {
          for (const std::string& line : HeaderLines(summaryTitle, request.Result, m, false)) file.Line(line);
        }
        if (request.SummaryLines) {
          for (const std::string& line : *request.SummaryLines) file.Line(line);
        }
      },
      outcome);
  if (!summaryWritten) return outcome;

  const TReportRows* rows = request.Rows;
  const bool hasSuccess = rows && rows->SuccessCount() > 0;
  const bool hasFailure = rows && rows->FailureCount() > 0;
  std::string message = m.Text(TMessageId::MSG_RSLogInfo) + "\r\r" + ExtractFileName(summaryPath) + "\r";

  auto writeList = [&](bool success) {
    const std::string title = m.Text(success ? TMessageId::MSG_RSLogNameSuccess : TMessageId::MSG_RSLogNameFailure);
    const std::string path = ReportFilePath(request.Folder, stamp, title);
    const std::string captionLine = JoinReportCells(success ? successCaptions : failureCaptions);
    const bool written = writer.Write(
        path, title, captionLine,
        [&](TReportFile& file) {
          if (request.ExportHeader) {
            for (const std::string& line : HeaderLines(title, request.Result, m, true)) file.Line(line);
          }
          file.Line(captionLine);
          const size_t count = success ? rows->SuccessCount() : rows->FailureCount();
          for (size_t i = 0; i < count; ++i) file.Line(success ? rows->SuccessLine(i) : rows->FailureLine(i));
        },
        outcome);
    if (!written) return false;
    message += ExtractFileName(path) + "\r";
    return true;
  };
  if (hasSuccess && !writeList(true)) return outcome;
  if (hasFailure && !writeList(false)) return outcome;

  while (!message.empty() && (message.back() == '\r' || message.back() == '\n')) message.pop_back();
  outcome.Message = message;
  outcome.Ok = true;
  return outcome;
}

}  // namespace fennrow

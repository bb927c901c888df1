#pragma once
// The report export: the summary log and, when they hold rows, the success and failure lists as
// UTF-8 text files (no byte-order mark, CR LF line ends, tab-separated columns) named
// "<stamp> - <title>.txt" in a given folder. No dialogs: the caller picks the folder and shows the
// message.
//
// An existing file of the same name is replaced only when it is an earlier export of the same
// report (two exports in one second share a name); any other file stops the export instead of
// being overwritten.

#include <array>
#include <string>
#include <vector>

#include "core/UDateTime.h"
#include "core/UPlatform.h"
#include "report/UReportRows.h"

namespace fennrow {

class TMessageCatalogue;
class TProcessResult;

struct TExportRequest {
  std::string Folder;
  const std::vector<std::string>* SummaryLines = nullptr;
  const TReportRows* Rows = nullptr;  // null: no detailed lists
  const TProcessResult* Result = nullptr;  // the run's start and end, for the headers
  bool ExportHeader = true;
  TDateTime Moment = 0;  // the export's moment: one stamp for all its files
  // The lists' current captions; empty: those of the catalogue.
  std::vector<std::string> SuccessCaptions;
  std::vector<std::string> FailureCaptions;
};

struct TExportOutcome {
  bool Ok = false;
  std::vector<std::string> Files;  // full paths of the files written, in order
  // "The following reports were generated:" and the file names, "\r" between lines.
  std::string Message;
  // When not Ok: what failed, on which file.
  TOsResult Error;
  std::string ErrorPath;
};

// The name of one report file in `folder`; path delimiters in the title become "_".
[[nodiscard]] std::string ReportFilePath(const std::string& folder, const std::string& stamp, const std::string& title);

// messages null = the process-wide catalogue.
[[nodiscard]] TExportOutcome ExportReports(const TExportRequest& request, const TMessageCatalogue* messages = nullptr);

}  // namespace fennrow

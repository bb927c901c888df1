#pragma once
// The application's global settings (the Settings key beside the last profile), with their
// defaults. Four of them only take effect through the file-manager integration.

#include <cstdint>
#include <string>

namespace fennrow {

struct TGlobalSettings {
  bool AlwaysOnTop = false;
  bool SaveOnExit = true;
  bool ShowAlwaysReport = true;
  bool ShowConfirmation = true;
  bool ShowContextCurrent = true;
  bool ShowContextDefault = true;
  bool ShowContextIcon = true;
  bool ShowContextSaved = true;
  std::string WindowPosition = "-99999,-99999";
  // The run journal (for an undo): how many runs are kept, and whether runs write one at all
  // (off only for measuring what the journal costs; no window shows it).
  int32_t JournalRunsKept = 20;
  bool JournalEnabled = true;
};

}  // namespace fennrow

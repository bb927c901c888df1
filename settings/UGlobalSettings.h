#pragma once
// The application's global settings (the Settings key beside the last profile), with their
// defaults. Four of them only take effect through the file-manager integration.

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
};

}  // namespace fennrow

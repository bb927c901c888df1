#pragma once
// The application context: the run's context, plus what the application holds around a run:
// the information shown for the selection before a run, the hand-off payload and the global
// settings. It outlives the windows; windows reach back into a run only through the two callbacks.

#include <cstdint>
#include <string>
#include <vector>

#include "core/UDateTime.h"
#include "item/URunContext.h"
#include "settings/UGlobalSettings.h"

namespace fennrow {

// Six attribute states: 0 clear, 1 set, 2 undetermined (before reading) or mixed (selection).
struct TAttributeStates {
  uint8_t ReadOnly = 2;
  uint8_t Hidden = 2;
  uint8_t Archive = 2;
  uint8_t System = 2;
  uint8_t Compress = 2;
  uint8_t Index = 2;  // not-content-indexed
  friend bool operator==(const TAttributeStates&, const TAttributeStates&) = default;
};

// What a selection item looks like, read once when the selection is built.
struct TItemQuickInfo {
  bool Exists = false;
  bool IsFile = true;
  bool IsPhoto = false;  // a file with a JPEG name
  bool OnNtfs = false;
  uint64_t Size = 0;
  TAttributeStates Attributes;
  TDateTime Created = 0, Modified = 0, Accessed = 0, Photo = 0;
  bool HasPhotoDate = false;
};

// The values shown for the selection before a run.
struct TSelectionInfo {
  TAttributeStates Attributes;
  TDateTime Created = 0, Modified = 0, Accessed = 0, Photo = 0;
};

// The payload header: position (-99999 = none) and verb (-1 before any payload):
// 0 open the window, 1 use the first item's values, 2 use the saved settings.
struct TPayloadHeader {
  int32_t X = -99999;
  int32_t Y = -99999;
  int32_t Verb = -1;
};

class TAppContext : public TRunContext {
 public:
  TAppContext();

  TSelectionInfo Selection;
  bool HasPhoto = false;
  TPayloadHeader Payload;
  bool PortableMode = false;
  bool PendingChanges = false;
  TGlobalSettings Global;

  // Turns a payload ("X|Y|verb|path|path|…", see UShellPayload) into the selection.
  void ShellProcessItems(const std::string& payload);
  // The same for paths given directly, as a payload with no position and verb 0 would: any path,
  // "|" included.
  void SelectItems(const std::vector<std::string>& paths);
  void BeginProcessingRun() override;

  void ResetSelectionInfo();
  void ResetGlobalSettings();

  // Reads the quick information of one selection item through the context's file system.
  [[nodiscard]] TItemQuickInfo ReadQuickInfo(const std::string& path);

 private:
  void AddSelectionItems(int32_t verb, const std::vector<std::string>& paths, const char* ctx);
  void MergeIntoSelection(const TItemQuickInfo& info);
  void UpdateVolumeFlags(const TItemQuickInfo& info);
};

}  // namespace fennrow

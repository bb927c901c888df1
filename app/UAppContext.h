#pragma once
// The application context: the selection, the processing profile, the run results, the
// information shown for the selection before a run, the global settings and the run state.
// It outlives the windows; windows reach back into a run only through the two callbacks.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/UDateTime.h"
#include "core/UPlatform.h"
#include "engine/UProcessResult.h"
#include "profile/UProfile.h"

namespace fennrow {

class TItemData;

enum class TRunState : uint8_t {
  NotReady = 0,
  Idle = 1,
  Prepared = 2,
  Processing = 3,
  CancelRequested = 4,
  Finishing = 5,
  Finished = 6,
  FinishedCancelled = 7,
};

// The identity of a path for duplicate and containment tests: the path without trailing
// delimiters, in the platform's comparison form (exact bytes on POSIX; on Windows ASCII letter
// case would be folded here). The root "/" stays "/".
[[nodiscard]] std::string PathIdentity(const std::string& path);

// The selection: ordered paths without duplicates, with their is-file flags and counts.
class TProcessingScope {
public:
  // False when the path is already selected (by PathIdentity).
  [[nodiscard]] bool Add(const std::string& path, bool isFile, uint64_t size);
  void Clear();

  [[nodiscard]] const std::vector<std::string>& Items() const { return m_Items; }
  [[nodiscard]] int32_t Count() const { return static_cast<int32_t>(m_Items.size()); }
  // Throws EArgument "Processing scope item index is out of range".
  [[nodiscard]] bool IsFile(int32_t index) const;
  [[nodiscard]] const std::string& Item(int32_t index) const;

  [[nodiscard]] int32_t FileCount() const { return m_FileCount; }
  [[nodiscard]] int32_t FolderCount() const { return m_FolderCount; }
  [[nodiscard]] int32_t TotalCount() const { return m_FileCount + m_FolderCount; }
  [[nodiscard]] uint64_t TotalSize() const { return m_TotalSize; }
  [[nodiscard]] const std::string& LastItem() const { return m_LastItem; }

private:
  void CheckIndex(int32_t index) const;

  std::vector<std::string> m_Items;
  std::vector<bool> m_IsFile;
  std::unordered_set<std::string> m_Identities;
  int32_t m_FileCount = 0;
  int32_t m_FolderCount = 0;
  uint64_t m_TotalSize = 0;
  std::string m_LastItem;
};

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

struct TRunData {
  TDateTime StartTime = 0;
  int32_t ProcessedCount = 0;  // the sequence counter
  TDateTime SequenceValue = 0;
  bool Is24Hour = true;
  bool LastResult = false;
};

// The current item as display texts, before and after its change; the report row is built from it.
struct TCurrentItemTexts {
  // A file's folder, or a folder item's own path, before the change; without a trailing
  // delimiter (the root stays "/").
  std::string Folder;
  // The item's last component before and after the change (a folder's own name; empty for "/").
  std::string NameBefore, NameAfter;
  bool IsFolder = false;
  bool Success = false;
  std::string AttributesBefore, AttributesAfter;
  std::string CreatedBefore, CreatedAfter;
  std::string ModifiedBefore, ModifiedAfter;
  std::string AccessedBefore, AccessedAfter;
  std::string PhotoBefore, PhotoAfter;  // photos only
  // Why a requested change was not made, or why the item failed; empty when all was done.
  std::string Reason;
};

enum class TItemPhase { Before, After };

class TAppContext {
public:
  using TProgressCallback = std::function<void(const TCurrentItemTexts& current, TRunState state)>;
  using TProcessMessagesCallback = std::function<void()>;

  TAppContext();
  TAppContext(const TAppContext&) = delete;
  TAppContext& operator=(const TAppContext&) = delete;

  TProcessingScope Scope;
  TProcessProfile Profile;
  TProcessResult Result;

  TSelectionInfo Selection;
  bool AllNtfs = false;
  bool HasPhoto = false;
  TPayloadHeader Payload;
  bool PortableMode = false;
  bool PendingChanges = false;

  // Global settings.
  bool AlwaysOnTop = false;
  bool SaveOnExit = true;
  bool ShowAlwaysReport = true;
  bool ShowConfirmation = true;
  bool ShowContextCurrent = true;
  bool ShowContextDefault = true;
  bool ShowContextIcon = true;
  bool ShowContextSaved = true;
  std::string WindowPosition = "-99999,-99999";

  TRunState RunState = TRunState::Idle;
  TRunData RunData;

  TProgressCallback OnProgress;
  TProcessMessagesCallback OnProcessMessages;
  TCurrentItemTexts Current;

  // Turns a payload ("X|Y|verb|path|path|…") into the selection.
  void ShellProcessItems(const std::string& payload);
  void BeginProcessingRun();

  void ResetSelectionInfo();
  void ResetRunData();
  void ResetGlobalSettings();

  [[nodiscard]] bool IsSimulation() const;
  [[nodiscard]] bool IsCancelRequested() const { return RunState == TRunState::CancelRequested; }

  void ReportProgress();
  // Lets the window handle its pending messages (the Cancel button may set state 4 meanwhile).
  void ProcessPendingMessages();

  void ClearCurrentItem();
  // Both fill the texts only while a progress callback is installed (nothing else reads them).
  void SetCurrentItem(TItemPhase phase, const TItemData& item);
  // An item that could not be read: only its folder and name are known.
  void SetCurrentItemPath(const std::string& path, bool isFile);

  // Reads the quick information of one selection item through the context's file system.
  [[nodiscard]] TItemQuickInfo ReadQuickInfo(const std::string& path);

  // Whether an item lies on an NTFS volume. During a run a file takes the answer of its folder,
  // asked once per folder (a file is never a mount point of its own).
  [[nodiscard]] bool IsNtfsItem(const std::string& path, bool isFile);

  // The file system every disk operation of a run goes through; tests may install their own.
  [[nodiscard]] IFileSystem& FileSystem() const { return m_FileSystem ? *m_FileSystem : SystemFileSystem(); }
  void SetFileSystem(IFileSystem* fileSystem) { m_FileSystem = fileSystem; }

private:
  void MergeIntoSelection(const TItemQuickInfo& info);
  void UpdateVolumeFlags(const TItemQuickInfo& info);

  IFileSystem* m_FileSystem = nullptr;
  std::string m_NtfsFolder;  // the folder whose answer is remembered, "" for none
  bool m_NtfsFolderResult = false;
};

}  // namespace fennrow

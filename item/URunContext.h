#pragma once
// What a run needs while it walks the selection: the selection, the processing profile, the run
// state and results, the current item's texts, and the two callbacks through which a window
// follows the run. The application's context adds what it holds around a run.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/UDateTime.h"
#include "core/UPlatform.h"
#include "item/UProcessResult.h"
#include "item/URunJournal.h"
#include "profile/UProfile.h"

namespace fennrow {

class TItemData;
struct TItemState;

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

// What the progress callback reads of the current item: its folder, names and reason (a summary),
// or every column of a report row as well.
enum class TItemTextDetail : uint8_t { Names, Columns };

class TRunContext {
 public:
  using TProgressCallback = std::function<void(const TCurrentItemTexts& current, TRunState state)>;
  using TProcessMessagesCallback = std::function<void()>;

  TRunContext();
  virtual ~TRunContext() = default;
  TRunContext(const TRunContext&) = delete;
  TRunContext& operator=(const TRunContext&) = delete;

  TProcessingScope Scope;
  TProcessProfile Profile;
  TProcessResult Result;
  bool AllNtfs = false;

  TRunState RunState = TRunState::Idle;
  TRunData RunData;

  TProgressCallback OnProgress;
  TProcessMessagesCallback OnProcessMessages;
  TCurrentItemTexts Current;
  // Set back to Columns by BeginProcessingRun; a progress callback that reads the names only says
  // so when the run is prepared, and the attribute and time texts are then left empty.
  TItemTextDetail CurrentDetail = TItemTextDetail::Columns;

  // The run journal: where journals go (no folder: none is written), and the journal of the real
  // run under way (null otherwise). An undo run names the run it takes back in JournalUndoOf.
  TJournalSettings JournalSettings{"", 20, false};
  std::string JournalUndoOf;
  std::unique_ptr<TRunJournal> Journal;
  // A real run opens its journal before its first item (a journal that cannot be opened is
  // logged, and the run goes on without one) and closes it at its end, cancelled or not.
  void OpenJournal();
  void CloseJournal(bool cancelled);

  // Resets results and run data for a new run and moves to the prepared state.
  virtual void BeginProcessingRun();
  void ResetRunData();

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

  // Whether an item lies on an NTFS volume. During a run a file takes the answer of its folder,
  // asked once per folder (a file is never a mount point of its own).
  [[nodiscard]] bool IsNtfsItem(const std::string& path, bool isFile);

  // The file system every disk operation of a run goes through; tests may install their own.
  [[nodiscard]] IFileSystem& FileSystem() const { return m_FileSystem ? *m_FileSystem : SystemFileSystem(); }
  void SetFileSystem(IFileSystem* fileSystem) { m_FileSystem = fileSystem; }

 private:
  void SetCurrentColumns(TItemPhase phase, const TItemData& item, const TItemState& state);
  TDisplayDateTimeFormatter m_DateTexts;

  IFileSystem* m_FileSystem = nullptr;
  std::string m_NtfsFolder;  // the folder whose answer is remembered, "" for none
  bool m_NtfsFolderResult = false;
};

}  // namespace fennrow

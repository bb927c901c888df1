#include "engine/UProcess.h"

#include <memory>
#include <unordered_set>

#include "item/URunContext.h"
#include "core/UDebugLog.h"
#include "core/UExceptions.h"
#include "core/UPaths.h"
#include "item/UDiskWrite.h"
#include "item/UItemData.h"
#include "item/URewriteRecovery.h"

namespace fennrow {

// ScanLeafFolder on the folder at `at`; `owner`, the folder's item, learns why it failed.
bool ScanLeafFolderAt(TRunContext& context, const std::string& folder, const TItemLocation& at,
                      TItemData* owner);

namespace {

// Folder enumerations kept open at once; a deeper walk reads its folder's remaining entries at
// the start instead, so a tree as deep as paths allow never runs out of descriptors.
constexpr size_t kMaxOpenEnumerations = 32;

bool IsDotEntry(const std::string& name) {
  return name == "." || name == "..";
}

void LogDateTimeValues(const char* phase, const TItemData& item, const TItemState& state) {
  if (!DebugLogEnabled()) return;
  std::string line = std::string(phase) + " datetime values: created=" + FormatLogDateTime(state.Created) +
                     ", modified=" + FormatLogDateTime(state.Modified) +
                     ", accessed=" + FormatLogDateTime(state.Accessed);
  if (item.HasPhotoDate) line += ", photo=" + FormatLogDateTime(state.Photo);
  LogInfo(line, "LogDateTimeValues");
}

struct TFileIdHash {
  size_t operator()(const TFileId& id) const noexcept {
    return std::hash<uint64_t>()(id.Index * 31 + id.Volume);
  }
};

// One folder being walked, together with the ProcessPath call that walks it.
struct TScanFrame {
  enum class TPhase { Entries, EntriesDone, Links, Done };

  std::unique_ptr<TItemData> Item;  // null for a walk started by ScanFolder itself
  std::string Path;                 // as passed to ProcessPath
  int32_t Index = -1;
  std::string Folder;
  std::string Prefix;  // the folder with one trailing delimiter
  std::string Child;   // the path of the entry at hand, its buffer kept from one entry to the next

  // The folder, opened once and checked to be the one read: its entries are read and changed
  // through it, so a folder or link put in its place meanwhile leads nowhere.
  std::shared_ptr<IFolderHandle> Handle;
  std::unique_ptr<IFolderEnum> Enum;
  std::vector<TFindData> Buffered;  // entries read ahead when the enumeration was closed early
  size_t BufferedPos = 0;
  TOsResult BufferedEnd;
  bool UseBuffer = false;
  TFindData Entry;
  bool HasEntry = false;
  bool ChildPending = false;  // Entry was handed to ProcessPath; fetch the next one on return

  // Names this walk gave to its entries, and the names they had: a listing may return an entry
  // renamed while it is read (in hash order, as ext4 lists) a second time, which must not process
  // the item twice.
  std::unordered_set<std::string> Renamed;
  // The items met in this listing: one renamed by someone else while it is listed may come again
  // under its other name, and is still one item.
  std::unordered_set<TFileId, TFileIdHash> Seen;

  std::vector<TFindData> Links;  // links to folders, as listed
  size_t LinkPos = 0;
  TPhase Phase = TPhase::Entries;
  bool Result = true;
};

// A run that writes photo dates has its listings keep each photo's EXIF data for the write.
bool WritesPhotoDates(const TRunContext& context) {
  const TDateTimeProfile& dt = context.Profile.DateTime;
  return dt.Enabled && dt.Photo.HasChange() && !context.IsSimulation();
}

// Whether anything of the run shows, filters by or changes the attribute bits a volume may keep
// apart from the permission bits: a run that changes times only, and shows no report columns,
// leaves them unread. A photo write keeps them, so it needs them too.
bool ChangesAttributes(const TProcessProfile& p) {
  return p.ReadOnly != AttrKeep || p.Hidden != AttrKeep || p.Archive != AttrKeep || p.System != AttrKeep ||
         p.Compress != AttrKeep || p.Index != AttrKeep;
}

bool NeedsStoredAttributes(const TRunContext& context) {
  return ChangesAttributes(context.Profile) || context.Profile.FilterAttribute ||
         context.CurrentDetail == TItemTextDetail::Columns || WritesPhotoDates(context);
}

// Whether the run needs more of a walk's files than their listing's names and kinds: what it
// writes, shows in report columns, filters on or logs, and a requested time made from the item's
// own. A simulation that shows counts only, of changes to whole given times, needs nothing more.
bool NeedsItemData(const TRunContext& context) {
  if (!context.IsSimulation() || context.CurrentDetail != TItemTextDetail::Names || DebugLogEnabled()) return true;
  const TProcessProfile& p = context.Profile;
  if (p.HasAnyFilter() || ChangesAttributes(p)) return true;
  const TDateTimeProfile& dt = p.DateTime;
  auto takesFromItem = [&](const TTimestampProfile& t) {
    return t.HasChange() && (t.Advanced || !t.Date || !t.Time || !dt.AllMaskFlags());
  };
  return dt.Enabled && (takesFromItem(dt.Created) || takesFromItem(dt.Modified) || takesFromItem(dt.Accessed) ||
                        dt.Photo.HasChange());
}

// ProcessPath and ScanFolder over an explicit stack of folder frames. The order is that of the
// recursive description: a folder's entries in enumeration order, each sub-folder's whole tree
// before the next entry, the folder's links after its other entries, the folder itself last.
class TWalker {
 public:
  explicit TWalker(TRunContext& context)
      : m_Context(context),
        m_Profile(context.Profile),
        m_PhotoWork(context.FileSystem(), WritesPhotoDates(context), NeedsStoredAttributes(context)),
        m_NamesOnly(!NeedsItemData(context)),
        m_Listing(m_NamesOnly               ? TListing::Names
                  : context.IsSimulation() ? TListing::ReadAhead
                                           : TListing::ReadAheadOpened) {}

  void ProcessPath(const std::string& path, int32_t index) {
    StartItem(path, index);
    Run();
  }

  bool ScanFolder(const std::string& folder) {
    PushScan(nullptr, folder, -1, folder, TItemLocation::ByPath(folder));
    return Run();
  }

 private:
  [[nodiscard]] bool Cancelled() const { return m_Context.IsCancelRequested(); }

  bool Run() {
    bool bareResult = true;
    while (!m_Stack.empty()) {
      TScanFrame& frame = *m_Stack.back();
      switch (frame.Phase) {
        case TScanFrame::TPhase::Entries:
          StepEntry(frame);
          break;
        case TScanFrame::TPhase::EntriesDone:
          EndEntries(frame);
          break;
        case TScanFrame::TPhase::Links:
          StepLink(frame);
          break;
        case TScanFrame::TPhase::Done: {
          std::unique_ptr<TScanFrame> done = std::move(m_Stack.back());
          m_Stack.pop_back();
          // The folder's rewritten photos are made durable before the folder itself may be
          // renamed, which would leave them to be flushed under a name that is gone. Its last
          // entry's handles go first (the one it was listed with, and the one its write kept): on
          // ntfs-3g a file's close changes its folder, which must not come after the folder's
          // own change and its journal record.
          if (m_Spare) {
            m_Spare->ListedHandle.reset();
            m_Spare->WriteHandle.reset();
          }
          // Those closes reach a FUSE volume later, and may change the folder then.
          (void)m_Context.FileSystem().SettleRenames();
          FlushPendingChanges();
          if (done->Item) {
            AfterWalk(std::move(done->Item), done->Path, done->Index, done->Result);
          } else {
            bareResult = done->Result;
          }
          break;
        }
      }
    }
    return bareResult;
  }

  // Reads the item, and either starts walking it or finishes it at once.
  // `frame`: the walk that listed the item, with `listed`, the entry's data from the listing; none
  // for a selected item, which is found by its path.
  void StartItem(const std::string& path, int32_t index, TScanFrame* frame = nullptr,
                 const TFindData* listed = nullptr) {
    const char* ctx = "ProcessPath";
    LogDebug([&] { return "Loading item: " + path; }, ctx);
    std::unique_ptr<TItemData> item = m_Spare ? std::move(m_Spare) : std::make_unique<TItemData>(&m_Context);
    bool read = true;
    if (!frame) {
      read = item->Read(path);
    } else if (m_NamesOnly && (listed->Attributes & attr::Directory) == 0) {
      item->ReadListed(path, TItemLocation{frame->Handle, listed->Name, listed->Id}, *listed);
    } else {
      read = item->ReadAt(path, TItemLocation{frame->Handle, listed->Name, listed->Id}, listed);
    }
    if (read && frame && !frame->Seen.insert(item->Location.Id).second) {
      LogWarning("Item listed twice, processed once: " + path, ctx);
      m_Spare = std::move(item);
      return;
    }
    if (!read) {
      LogWarning("Item disappeared before processing: " + path, ctx);
      if (index >= 0) {
        bool isFile = m_Context.Scope.IsFile(index);
        m_Context.SetCurrentItemPath(path, isFile);
        m_Context.RunData.LastResult = false;
        m_Context.Result.CountOutcome(isFile, false);
        m_Context.ReportProgress();
      }
      return;
    }
    if (m_Profile.SubDir && !item->IsFile && !item->IsReparsePoint) {
      std::string folder = item->Original.Path;
      TItemLocation at = item->Location;
      PushScan(std::move(item), path, index, folder, at);
      return;
    }
    FinishItem(std::move(item), path, index);
  }

  void FailItem(TItemData& item) {
    m_Context.SetCurrentItem(TItemPhase::Before, item);
    m_Context.Current.Reason = item.Reason;
    m_Context.Current.Success = false;
    m_Context.RunData.LastResult = false;
    m_Context.Result.CountOutcome(item.IsFile, false);
    m_Context.ReportProgress();
  }

  void AfterWalk(std::unique_ptr<TItemData> item, const std::string& path, int32_t index, bool walked) {
    if (!walked) {
      FailItem(*item);
      return;
    }
    FinishItem(std::move(item), path, index);
  }

  void FinishItem(std::unique_ptr<TItemData> owned, const std::string& path, int32_t index) {
    FinishItemData(*owned, path, index);
    m_Spare = std::move(owned);  // the next item reads into it, its buffers kept
  }

  // Finishes an item once read (and walked, for a folder): a folder's newest or oldest times when
  // the profile takes them, the profile applied, the write or its simulation, the count, progress.
  void FinishItemData(TItemData& item, const std::string& path, int32_t /*index*/) {
    const char* ctx = "ProcessPath";
    if (Cancelled()) return;
    if (item.IsFile ? !m_Profile.ProcessFiles() : !m_Profile.ProcessFolders()) return;
    LogDebug([&] { return "Processing item: " + path + ", is file=" + BoolText(item.IsFile); }, ctx);

    m_Context.ProcessPendingMessages();
    if (Cancelled()) {
      LogWarning("Item processing skipped after cancellation: " + path, ctx);
      return;
    }
    if (!item.MatchesFilters()) {
      LogDebug([&] { return "Item excluded by filters: " + path; }, ctx);
      m_Context.Result.CountExcluded(item.IsFile);
      return;
    }
    m_Context.ClearCurrentItem();
    m_Context.SetCurrentItem(TItemPhase::Before, item);
    LogDateTimeValues("Original", item, item.Original);

    if (!item.IsFile && !item.IsReparsePoint && m_Context.Scope.FolderCount() > 0 &&
        m_Profile.DateTime.UsesNewestOldest()) {
      if (!ScanLeafFolderAt(m_Context, item.Original.Path, item.Location, &item)) {
        FailItem(item);
        return;
      }
    }
    if (Cancelled()) {
      LogWarning("Item write skipped after cancellation: " + path, ctx);
      return;
    }

    LogDebug([&] { return "Applying profile to item: " + path; }, ctx);
    bool applied = item.ApplyProfile();
    LogDateTimeValues("Requested", item, item.Current);
    bool outcome = false;
    if (applied) {
      if (IsSimulation(&m_Context)) {
        LogDebug([&] { return "Disk write suppressed by simulation/safety mode: " + path; }, ctx);
        outcome = true;
      } else {
        outcome = item.Write();
      }
    } else {
      LogWarning("Item modification rejected before disk write: " + path, ctx);
    }
    if (item.NameMoved && item.Original.Path != item.Current.Path) NoteRename(item);
    m_Context.RunData.LastResult = outcome;
    m_Context.Result.CountOutcome(item.IsFile, outcome);
    LogDebug([&] { return "Item processing result: " + path + ", success=" + BoolText(outcome); }, ctx);
    if (outcome) {
      m_Context.SetCurrentItem(TItemPhase::After, item);
    } else {
      m_Context.Current.Reason = item.Reason;  // what the first failing step said
    }
    m_Context.Current.Success = outcome;
    m_Context.ReportProgress();
  }

  void FlushPendingChanges() {
    const TOsResult flushed = m_Context.FileSystem().FlushPendingChanges();
    if (!flushed)
      LogWarning("Unable to flush the changed folders to disk: " + flushed.Describe(), "ScanFolder");
  }

  // The walk whose listing gave the item, if it is still listing.
  void NoteRename(const TItemData& item) {
    if (m_Stack.empty()) return;
    TScanFrame& frame = *m_Stack.back();
    if (frame.Phase != TScanFrame::TPhase::Entries) return;
    for (const std::string* path : {&item.Original.Path, &item.Current.Path}) {
      if (path->size() > frame.Prefix.size() && path->compare(0, frame.Prefix.size(), frame.Prefix) == 0) {
        frame.Renamed.insert(path->substr(frame.Prefix.size()));
      }
    }
  }

  // Starts the walk of a folder at `at`: opens its listing and reads its first entry.
  void PushScan(std::unique_ptr<TItemData> item, const std::string& path, int32_t index,
                const std::string& folder, const TItemLocation& at) {
    const char* ctx = "ScanFolder";
    auto frame = std::make_unique<TScanFrame>();
    frame->Item = std::move(item);
    frame->Path = path;
    frame->Index = index;
    frame->Folder = folder;
    frame->Prefix = IncludeTrailingPathDelimiter(folder);
    LogInfo("Recursing directory: " + folder, ctx);

    // Past the limit the entries are read into memory at once and processed much later, so they
    // are listed without their data, which each item then reads at its turn.
    const bool keepOpen = m_OpenEnums < kMaxOpenEnumerations;
    IFileSystem& fs = m_Context.FileSystem();
    TOsResult opened = fs.OpenFolderAt(at, frame->Handle);
    if (opened) {
      opened = fs.ListFolder(*frame->Handle, keepOpen ? m_Listing : TListing::Names, frame->Enum,
                             keepOpen ? &m_PhotoWork : nullptr);
    }
    if (!opened || !frame->Enum) {
      frame->Enum.reset();
      if (opened.Code == oserr::ItemChanged) {
        LogWarning("Item changed before processing: " + folder, ctx);
        if (frame->Item) frame->Item->NoteReason("Item changed before processing");
        frame->Result = false;
      } else if (opened.Code != oserr::FileNotFound && opened.Code != oserr::NoMoreFiles) {
        LogWarning("Unable to enumerate folder: " + folder, ctx);
        if (frame->Item) frame->Item->NoteReason("the folder cannot be listed: " + opened.Describe());
        frame->Result = false;
      }
      frame->Phase = TScanFrame::TPhase::EntriesDone;
    } else {
      if (!keepOpen) {
        ReadAhead(*frame);
      } else {
        ++m_OpenEnums;
      }
      Fetch(*frame);
    }
    m_Stack.push_back(std::move(frame));
  }

  void ReadAhead(TScanFrame& frame) {
    TFindData entry;
    for (;;) {
      TOsResult r = frame.Enum->Next(entry);
      if (!r) {
        frame.BufferedEnd = r;
        break;
      }
      frame.Buffered.push_back(std::move(entry));
      entry = TFindData{};
    }
    frame.Enum.reset();
    frame.UseBuffer = true;
  }

  void CloseEnum(TScanFrame& frame) {
    if (frame.Enum) {
      frame.Enum.reset();
      --m_OpenEnums;
    }
    frame.Buffered.clear();
    frame.Buffered.shrink_to_fit();
    frame.Entry = TFindData{};  // its handle goes before the folder itself is changed
  }

  void Fetch(TScanFrame& frame) {
    TOsResult r;
    if (frame.UseBuffer) {
      if (frame.BufferedPos < frame.Buffered.size()) {
        frame.Entry = std::move(frame.Buffered[frame.BufferedPos++]);
      } else {
        r = frame.BufferedEnd.Ok() ? TOsResult::Failure(oserr::NoMoreFiles, 0, {}) : frame.BufferedEnd;
      }
    } else {
      r = frame.Enum->Next(frame.Entry);
    }
    frame.HasEntry = r.Ok();
    if (!r && r.Code != oserr::NoMoreFiles) {
      LogWarning("Folder enumeration failed: " + frame.Folder, "ScanFolder");
      if (frame.Item) frame.Item->NoteReason("listing the folder failed: " + r.Describe());
      frame.Result = false;
    }
  }

  // Takes the walk one entry further: starts the entry's item, or defers a link to a folder.
  void StepEntry(TScanFrame& frame) {
    if (frame.ChildPending) {
      frame.ChildPending = false;
      if (Cancelled()) {
        frame.Phase = TScanFrame::TPhase::EntriesDone;
        return;
      }
      Fetch(frame);
      return;
    }
    if (!frame.HasEntry) {
      frame.Phase = TScanFrame::TPhase::EntriesDone;
      return;
    }
    m_Context.ProcessPendingMessages();
    if (Cancelled()) {
      frame.Phase = TScanFrame::TPhase::EntriesDone;
      return;
    }
    const TFindData& entry = frame.Entry;
    if (!frame.Renamed.empty() && frame.Renamed.count(entry.Name) != 0) {
      LogDebug([&] { return "Entry listed again after its rename skipped: " + frame.Prefix + entry.Name; },
               "ScanFolder");
      Fetch(frame);
      return;
    }
    if (!IsDotEntry(entry.Name) && !SkipRewriteLeftover(m_Context, frame.Handle, frame.Prefix, entry.Name)) {
      bool isDir = (entry.Attributes & attr::Directory) != 0;
      bool isLink = (entry.Attributes & attr::ReparsePoint) != 0;
      std::string& child = frame.Child.assign(frame.Prefix).append(entry.Name);
      if (isDir && isLink) {
        LogInfo("Deferred symbolic link: " + child, "ScanFolder");
        frame.Links.push_back(entry);
      } else if (isDir ? m_Profile.SubDir : m_Profile.ProcessFiles()) {
        frame.ChildPending = true;
        StartItem(child, -1, &frame,
                  &entry);  // may push a frame: `frame` stays valid, it is heap-held
        return;
      }
    }
    Fetch(frame);
  }

  // Closes a folder's listing; its deferred links to folders are processed next, unless the walk
  // failed, was cancelled, or the profile changes nothing.
  void EndEntries(TScanFrame& frame) {
    const char* ctx = "ScanFolder";
    CloseEnum(frame);
    frame.Phase = TScanFrame::TPhase::Done;
    if (!frame.Result) return;  // the deferred links are dropped
    if (Cancelled()) {
      LogWarning("Processing cancellation detected while recursing: " + frame.Folder, ctx);
      return;
    }
    if (frame.Links.empty()) return;
    if (!m_Profile.HasAnyChange(m_Context.AllNtfs)) {
      LogInfo("Skipping symbolic links because no item update is required", ctx);
      return;
    }
    LogInfo("Processing symbolic links: count=" + std::to_string(frame.Links.size()), ctx);
    frame.Phase = TScanFrame::TPhase::Links;
  }

  void StepLink(TScanFrame& frame) {
    frame.ChildPending = false;
    if (frame.LinkPos >= frame.Links.size()) {
      frame.Phase = TScanFrame::TPhase::Done;
      return;
    }
    m_Context.ProcessPendingMessages();
    if (Cancelled()) {
      frame.Phase = TScanFrame::TPhase::Done;
      return;
    }
    const TFindData& link = frame.Links[frame.LinkPos++];
    frame.ChildPending = true;
    StartItem(PathIdentity(frame.Prefix + link.Name), -1, &frame, &link);
  }

  TRunContext& m_Context;
  const TProcessProfile& m_Profile;
  TPhotoDatesAhead m_PhotoWork;  // before the stack: its listings use it until they close
  // A simulation that needs no more of its files than their names and kinds lists only those.
  const bool m_NamesOnly;
  // A run that writes has its listings open the items they read ahead.
  const TListing m_Listing;
  std::vector<std::unique_ptr<TScanFrame>> m_Stack;
  std::unique_ptr<TItemData> m_Spare;
  size_t m_OpenEnums = 0;
};

}  // namespace

std::vector<bool> CoveredSelectionItems(TRunContext& context) {
  const std::vector<std::string>& items = context.Scope.Items();
  std::vector<bool> covered(items.size(), false);
  if (!context.Profile.SubDir) return covered;

  // Root prefixes: a folder that the run walks, with exactly one trailing delimiter.
  std::unordered_set<std::string> roots;
  for (const std::string& path : items) {
    uint32_t attributes = context.FileSystem().GetAttributes(path);
    if (attributes == attr::Invalid || (attributes & attr::Directory) == 0 ||
        (attributes & attr::ReparsePoint) != 0) {
      continue;
    }
    roots.insert(IncludeTrailingPathDelimiter(PathIdentity(path)));
  }
  if (roots.empty()) return covered;
  // An item is covered when one of its proper ancestors' prefixes is a root prefix.
  for (size_t j = 0; j < items.size(); ++j) {
    std::string id = PathIdentity(items[j]);
    for (size_t k = 0; k + 1 < id.size(); ++k) {
      if (id[k] == platform::PathDelimiter && roots.count(id.substr(0, k + 1)) != 0) {
        covered[j] = true;
        break;
      }
    }
  }
  return covered;
}

void ProcessSelection(TRunContext* context) {
  if (!context) throw EArgument("ProcessSelection requires an application context");
  const char* ctx = "ProcessSelection";
  TRunContext& c = *context;
  const platform::TZonePin zone;
  LogInfo("Processing coordinator starting", ctx);
  c.Profile.LogRunConfiguration();
  c.BeginProcessingRun();
  c.ClearCurrentItem();
  c.ReportProgress();
  c.RunState = TRunState::Processing;
  c.OpenJournal();

  std::vector<bool> covered = CoveredSelectionItems(c);
  bool cancelled = false;
  int32_t count = c.Scope.Count();
  for (int32_t i = 0; i < count; ++i) {
    c.ProcessPendingMessages();
    if (c.IsCancelRequested()) {
      cancelled = true;
      break;
    }
    const std::string& path = c.Scope.Item(i);
    if (covered[static_cast<size_t>(i)]) {
      LogInfo("Skipping selection item covered by a recursive root: " + path, ctx);
      continue;
    }
    LogInfo("Processing selected item " + std::to_string(i + 1) + "/" + std::to_string(count), ctx);
    ProcessPath(c, path, i);
    if (c.IsCancelRequested()) {
      cancelled = true;
      break;
    }
  }
  if (cancelled) LogWarning("Processing coordinator stopping after cancellation", ctx);
  (void)c.FileSystem().SettleRenames();  // a run ends with its items' folders as it leaves them
  const TOsResult flushed = c.FileSystem().FlushPendingChanges();
  if (!flushed) LogWarning("Unable to flush the changed folders to disk: " + flushed.Describe(), ctx);

  c.RunState = TRunState::Finishing;
  c.Result.Finish(cancelled);
  c.CloseJournal(c.Result.Cancelled);
  c.ReportProgress();
  if (c.Result.Cancelled) {
    LogWarning("Processing coordinator finished with cancellation", ctx);
    c.RunState = TRunState::FinishedCancelled;
  } else {
    LogInfo("Processing coordinator finished successfully", ctx);
    c.RunState = TRunState::Finished;
  }
}

void ProcessPath(TRunContext& context, const std::string& path, int32_t index) {
  TWalker(context).ProcessPath(path, index);
}

bool ScanFolder(TRunContext& context, const std::string& folder) {
  return TWalker(context).ScanFolder(folder);
}

bool ScanLeafFolder(TRunContext& context, const std::string& folder) {
  return ScanLeafFolderAt(context, folder, TItemLocation::ByPath(folder), nullptr);
}

bool ScanLeafFolderAt(TRunContext& context, const std::string& folder, const TItemLocation& at,
                      TItemData* owner) {
  const char* ctx = "ScanLeafFolder";
  LogInfo("Scanning leaf folder items for oldest/newest mode: " + folder, ctx);
  context.Result.ResetTrackers();
  TPhotoDatesAhead photoWork(context.FileSystem());
  std::shared_ptr<IFolderHandle> handle;
  std::unique_ptr<IFolderEnum> folderEnum;
  TOsResult opened = context.FileSystem().OpenFolderAt(at, handle);
  if (opened) opened = context.FileSystem().ListFolder(*handle, TListing::ReadAhead, folderEnum, &photoWork);
  if (!opened || !folderEnum) {
    if (opened.Code == oserr::FileNotFound || opened.Code == oserr::NoMoreFiles) return true;
    LogWarning("Unable to enumerate leaf folder: " + folder, ctx);
    if (owner)
      owner->NoteReason(opened.Code == oserr::ItemChanged
                            ? std::string("Item changed before processing")
                            : "the folder cannot be listed: " + opened.Describe());
    return false;
  }
  bool result = true;
  std::string prefix = IncludeTrailingPathDelimiter(folder);
  TFindData entry;
  for (;;) {
    TOsResult next = folderEnum->Next(entry);
    if (!next) {
      if (next.Code != oserr::NoMoreFiles) {
        LogWarning("Leaf folder enumeration failed: " + folder, ctx);
        if (owner) owner->NoteReason("listing the folder failed: " + next.Describe());
        result = false;
      }
      break;
    }
    if (IsDotEntry(entry.Name) || IsRewriteLeftover(entry.Name)) continue;
    context.ProcessPendingMessages();
    if (context.IsCancelRequested()) break;
    std::string child = prefix + entry.Name;
    TItemData item(&context);
    if (!item.ReadAt(child, TItemLocation{handle, entry.Name, entry.Id}, &entry)) {
      LogWarning("Leaf item disappeared before processing: " + child, ctx);
      if (owner) owner->NoteReason("an item of the folder disappeared while it was read: " + child);
      result = false;
      continue;
    }
    if (item.MatchesFilters()) {
      LogDebug([&] { return "Leaf item matched filter: " + child; }, ctx);
      context.Result.Track(item.IsFile, item.Original.Created, item.Original.Modified,
                           item.Original.Accessed);
    }
  }
  return result;
}

}  // namespace fennrow

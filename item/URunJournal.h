#pragma once
// The run journal: before a real run changes an item it records what the item was, and after the
// change what the item became, so that the whole run can be taken back later (an undo). A run that
// is cancelled or killed half-way leaves a journal of what it did change. One file per run, in a
// folder of the user's own (see TJournalSettings); records are framed and checked, so that a torn
// or damaged tail costs only the records in it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/UDateTime.h"
#include "core/UPlatform.h"

namespace fennrow {

// Where journals go and how many are kept. An empty Folder, or Enabled false, means no journal.
struct TJournalSettings {
  std::string Folder;  // $XDG_STATE_HOME/Fennrow/runs, by default ~/.local/state/Fennrow/runs
  int32_t Keep = 20;   // runs kept; older journals (and their backups) are removed
  bool Enabled = true;
};

// The folder journals go to by default: $XDG_STATE_HOME/Fennrow/runs, or ~/.local/state/Fennrow/runs.
[[nodiscard]] std::string DefaultJournalFolder();

// An item's state as the journal keeps it: what an undo compares with the disk and puts back.
struct TJournalState {
  std::string Path;  // the whole path, with the item's name at that moment
  TFileId Id;        // device and inode: the undo touches only this very item
  bool IsFolder = false;
  uint32_t Attributes = 0;  // attr:: bits as read
  TNativeState Native;      // the raw stored form of the attributes (mode, stored attribute word)
  TFileTime Created, Accessed, Modified;  // to the nanosecond
  bool HasBirthTime = false;
  uint64_t Size = 0;  // files only
  // False when the run read the permission bits alone (it neither showed nor changed the
  // attributes): Attributes then lacks the bits a volume keeps apart from them (Hidden, System,
  // Archive, ...), and Native may be empty. SameJournalState allows for it.
  bool StoredAttributesRead = true;

  friend bool operator==(const TJournalState&, const TJournalState&) = default;
};

// The fields a comparison of states leaves out.
struct TStateFieldsIgnored {
  bool Path = false, Accessed = false, Modified = false;
};

// Whether the item is in the state recorded: every field equal, but the attribute bits kept apart
// from the permission bits, and Native, only where both states read them (else ReadOnly, from the
// permission bits, stands for them), and the fields `ignored`.
[[nodiscard]] bool SameJournalState(const TJournalState& recorded, const TJournalState& now,
                                    TStateFieldsIgnored ignored = {});

// One of the three EXIF date tags (ExifDateTagNames order) as the photo held it before the run.
struct TJournalDateTag {
  uint16_t Type = 0;  // 0: the photo had no such tag
  std::string Raw;    // the value bytes exactly
};

// One item of a run, in the order the run changed them.
struct TJournalEntry {
  uint64_t Sequence = 0;  // 1, 2, ... within the run
  TJournalState Before;
  // A photo whose date the run was about to write: its date tags as they were, and, when the
  // write rewrote the file rather than patching the date bytes, the whole original file, kept as
  // BackupFile (a path under the journal's folder) so that an undo gives the exact bytes back.
  bool PhotoChange = false;
  TJournalDateTag DateTags[3];
  std::string BackupFile;
  // The state the write left the item in; absent when the run was killed during this item's write
  // (its Before record is complete: an undo then restores from it what still matches the item).
  bool HasAfter = false;
  TJournalState After;
  bool Failed = false;  // the write failed and was rolled back (After is then the state after that)
};

// A run as its journal tells it.
struct TJournalRun {
  std::string Id;    // the journal's name without its extension; what --undo RUN takes
  std::string File;  // the journal's path
  TDateTime Started = 0;
  std::vector<std::string> Selection;
  std::string UndoOf;  // the Id of the run this one undid; empty for a normal run
  bool Closed = false;     // the run's closing record was found (it ended, cancelled or not)
  bool Cancelled = false;  // the closing record says the run was cancelled
  bool InUse = false;      // not closed, and its run (in this or another process) is still writing it
  uint64_t Modified = 0, Failed = 0;  // counts of items with an After record
  std::vector<TJournalEntry> Entries;  // every complete entry, in the run's order
  // What could not be read: "record 12 is damaged; the 3 records after it are not read", "the
  // journal belongs to another user", ... Empty for a journal read whole.
  std::vector<std::string> Problems;
};

// Writes one run's journal. Records are appended as the run goes and reach the kernel before the
// item's first change, so that a kill loses none; they are flushed to the disk in batches.
class TRunJournal {
 public:
  virtual ~TRunJournal() = default;
  // Opens a new journal for a run of `selection` in settings.Folder (created owner-only; neither
  // the folder nor the file is reached through a link). Null, with `error` set, when it cannot be.
  [[nodiscard]] static std::unique_ptr<TRunJournal> Create(const TJournalSettings& settings,
                                                           const std::vector<std::string>& selection,
                                                           TDateTime started, const std::string& undoOf,
                                                           std::string& error);

  [[nodiscard]] virtual const std::string& Id() const = 0;
  // The item's record before its first change (its Sequence is set here). False when the record
  // could not be written: the item is then not changed.
  [[nodiscard]] virtual bool Before(TJournalEntry& entry) = 0;
  // The photo's date tags as they are (entry.DateTags), before its date is written: recorded as
  // part of the entry. Before records them itself for an entry that has PhotoChange set.
  [[nodiscard]] virtual bool PhotoTags(TJournalEntry& entry) = 0;
  // The whole original file of the entry's photo, before a write that rewrites it: kept under the
  // journal's folder, its name set as entry.BackupFile (and recorded).
  [[nodiscard]] virtual bool KeepBackup(TJournalEntry& entry, const std::string& contents) = 0;
  // The state the item was left in.
  virtual void After(const TJournalEntry& entry, const TJournalState& after, bool failed) = 0;
  // The closing record; the journal is flushed and closed. Older runs beyond settings.Keep go.
  virtual void Close(bool cancelled) = 0;
};

// The runs in `folder`, newest first: their headers and counts only (Entries stays empty). A
// closed journal is read at its two ends only, so damage within it shows when it is read whole.
[[nodiscard]] std::vector<TJournalRun> ListJournalRuns(const std::string& folder);
// The same; `problems` says why the folder itself could not be read (a link, another user's).
[[nodiscard]] std::vector<TJournalRun> ListJournalRuns(const std::string& folder,
                                                       std::vector<std::string>& problems);
// One run whole. False when no journal of that Id is there, or it is not the user's own (the
// reason is in run.Problems); a damaged journal reads as far as its records are sound.
[[nodiscard]] bool ReadJournalRun(const std::string& folder, const std::string& id, TJournalRun& run);

// The journal state of an item as it is now on disk (what a look-up of it at `path` found).
[[nodiscard]] TJournalState JournalStateOf(const TFindData& data, const std::string& path);

}  // namespace fennrow

#pragma once
// The undo of one journal entry: finding the item the run changed, telling whether it is still as
// the run left it, and putting back its name, photo contents, attributes and times.

#include <memory>
#include <string>
#include <unordered_map>

#include "core/UPlatform.h"
#include "item/URunJournal.h"

namespace fennrow {

class TRunContext;

// An item as the undo found it on disk.
struct TFoundItem {
  std::shared_ptr<IFolderHandle> Folder;
  std::string Name;
  TJournalState State;
  std::shared_ptr<IItemHandle> Opened;  // the item, opened when its folder was listed (may be null)

  [[nodiscard]] TItemLocation Location() const { return {Folder, Name, State.Id}; }
};

// Whether the item is as `expected` says: the same item, with the same times, attributes, name and
// contents' size; an access time later than expected only says that the item was read. `ignoreModified`: the
// undo itself has changed the folder's entries meanwhile.
[[nodiscard]] bool SameItemState(const TJournalState& found, const TJournalState& expected,
                                 bool ignoreModified);
// What differs, for the debug log: "modified time, name".
[[nodiscard]] std::string StateDifference(const TJournalState& found, const TJournalState& expected);

// The folder the last look-up opened, listed with its entries read (and opened) ahead on the
// listing's workers: a run's items come folder by folder. Cleared whenever a folder is renamed.
struct TFolderCache {
  std::string Path;
  std::shared_ptr<IFolderHandle> Folder;
  std::unordered_map<std::string, TFindData> Entries;  // read from the listing, not yet asked for
  std::unique_ptr<IFolderEnum> Listing;                // read on only as far as an item is needed
  bool Stored = true;                                  // the listing reads the stored attribute form
  void Clear() {
    Listing.reset();
    Path.clear();
    Folder.reset();
    Entries.clear();
  }
};

// The item at `path` when it is the item `id` names (any item there when `id` is not known).
// `stored`: the item's stored attribute form is wanted (a listing that starts here reads it for
// every entry; one that did not is passed over).
[[nodiscard]] bool LocateItem(IFileSystem& fs, const std::string& path, const TFileId& id, TFoundItem& found,
                              TFolderCache* cache = nullptr, bool stored = true);
// The item `id` among the entries of the folder that holds `path`: one a killed run renamed.
[[nodiscard]] bool LocateInFolder(IFileSystem& fs, const std::string& path, const TFileId& id,
                                  TFoundItem& found);

// The photo's three date tags as they are now; false when they cannot be read.
[[nodiscard]] bool ReadDateTags(IFileSystem& fs, const std::string& path, TJournalDateTag (&tags)[3]);

// Puts the item back to `before`, step by step; `reason` learns what could not be put back.
// `touchedFolder` is called with the folder whose entries a step changed.
class TItemRestore {
 public:
  TItemRestore(TRunContext& context, const TJournalEntry& entry, TFoundItem& item)
      : m_Context(context), m_Entry(entry), m_Item(item), m_Handle(item.Opened) {}

  [[nodiscard]] bool Name(std::string& reason);
  [[nodiscard]] bool Contents(std::string& reason);
  [[nodiscard]] bool Attributes(std::string& reason);
  // True with a reason when only the created time could not be put back (a volume without settable
  // birth times).
  [[nodiscard]] bool Times(std::string& reason);
  // The times and attributes Times and Attributes set, put into a state looked up before them.
  void Done(TJournalState& state) const;
  // Whether a step changed an entry of the item's folder (a rename, a file put in its place).
  [[nodiscard]] bool FolderChanged() const { return m_FolderChanged; }

 private:
  [[nodiscard]] IFileSystem& Fs() const;
  [[nodiscard]] bool OpenHandle(std::string& reason);
  [[nodiscard]] bool MakeWritable(std::string& reason);
  [[nodiscard]] bool RestoreBackupFile(const std::string& path, std::string& reason);
  [[nodiscard]] bool RestoreDateTags(const std::string& path, std::string& reason);
  void FollowNewFile();

  TRunContext& m_Context;
  const TJournalEntry& m_Entry;
  TFoundItem& m_Item;
  std::shared_ptr<IItemHandle> m_Handle;
  bool m_FolderChanged = false;
  bool m_TimesSet = false, m_CreatedSet = false, m_AttributesSet = false;
  bool m_AttributesTouched = false;
};

}  // namespace fennrow

#pragma once
// The real file system on Linux, behind IFileSystem.

#include <sys/stat.h>

#include "core/UPlatform.h"
#include "core/linux/ULinuxSupport.h"
#include "core/linux/ULinuxXattr.h"

namespace fennrow::posix {

class TLinuxFileSystem final : public IFileSystem {
public:
  TOsResult FindItemAt(const TItemLocation& at, TFindData& data) override;
  TOsResult OpenFolderAt(const TItemLocation& at, std::shared_ptr<IFolderHandle>& folder) override;
  TOsResult OpenParentFolder(const std::string& path, std::shared_ptr<IFolderHandle>& folder,
                             std::string& name) override;
  TOsResult ListFolder(IFolderHandle& folder, TListing kind, std::unique_ptr<IFolderEnum>& folderEnum,
                       IEntryWork* work = nullptr) override;
  TOsResult OpenItemAt(const TItemLocation& at, std::unique_ptr<IItemHandle>& handle) override;
  using IFileSystem::SetAttributes;
  TOsResult SetAttributes(IItemHandle& handle, uint32_t attributes, const TNativeState* known = nullptr) override;
  TOsResult RestoreNativeState(IItemHandle& handle, uint32_t attributes, const TNativeState& native) override;
  TOsResult SetTimes(IItemHandle& handle, const TFileTime* created, const TFileTime* accessed,
                     const TFileTime* modified) override;
  TOsResult SetCompression(IItemHandle& handle, uint16_t format) override;
  TOsResult RenameAt(const TItemLocation& at, const std::string& newName) override;
  bool SettleRenames() override;
  TOsResult VolumeFileSystemName(const std::string& path, std::string& name) override;
  std::string LongPathName(const std::string& path) override;
  TOsResult ListStreams(const std::string& path, std::vector<std::string>& names) override;
  TOsResult ReadStream(const std::string& path, const std::string& name, std::string& data) override;
  TOsResult WriteStream(const std::string& path, const std::string& name, const std::string& data) override;
  TOsResult ListStreamsAt(const TItemLocation& at, std::vector<std::string>& names) override;
  TOsResult ReadStreamAt(const TItemLocation& at, const std::string& name, std::string& data) override;
  TOsResult WriteStreamAt(const TItemLocation& at, const std::string& name, const std::string& data) override;
  TOsResult OpenRead(const std::string& path, std::unique_ptr<IReadFile>& file) override;
  TOsResult ReadWholeFile(const std::string& path, std::string& data) override;
  TOsResult ReplaceFileContents(const std::string& path, const std::string& data) override;
  TOsResult FlushPendingChanges() override;
  TOsResult PatchFileContents(const std::string& path, uint64_t offset, std::string_view expected,
                              std::string_view data, bool& matched) override;
  TOsResult OpenPatch(const std::string& path, std::unique_ptr<IPatchFile>& file) override;
  TOsResult OpenPatchAt(const TItemLocation& at, std::unique_ptr<IPatchFile>& file) override;
  TOsResult OpenReadAt(const TItemLocation& at, std::unique_ptr<IReadFile>& file) override;
  TOsResult ReadWholeFileAt(const TItemLocation& at, std::string& data) override;
  TOsResult ReplaceFileContentsAt(const TItemLocation& at, const std::string& data) override;
  TOsResult PatchFileContentsAt(const TItemLocation& at, uint64_t offset, std::string_view expected,
                                std::string_view data, bool& matched) override;
  TOsResult OpenReadItem(const std::shared_ptr<IItemHandle>& handle, std::unique_ptr<IReadFile>& file) override;
  TOsResult RecoverRewrite(const std::string& path, std::vector<TRecoveredRewrite>& found) override;
  TOsResult RecoverRewriteAt(const TItemLocation& at, std::vector<TRecoveredRewrite>& found) override;
};

// One item's data from statx (never following a link) and its attribute xattrs: the entry `name`
// of `dirFd` (AT_FDCWD: `name` is a path). `path` names the item in the data's Name. Without
// `storedAttributes`, user.DOSATTRIB is read for a read-only item only (TFindData::StoredAttributesRead).
[[nodiscard]] TOsResult ReadItem(int dirFd, const char* name, const std::string& path, TFindData& data,
                                 bool storedAttributes = true);
// The same from the item's statx data `sx`, read already; `opened`: the item's own descriptor
// to read its xattrs through.
void ReadItemData(const struct statx& sx, int dirFd, const char* name, const std::string& path, TFindData& data,
                  const TXattrItem* opened = nullptr, bool storedAttributes = true);
// The kind bits (Directory, ReparsePoint, else Normal) of a listed entry of type `type` (a dirent
// d_type), from the listing alone where it tells the type (DT_UNKNOWN: looked up, and `type` set);
// false when the entry is gone.
[[nodiscard]] bool EntryKind(int dirFd, const char* name, unsigned char& type, uint32_t& attributes,
                             TOsResult& error);
[[nodiscard]] std::string JoinPath(const std::string& folder, const char* name);

}  // namespace fennrow::posix

#pragma once
// The real file system on Linux, behind IFileSystem.

#include "core/UPlatform.h"

namespace fennrow::posix {

class TLinuxFileSystem final : public IFileSystem {
public:
  TOsResult FindItem(const std::string& path, TFindData& data) override;
  TOsResult OpenFolder(const std::string& folder, std::unique_ptr<IFolderEnum>& folderEnum) override;
  TOsResult OpenFolderNames(const std::string& folder, std::unique_ptr<IFolderEnum>& folderEnum) override;
  TOsResult OpenFolderItems(const std::string& folder, std::unique_ptr<IFolderEnum>& folderEnum,
                            IEntryWork* work = nullptr) override;
  uint32_t GetAttributes(const std::string& path) override;
  TOsResult SetAttributes(const std::string& path, uint32_t attributes) override;
  TOsResult SetAttributesKnown(const std::string& path, uint32_t attributes, const TNativeState& known) override;
  TOsResult OpenItem(const std::string& path, std::unique_ptr<IItemHandle>& handle) override;
  TOsResult SetTimes(IItemHandle& handle, const TFileTime* created, const TFileTime* accessed,
                     const TFileTime* modified) override;
  TOsResult SetCompression(IItemHandle& handle, uint16_t format) override;
  TOsResult Rename(const std::string& oldPath, const std::string& newPath) override;
  TOsResult VolumeFileSystemName(const std::string& path, std::string& name) override;
  std::string LongPathName(const std::string& path) override;
  TOsResult ListStreams(const std::string& path, std::vector<std::string>& names) override;
  TOsResult ReadStream(const std::string& path, const std::string& name, std::string& data) override;
  TOsResult WriteStream(const std::string& path, const std::string& name, const std::string& data) override;
  TOsResult OpenRead(const std::string& path, std::unique_ptr<IReadFile>& file) override;
  TOsResult ReadWholeFile(const std::string& path, std::string& data) override;
  TOsResult ReplaceFileContents(const std::string& path, const std::string& data) override;
  TOsResult FlushPendingChanges() override;
  TOsResult PatchFileContents(const std::string& path, uint64_t offset, std::string_view expected,
                              std::string_view data, bool& matched) override;
  TOsResult OpenPatch(const std::string& path, std::unique_ptr<IPatchFile>& file) override;

private:
  enum class TEnumKind { Items, Names, ReadAhead };
  static TOsResult OpenFolderEnum(const std::string& folder, TEnumKind kind, std::unique_ptr<IFolderEnum>& folderEnum,
                                  IEntryWork* work = nullptr);
};

// One item's data from statx (never following a link) and its attribute xattrs.
// `dirFd`/`name` locate the item for statx, `path` for the xattrs.
[[nodiscard]] TOsResult ReadItem(int dirFd, const char* name, const std::string& path, TFindData& data);
// The kind bits (Directory, ReparsePoint, else Normal) of a listed entry of type `type` (a dirent
// d_type), from the listing alone where it tells the type; false when the entry is gone.
[[nodiscard]] bool EntryKind(int dirFd, const char* name, unsigned char type, uint32_t& attributes, TOsResult& error);
[[nodiscard]] std::string JoinPath(const std::string& folder, const char* name);

}  // namespace fennrow::posix

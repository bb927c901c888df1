#pragma once
// An IFileSystem that passes every call to another one, counts the calls per operation, and
// makes chosen calls fail with a chosen error code instead of reaching the file system.
// Used by the engine's rollback tests.

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/UFaultPoints.h"
#include "core/UPlatform.h"

namespace fennrow::test {

enum class EFsOp {
  FindItem,
  OpenFolder,  // OpenFolderAt
  OpenParentFolder,
  ListFolder,  // every kind of listing, the read-ahead ones included
  FolderNext,  // IFolderEnum::Next of a listing made through the wrapper
  SetAttributes,
  OpenItem,
  SetTimes,
  SetCompression,
  Rename,
  VolumeFileSystemName,
  LongPathName,
  ListStreams,  // the stream calls with their ...At forms
  ReadStream,
  WriteStream,
  OpenRead,  // OpenRead, OpenReadAt and OpenReadItem
  ReadAt,  // IReadFile::ReadAt of a file opened through the wrapper (OpenRead, OpenPatch)
  ReadWholeFile,        // with its ...At form, as the two below
  ReplaceFileContents,
  PatchFileContents,
  OpenPatch,  // OpenPatch and OpenPatchAt
  Patch,      // IPatchFile::Patch of a file opened through the wrapper
  FlushPendingChanges,
  Count
};

[[nodiscard]] const char* FsOpName(EFsOp op);

class TFaultyFileSystem final : public IFileSystem {
 public:
  explicit TFaultyFileSystem(IFileSystem& inner = SystemFileSystem()) : m_Inner(inner) {}

  // The n-th call (1-based, counted from now) of `op` fails with `code`.
  void FailNthCall(EFsOp op, int n, uint32_t code = oserr::AccessDenied);
  // The n-th call (1-based, counted from now) of any operation fails with `code`.
  void FailNthCallOfAny(int n, uint32_t code = oserr::AccessDenied);
  // Every call of `op` fails from now on.
  void FailEveryCall(EFsOp op, uint32_t code = oserr::AccessDenied);
  // Every call of `op` whose (first) path is exactly `path` fails.
  void FailPath(EFsOp op, const std::string& path, uint32_t code = oserr::AccessDenied);
  // The n-th pass (1-based, counted from now) of a step inside the platform layer's writes fails,
  // whoever makes the call, for as long as this file system lives or until ClearFailures.
  void FailNthInside(TFaultPoint point, int n);
  // Removes every planned failure (the counts stay).
  void ClearFailures();
  void ResetCounts();

  [[nodiscard]] int Calls(EFsOp op) const;
  [[nodiscard]] int TotalCalls() const;
  [[nodiscard]] int InjectedFailures() const;

  // The result that an injected failure returns (also for tests that compare).
  [[nodiscard]] static TOsResult InjectedFailure(EFsOp op, uint32_t code);

  TOsResult FindItemAt(const TItemLocation& at, TFindData& data) override;
  TOsResult OpenFolderAt(const TItemLocation& at, std::shared_ptr<IFolderHandle>& folder) override;
  TOsResult OpenParentFolder(const std::string& path, std::shared_ptr<IFolderHandle>& folder,
                             std::string& name) override;
  TOsResult ListFolder(IFolderHandle& folder, TListing kind, std::unique_ptr<IFolderEnum>& folderEnum,
                       IEntryWork* work = nullptr) override;
  TOsResult OpenItemAt(const TItemLocation& at, std::unique_ptr<IItemHandle>& handle) override;
  using IFileSystem::SetAttributes;
  TOsResult SetAttributes(IItemHandle& handle, uint32_t attributes,
                          const TNativeState* known = nullptr) override;
  TOsResult RestoreNativeState(IItemHandle& handle, uint32_t attributes, const TNativeState& native) override;
  TOsResult SetTimes(IItemHandle& handle, const TFileTime* created, const TFileTime* accessed,
                     const TFileTime* modified) override;
  TOsResult SetCompression(IItemHandle& handle, uint16_t format) override;
  TOsResult RenameAt(const TItemLocation& at, const std::string& newName) override;
  bool SettleRenames() override { return m_Inner.SettleRenames(); }
  TOsResult VolumeFileSystemName(const std::string& path, std::string& name) override;
  std::string LongPathName(const std::string& path) override;  // a failure returns the path unchanged
  TOsResult ListStreams(const std::string& path, std::vector<std::string>& names) override;
  TOsResult ReadStream(const std::string& path, const std::string& name, std::string& data) override;
  TOsResult WriteStream(const std::string& path, const std::string& name, const std::string& data) override;
  TOsResult ListStreamsAt(const TItemLocation& at, std::vector<std::string>& names) override;
  TOsResult ReadStreamAt(const TItemLocation& at, const std::string& name, std::string& data) override;
  TOsResult WriteStreamAt(const TItemLocation& at, const std::string& name, const std::string& data) override;
  TOsResult OpenRead(const std::string& path, std::unique_ptr<IReadFile>& file) override;
  TOsResult OpenReadAt(const TItemLocation& at, std::unique_ptr<IReadFile>& file) override;
  TOsResult ReadWholeFile(const std::string& path, std::string& data) override;
  TOsResult ReplaceFileContents(const std::string& path, const std::string& data) override;
  TOsResult PatchFileContents(const std::string& path, uint64_t offset, std::string_view expected,
                              std::string_view data, bool& matched) override;
  TOsResult OpenPatch(const std::string& path, std::unique_ptr<IPatchFile>& file) override;
  TOsResult OpenPatchAt(const TItemLocation& at, std::unique_ptr<IPatchFile>& file) override;
  TOsResult OpenReadItem(const std::shared_ptr<IItemHandle>& handle, std::unique_ptr<IReadFile>& file) override;
  TOsResult ReadWholeFileAt(const TItemLocation& at, std::string& data) override;
  TOsResult ReplaceFileContentsAt(const TItemLocation& at, const std::string& data) override;
  TOsResult PatchFileContentsAt(const TItemLocation& at, uint64_t offset, std::string_view expected,
                                std::string_view data, bool& matched) override;
  TOsResult FlushPendingChanges() override;
  TOsResult RecoverRewrite(const std::string& path, std::vector<TRecoveredRewrite>& found) override {
    return m_Inner.RecoverRewrite(path, found);
  }
  TOsResult RecoverRewriteAt(const TItemLocation& at, std::vector<TRecoveredRewrite>& found) override {
    return m_Inner.RecoverRewriteAt(at, found);
  }

  // Counts a call and says whether it is to fail (and with which code). For the wrappers of
  // folder enumerations and open files.
  [[nodiscard]] bool CountCall(EFsOp op, const std::string& path, uint32_t& code);

 private:
  struct TPlan {
    int FailAt = 0;  // 0: none; else the call count (of the op, or of all) that fails
    uint32_t Code = 0;
    bool Every = false;
  };
  static constexpr size_t kOps = static_cast<size_t>(EFsOp::Count);

  IFileSystem& m_Inner;
  mutable std::mutex m_Mutex;
  std::array<int, kOps> m_Calls{};
  std::array<TPlan, kOps> m_Plans{};
  TPlan m_AnyPlan;
  int m_Total = 0;
  int m_Injected = 0;
  std::map<std::pair<EFsOp, std::string>, uint32_t> m_PathFailures;
  std::vector<std::unique_ptr<TScopedFaultPoint>> m_Inside;
};

}  // namespace fennrow::test

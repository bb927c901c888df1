#pragma once
// An IFileSystem that passes every call to another one, counts the calls per operation, and
// makes chosen calls fail with a chosen error code instead of reaching the file system.
// Used by the engine's rollback tests.

#include <array>
#include <map>
#include <mutex>
#include <string>

#include "core/UPlatform.h"

namespace fennrow::test {

enum class EFsOp {
  FindItem,
  OpenFolder,
  FolderNext,  // IFolderEnum::Next of a folder opened through the wrapper
  GetAttributes,
  SetAttributes,
  OpenItem,
  SetTimes,
  SetCompression,
  Rename,
  VolumeFileSystemName,
  LongPathName,
  ListStreams,
  ReadStream,
  WriteStream,
  OpenRead,
  ReadAt,  // IReadFile::ReadAt of a file opened through the wrapper
  ReadWholeFile,
  ReplaceFileContents,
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
  // Removes every planned failure (the counts stay).
  void ClearFailures();
  void ResetCounts();

  [[nodiscard]] int Calls(EFsOp op) const;
  [[nodiscard]] int TotalCalls() const;
  [[nodiscard]] int InjectedFailures() const;

  // The result that an injected failure returns (also for tests that compare).
  [[nodiscard]] static TOsResult InjectedFailure(EFsOp op, uint32_t code);

  TOsResult FindItem(const std::string& path, TFindData& data) override;
  TOsResult OpenFolder(const std::string& folder, std::unique_ptr<IFolderEnum>& folderEnum) override;
  uint32_t GetAttributes(const std::string& path) override;  // attr::Invalid when failed
  TOsResult SetAttributes(const std::string& path, uint32_t attributes) override;
  TOsResult OpenItem(const std::string& path, std::unique_ptr<IItemHandle>& handle) override;
  TOsResult SetTimes(IItemHandle& handle, const TFileTime* created, const TFileTime* accessed,
                     const TFileTime* modified) override;
  TOsResult SetCompression(IItemHandle& handle, uint16_t format) override;
  TOsResult Rename(const std::string& oldPath, const std::string& newPath) override;
  TOsResult VolumeFileSystemName(const std::string& path, std::string& name) override;
  std::string LongPathName(const std::string& path) override;  // a failure returns the path unchanged
  TOsResult ListStreams(const std::string& path, std::vector<std::string>& names) override;
  TOsResult ReadStream(const std::string& path, const std::string& name, std::string& data) override;
  TOsResult WriteStream(const std::string& path, const std::string& name, const std::string& data) override;
  TOsResult OpenRead(const std::string& path, std::unique_ptr<IReadFile>& file) override;
  TOsResult ReadWholeFile(const std::string& path, std::string& data) override;
  TOsResult ReplaceFileContents(const std::string& path, const std::string& data) override;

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
};

}  // namespace fennrow::test

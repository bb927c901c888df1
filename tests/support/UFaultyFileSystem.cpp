#include "support/UFaultyFileSystem.h"

#include <cerrno>

namespace fennrow::test {

namespace {

// A native code that matches the injected Windows-style code, so log lines read naturally.
int NativeFor(uint32_t code) {
  switch (code) {
    case oserr::FileNotFound: return ENOENT;
    case oserr::PathNotFound: return ENOTDIR;
    case oserr::AccessDenied: return EACCES;
    case oserr::FileExists:
    case oserr::AlreadyExists: return EEXIST;
    case oserr::NotSupported: return EOPNOTSUPP;
    case oserr::DiskFull: return ENOSPC;
    case oserr::SharingViolation: return EBUSY;
    case oserr::InvalidParameter: return EINVAL;
    default: return EIO;
  }
}

class TFaultyFolderEnum final : public IFolderEnum {
public:
  TFaultyFolderEnum(TFaultyFileSystem& owner, std::unique_ptr<IFolderEnum> inner, std::string folder)
      : m_Owner(owner), m_Inner(std::move(inner)), m_Folder(std::move(folder)) {}
  TOsResult Next(TFindData& entry) override {
    uint32_t code = 0;
    if (m_Owner.CountCall(EFsOp::FolderNext, m_Folder, code)) {
      return TFaultyFileSystem::InjectedFailure(EFsOp::FolderNext, code);
    }
    return m_Inner->Next(entry);
  }

private:
  TFaultyFileSystem& m_Owner;
  std::unique_ptr<IFolderEnum> m_Inner;
  std::string m_Folder;
};

class TFaultyReadFile final : public IReadFile {
public:
  TFaultyReadFile(TFaultyFileSystem& owner, std::unique_ptr<IReadFile> inner, std::string path)
      : m_Owner(owner), m_Inner(std::move(inner)), m_Path(std::move(path)) {}
  uint64_t Size() const override { return m_Inner->Size(); }
  TOsResult ReadAt(uint64_t offset, void* buffer, size_t count, size_t& got) override {
    uint32_t code = 0;
    if (m_Owner.CountCall(EFsOp::ReadAt, m_Path, code)) {
      got = 0;
      return TFaultyFileSystem::InjectedFailure(EFsOp::ReadAt, code);
    }
    return m_Inner->ReadAt(offset, buffer, count, got);
  }

private:
  TFaultyFileSystem& m_Owner;
  std::unique_ptr<IReadFile> m_Inner;
  std::string m_Path;
};

}  // namespace

const char* FsOpName(EFsOp op) {
  static const char* const kNames[] = {
      "FindItem",  "OpenFolder",          "FolderNext",   "GetAttributes", "SetAttributes", "OpenItem",
      "SetTimes",  "SetCompression",      "Rename",       "VolumeFileSystemName", "LongPathName",
      "ListStreams", "ReadStream",        "WriteStream",  "OpenRead",      "ReadAt",        "ReadWholeFile",
      "ReplaceFileContents",
  };
  static_assert(sizeof kNames / sizeof kNames[0] == static_cast<size_t>(EFsOp::Count));
  return op < EFsOp::Count ? kNames[static_cast<size_t>(op)] : "?";
}

TOsResult TFaultyFileSystem::InjectedFailure(EFsOp op, uint32_t code) {
  return TOsResult::Failure(code, NativeFor(code), std::string("injected ") + FsOpName(op));
}

void TFaultyFileSystem::FailNthCall(EFsOp op, int n, uint32_t code) {
  std::lock_guard lock(m_Mutex);
  m_Plans[static_cast<size_t>(op)] = TPlan{m_Calls[static_cast<size_t>(op)] + n, code, false};
}

void TFaultyFileSystem::FailNthCallOfAny(int n, uint32_t code) {
  std::lock_guard lock(m_Mutex);
  m_AnyPlan = TPlan{m_Total + n, code, false};
}

void TFaultyFileSystem::FailEveryCall(EFsOp op, uint32_t code) {
  std::lock_guard lock(m_Mutex);
  m_Plans[static_cast<size_t>(op)] = TPlan{0, code, true};
}

void TFaultyFileSystem::FailPath(EFsOp op, const std::string& path, uint32_t code) {
  std::lock_guard lock(m_Mutex);
  m_PathFailures[{op, path}] = code;
}

void TFaultyFileSystem::ClearFailures() {
  std::lock_guard lock(m_Mutex);
  m_Plans.fill(TPlan{});
  m_AnyPlan = TPlan{};
  m_PathFailures.clear();
}

void TFaultyFileSystem::ResetCounts() {
  std::lock_guard lock(m_Mutex);
  // Planned n-th calls stay relative to the calls still to come.
  for (size_t i = 0; i < kOps; ++i) {
    if (m_Plans[i].FailAt > 0) m_Plans[i].FailAt -= m_Calls[i];
  }
  if (m_AnyPlan.FailAt > 0) m_AnyPlan.FailAt -= m_Total;
  m_Calls.fill(0);
  m_Total = 0;
  m_Injected = 0;
}

int TFaultyFileSystem::Calls(EFsOp op) const {
  std::lock_guard lock(m_Mutex);
  return m_Calls[static_cast<size_t>(op)];
}

int TFaultyFileSystem::TotalCalls() const {
  std::lock_guard lock(m_Mutex);
  return m_Total;
}

int TFaultyFileSystem::InjectedFailures() const {
  std::lock_guard lock(m_Mutex);
  return m_Injected;
}

bool TFaultyFileSystem::CountCall(EFsOp op, const std::string& path, uint32_t& code) {
  std::lock_guard lock(m_Mutex);
  const size_t i = static_cast<size_t>(op);
  const int own = ++m_Calls[i];
  const int total = ++m_Total;
  bool fail = false;
  TPlan& plan = m_Plans[i];
  if (plan.Every || (plan.FailAt > 0 && own == plan.FailAt)) {
    fail = true;
    code = plan.Code;
    if (!plan.Every) plan = TPlan{};
  } else if (m_AnyPlan.FailAt > 0 && total == m_AnyPlan.FailAt) {
    fail = true;
    code = m_AnyPlan.Code;
    m_AnyPlan = TPlan{};
  } else if (auto it = m_PathFailures.find({op, path}); it != m_PathFailures.end()) {
    fail = true;
    code = it->second;
  }
  if (fail) ++m_Injected;
  return fail;
}

#define FENNROW_FAULT_POINT(op, path)                            \
  do {                                                           \
    uint32_t code_ = 0;                                          \
    if (CountCall(op, path, code_)) return InjectedFailure(op, code_); \
  } while (false)

TOsResult TFaultyFileSystem::FindItem(const std::string& path, TFindData& data) {
  FENNROW_FAULT_POINT(EFsOp::FindItem, path);
  return m_Inner.FindItem(path, data);
}

TOsResult TFaultyFileSystem::OpenFolder(const std::string& folder, std::unique_ptr<IFolderEnum>& folderEnum) {
  folderEnum.reset();
  FENNROW_FAULT_POINT(EFsOp::OpenFolder, folder);
  std::unique_ptr<IFolderEnum> inner;
  TOsResult r = m_Inner.OpenFolder(folder, inner);
  if (r) folderEnum = std::make_unique<TFaultyFolderEnum>(*this, std::move(inner), folder);
  return r;
}

uint32_t TFaultyFileSystem::GetAttributes(const std::string& path) {
  uint32_t code = 0;
  if (CountCall(EFsOp::GetAttributes, path, code)) return attr::Invalid;
  return m_Inner.GetAttributes(path);
}

TOsResult TFaultyFileSystem::SetAttributes(const std::string& path, uint32_t attributes) {
  FENNROW_FAULT_POINT(EFsOp::SetAttributes, path);
  return m_Inner.SetAttributes(path, attributes);
}

TOsResult TFaultyFileSystem::OpenItem(const std::string& path, std::unique_ptr<IItemHandle>& handle) {
  handle.reset();
  FENNROW_FAULT_POINT(EFsOp::OpenItem, path);
  return m_Inner.OpenItem(path, handle);
}

TOsResult TFaultyFileSystem::SetTimes(IItemHandle& handle, const TFileTime* created, const TFileTime* accessed,
                                      const TFileTime* modified) {
  FENNROW_FAULT_POINT(EFsOp::SetTimes, handle.Path());
  return m_Inner.SetTimes(handle, created, accessed, modified);
}

TOsResult TFaultyFileSystem::SetCompression(IItemHandle& handle, uint16_t format) {
  FENNROW_FAULT_POINT(EFsOp::SetCompression, handle.Path());
  return m_Inner.SetCompression(handle, format);
}

TOsResult TFaultyFileSystem::Rename(const std::string& oldPath, const std::string& newPath) {
  FENNROW_FAULT_POINT(EFsOp::Rename, oldPath);
  return m_Inner.Rename(oldPath, newPath);
}

TOsResult TFaultyFileSystem::VolumeFileSystemName(const std::string& path, std::string& name) {
  name.clear();
  FENNROW_FAULT_POINT(EFsOp::VolumeFileSystemName, path);
  return m_Inner.VolumeFileSystemName(path, name);
}

std::string TFaultyFileSystem::LongPathName(const std::string& path) {
  uint32_t code = 0;
  if (CountCall(EFsOp::LongPathName, path, code)) return path;
  return m_Inner.LongPathName(path);
}

TOsResult TFaultyFileSystem::ListStreams(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  FENNROW_FAULT_POINT(EFsOp::ListStreams, path);
  return m_Inner.ListStreams(path, names);
}

TOsResult TFaultyFileSystem::ReadStream(const std::string& path, const std::string& name, std::string& data) {
  data.clear();
  FENNROW_FAULT_POINT(EFsOp::ReadStream, path);
  return m_Inner.ReadStream(path, name, data);
}

TOsResult TFaultyFileSystem::WriteStream(const std::string& path, const std::string& name, const std::string& data) {
  FENNROW_FAULT_POINT(EFsOp::WriteStream, path);
  return m_Inner.WriteStream(path, name, data);
}

TOsResult TFaultyFileSystem::OpenRead(const std::string& path, std::unique_ptr<IReadFile>& file) {
  file.reset();
  FENNROW_FAULT_POINT(EFsOp::OpenRead, path);
  std::unique_ptr<IReadFile> inner;
  TOsResult r = m_Inner.OpenRead(path, inner);
  if (r) file = std::make_unique<TFaultyReadFile>(*this, std::move(inner), path);
  return r;
}

TOsResult TFaultyFileSystem::ReadWholeFile(const std::string& path, std::string& data) {
  data.clear();
  FENNROW_FAULT_POINT(EFsOp::ReadWholeFile, path);
  return m_Inner.ReadWholeFile(path, data);
}

TOsResult TFaultyFileSystem::ReplaceFileContents(const std::string& path, const std::string& data) {
  FENNROW_FAULT_POINT(EFsOp::ReplaceFileContents, path);
  return m_Inner.ReplaceFileContents(path, data);
}

#undef FENNROW_FAULT_POINT

}  // namespace fennrow::test

/*
 * Forwards file operations to an inner IFileSystem after giving CountCall the chance to make each
 * one fail. The planning methods store their plans in state guarded by m_Mutex; CountCall raises
 * the counters, picks the plan that applies and hands back its code, and InjectedFailure turns
 * that code into a result. Opened files and listings come back in wrappers that report their
 * reads, patches and steps to the same CountCall, so plans also reach work done after the open.
 * The lock is released before the inner file system is called. Wrappers keep a reference to the
 * object that made them, which must outlive them.
 */
#include "support/UFaultyFileSystem.h"

#include <cerrno>

namespace fennrow::test {

namespace {

// A native code that matches the injected Windows-style code, so log lines read naturally.
int NativeFor(uint32_t code) {
  // Codes without a case of their own get EIO; the injected code itself still goes into the
  // result, since InjectedFailure passes both.
  switch (code) {
    case oserr::FileNotFound:
      return ENOENT;
    case oserr::PathNotFound:
      return ENOTDIR;
    case oserr::AccessDenied:
      return EACCES;
    case oserr::FileExists:
    case oserr::AlreadyExists:
      return EEXIST;
    case oserr::NotSupported:
      return EOPNOTSUPP;
    case oserr::DiskFull:
      return ENOSPC;
    case oserr::SharingViolation:
      return EBUSY;
    case oserr::InvalidParameter:
      return EINVAL;
    default:
      return EIO;
  }
}

// Counts each Next under the folder's path, so a listing can open well and then break off midway.
// It owns the inner enumeration but only refers to m_Owner.
class TFaultyFolderEnum final : public IFolderEnum {
 public:
  TFaultyFolderEnum(TFaultyFileSystem& owner, std::unique_ptr<IFolderEnum> inner, std::string folder)
      : m_Owner(owner), m_Inner(std::move(inner)), m_Folder(std::move(folder)) {}
  TOsResult Next(TFindData& entry) override {
    uint32_t code = 0;
    // On an injected failure the inner enumeration is not called, so it does not move on, and
    // entry keeps what the caller had in it.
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

// The reads of a file opened through the wrapper; TBase is IReadFile or IPatchFile.
template <typename TBase>
class TFaultyOpenFile : public TBase {
 public:
  TFaultyOpenFile(TFaultyFileSystem& owner, std::unique_ptr<TBase> inner, std::string path)
      : m_Owner(owner), m_Inner(std::move(inner)), m_Path(std::move(path)) {}
  // Size, ModifiedTime and Id go straight to the inner file: they are not counted, and no plan
  // kept by m_Owner can fail them.
  uint64_t Size() const override { return m_Inner->Size(); }
  bool ModifiedTime(TFileTime& time) const override { return m_Inner->ModifiedTime(time); }
  TFileId Id() const override { return m_Inner->Id(); }
  TOsResult ReadAt(uint64_t offset, void* buffer, size_t count, size_t& got) override {
    uint32_t code = 0;
    if (m_Owner.CountCall(EFsOp::ReadAt, m_Path, code)) {
      // The inner read is skipped, so got is zeroed here; otherwise a count left from an earlier
      // read could pass for bytes delivered now.
      got = 0;
      return TFaultyFileSystem::InjectedFailure(EFsOp::ReadAt, code);
    }
    return m_Inner->ReadAt(offset, buffer, count, got);
  }

 protected:
  TFaultyFileSystem& m_Owner;
  std::unique_ptr<TBase> m_Inner;
  std::string m_Path;
};

using TFaultyReadFile = TFaultyOpenFile<IReadFile>;

// Adds Patch to the counted ReadAt it inherits: on a file opened for patching, reads count as
// EFsOp::ReadAt and patches as EFsOp::Patch, both under the path given at opening.
class TFaultyPatchFile final : public TFaultyOpenFile<IPatchFile> {
 public:
  using TFaultyOpenFile::TFaultyOpenFile;
  TOsResult Patch(uint64_t offset, std::string_view expected, std::string_view data, bool& matched) override {
    // Cleared before the fault check, so an injected failure never reports a match.
    matched = false;
    uint32_t code = 0;
    if (m_Owner.CountCall(EFsOp::Patch, m_Path, code))
      return TFaultyFileSystem::InjectedFailure(EFsOp::Patch, code);
    return m_Inner->Patch(offset, expected, data, matched);
  }
  bool PatchedInPlace() const override { return m_Inner->PatchedInPlace(); }
};

}  // namespace

const char* FsOpName(EFsOp op) {
  // Indexed by the value of EFsOp, so the names must stand in the enum's order: FindItem is 0,
  // FolderNext is 4. The static_assert catches a missing or extra name, but not two that are
  // swapped.
  static const char* const kNames[] = {
      "FindItem",
      "OpenFolder",
      "OpenParentFolder",
      "ListFolder",
      "FolderNext",
      "SetAttributes",
      "OpenItem",
      "SetTimes",
      "SetCompression",
      "Rename",
      "VolumeFileSystemName",
      "LongPathName",
      "ListStreams",
      "ReadStream",
      "WriteStream",
      "OpenRead",
      "ReadAt",
      "ReadWholeFile",
      "ReplaceFileContents",
      "PatchFileContents",
      "OpenPatch",
      "Patch",
      "FlushPendingChanges",
  };
  static_assert(sizeof kNames / sizeof kNames[0] == static_cast<size_t>(EFsOp::Count));
  return op < EFsOp::Count ? kNames[static_cast<size_t>(op)] : "?";
}

// Takes no lock and reads no plan, so a test can build the expected result itself. DiskFull on
// WriteStream, for example, gives ENOSPC and the text "injected WriteStream".
TOsResult TFaultyFileSystem::InjectedFailure(EFsOp op, uint32_t code) {
  return TOsResult::Failure(code, NativeFor(code), std::string("injected ") + FsOpName(op));
}

void TFaultyFileSystem::FailNthCall(EFsOp op, int n, uint32_t code) {
  std::lock_guard lock(m_Mutex);
  // The relative n becomes an absolute count: after 3 calls of op, n = 2 stores 5, and the fifth
  // call fails. Each op has one plan, so this replaces an earlier one, an every-call plan
  // included.
  m_Plans[static_cast<size_t>(op)] = TPlan{m_Calls[static_cast<size_t>(op)] + n, code, false};
}

void TFaultyFileSystem::FailNthCallOfAny(int n, uint32_t code) {
  std::lock_guard lock(m_Mutex);
  // Measured against the total over all operations, and kept apart from the plans per op, so both
  // kinds can be pending together.
  m_AnyPlan = TPlan{m_Total + n, code, false};
}

void TFaultyFileSystem::FailEveryCall(EFsOp op, uint32_t code) {
  std::lock_guard lock(m_Mutex);
  // Every alone triggers this plan, and it is not used up when it fires. FailAt stays 0, which
  // keeps it out of the arithmetic in ResetCounts.
  m_Plans[static_cast<size_t>(op)] = TPlan{0, code, true};
}

void TFaultyFileSystem::FailPath(EFsOp op, const std::string& path, uint32_t code) {
  std::lock_guard lock(m_Mutex);
  // Planning the same op and path again only replaces the code.
  m_PathFailures[{op, path}] = code;
}

void TFaultyFileSystem::FailNthInside(TFaultPoint point, int n) {
  std::lock_guard lock(m_Mutex);
  // These faults act below CountCall, so they do not show in InjectedFailures. Several can be held
  // at once, unlike the single plan per op.
  m_Inside.push_back(std::make_unique<TScopedFaultPoint>(point, n));
}

void TFaultyFileSystem::ClearFailures() {
  std::lock_guard lock(m_Mutex);
  m_Plans.fill(TPlan{});
  m_AnyPlan = TPlan{};
  m_PathFailures.clear();
  // Destroying the scoped objects is what ends the faults set by FailNthInside.
  m_Inside.clear();
}

void TFaultyFileSystem::ResetCounts() {
  std::lock_guard lock(m_Mutex);
  // Planned n-th calls stay relative to the calls still to come.
  for (size_t i = 0; i < kOps; ++i) {
    // With 3 calls made and FailAt at 5, the plan becomes 2 while the count restarts at 0, so it
    // is still the second call to come that fails. A FailAt of 0 means no plan and is left alone.
    if (m_Plans[i].FailAt > 0) m_Plans[i].FailAt -= m_Calls[i];
  }
  if (m_AnyPlan.FailAt > 0) m_AnyPlan.FailAt -= m_Total;
  m_Calls.fill(0);
  m_Total = 0;
  m_Injected = 0;
}

int TFaultyFileSystem::Calls(EFsOp op) const {
  std::lock_guard lock(m_Mutex);
  // Includes the calls that were made to fail, because CountCall counts before it decides.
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

// Counting and deciding share one lock, so two threads can never get the same call number and an
// n-th call plan fires once. code is written only when the result is true.
bool TFaultyFileSystem::CountCall(EFsOp op, const std::string& path, uint32_t& code) {
  std::lock_guard lock(m_Mutex);
  const size_t i = static_cast<size_t>(op);
  const int own = ++m_Calls[i];
  const int total = ++m_Total;
  bool fail = false;
  TPlan& plan = m_Plans[i];
  // The op's own plan comes first, then the plan for any operation, then the path entry. A call
  // takes the code of the first that applies and adds at most one to m_Injected.
  if (plan.Every || (plan.FailAt > 0 && own == plan.FailAt)) {
    fail = true;
    code = plan.Code;
    // An n-th call plan is spent once it fires. The code has to be copied out first, because this
    // reset clears it.
    if (!plan.Every) plan = TPlan{};
  } else if (m_AnyPlan.FailAt > 0 && total == m_AnyPlan.FailAt) {
    fail = true;
    code = m_AnyPlan.Code;
    m_AnyPlan = TPlan{};
  } else if (auto it = m_PathFailures.find({op, path}); it != m_PathFailures.end()) {
    // The entry stays in the map, so later calls with this path fail too, until ClearFailures.
    fail = true;
    code = it->second;
  }
  if (fail) ++m_Injected;
  return fail;
}

// Returns from the enclosing method on an injected failure, so it fits only methods that return
// TOsResult, and it must come before the call to m_Inner. The path is evaluated once, op a second
// time on failure.
#define FENNROW_FAULT_POINT(op, path)                                  \
  do {                                                                 \
    uint32_t code_ = 0;                                                \
    if (CountCall(op, path, code_)) return InjectedFailure(op, code_); \
  } while (false)

TOsResult TFaultyFileSystem::FindItemAt(const TItemLocation& at, TFindData& data) {
  FENNROW_FAULT_POINT(EFsOp::FindItem, at.Path());
  return m_Inner.FindItemAt(at, data);
}

TOsResult TFaultyFileSystem::OpenFolderAt(const TItemLocation& at, std::shared_ptr<IFolderHandle>& folder) {
  // Emptied before the fault check, so a failed open cannot leave the caller with an earlier
  // handle. The methods below that hand out an item, a file or a listing do the same.
  folder.reset();
  FENNROW_FAULT_POINT(EFsOp::OpenFolder, at.Path());
  return m_Inner.OpenFolderAt(at, folder);
}

TOsResult TFaultyFileSystem::OpenParentFolder(const std::string& path, std::shared_ptr<IFolderHandle>& folder,
                                              std::string& name) {
  // Only folder is cleared here; name keeps its old content when the failure is injected.
  folder.reset();
  FENNROW_FAULT_POINT(EFsOp::OpenParentFolder, path);
  return m_Inner.OpenParentFolder(path, folder, name);
}

TOsResult TFaultyFileSystem::ListFolder(IFolderHandle& folder, TListing kind,
                                        std::unique_ptr<IFolderEnum>& folderEnum, IEntryWork* work) {
  folderEnum.reset();
  FENNROW_FAULT_POINT(EFsOp::ListFolder, folder.Path());
  // Received in a local first, because the caller must get the counting wrapper; Next on the bare
  // enumeration would bypass the plans.
  std::unique_ptr<IFolderEnum> inner;
  TOsResult r = m_Inner.ListFolder(folder, kind, inner, work);
  if (r) folderEnum = std::make_unique<TFaultyFolderEnum>(*this, std::move(inner), folder.Path());
  return r;
}

TOsResult TFaultyFileSystem::OpenItemAt(const TItemLocation& at, std::unique_ptr<IItemHandle>& handle) {
  handle.reset();
  FENNROW_FAULT_POINT(EFsOp::OpenItem, at.Path());
  return m_Inner.OpenItemAt(at, handle);
}

TOsResult TFaultyFileSystem::SetAttributes(IItemHandle& handle, uint32_t attributes,
                                           const TNativeState* known) {
  FENNROW_FAULT_POINT(EFsOp::SetAttributes, handle.Path());
  return m_Inner.SetAttributes(handle, attributes, known);
}

TOsResult TFaultyFileSystem::RestoreNativeState(IItemHandle& handle, uint32_t attributes,
                                                const TNativeState& native) {
  // Counts as EFsOp::SetAttributes, so one SetAttributes and one restore make two calls, and an
  // n-th call plan for that op can hit either.
  FENNROW_FAULT_POINT(EFsOp::SetAttributes, handle.Path());
  return m_Inner.RestoreNativeState(handle, attributes, native);
}

TOsResult TFaultyFileSystem::SetTimes(IItemHandle& handle, const TFileTime* created,
                                      const TFileTime* accessed, const TFileTime* modified) {
  FENNROW_FAULT_POINT(EFsOp::SetTimes, handle.Path());
  return m_Inner.SetTimes(handle, created, accessed, modified);
}

TOsResult TFaultyFileSystem::SetCompression(IItemHandle& handle, uint16_t format) {
  FENNROW_FAULT_POINT(EFsOp::SetCompression, handle.Path());
  return m_Inner.SetCompression(handle, format);
}

TOsResult TFaultyFileSystem::RenameAt(const TItemLocation& at, const std::string& newName) {
  // A path plan is matched against the location passed in; newName plays no part.
  FENNROW_FAULT_POINT(EFsOp::Rename, at.Path());
  return m_Inner.RenameAt(at, newName);
}

TOsResult TFaultyFileSystem::VolumeFileSystemName(const std::string& path, std::string& name) {
  name.clear();
  FENNROW_FAULT_POINT(EFsOp::VolumeFileSystemName, path);
  return m_Inner.VolumeFileSystemName(path, name);
}

std::string TFaultyFileSystem::LongPathName(const std::string& path) {
  uint32_t code = 0;
  // With no TOsResult to return, the macro does not fit. The injected code is dropped, so the
  // failure shows only in the counters.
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

TOsResult TFaultyFileSystem::WriteStream(const std::string& path, const std::string& name,
                                         const std::string& data) {
  // The stream name is not part of the key: a failure planned for this path hits writes to
  // whichever of its streams.
  FENNROW_FAULT_POINT(EFsOp::WriteStream, path);
  return m_Inner.WriteStream(path, name, data);
}

TOsResult TFaultyFileSystem::ListStreamsAt(const TItemLocation& at, std::vector<std::string>& names) {
  names.clear();
  // Shares its counter with ListStreams. A path plan catches both forms only if at.Path() equals
  // the string passed there.
  FENNROW_FAULT_POINT(EFsOp::ListStreams, at.Path());
  return m_Inner.ListStreamsAt(at, names);
}

TOsResult TFaultyFileSystem::ReadStreamAt(const TItemLocation& at, const std::string& name, std::string& data) {
  data.clear();
  FENNROW_FAULT_POINT(EFsOp::ReadStream, at.Path());
  return m_Inner.ReadStreamAt(at, name, data);
}

TOsResult TFaultyFileSystem::WriteStreamAt(const TItemLocation& at, const std::string& name,
                                           const std::string& data) {
  FENNROW_FAULT_POINT(EFsOp::WriteStream, at.Path());
  return m_Inner.WriteStreamAt(at, name, data);
}

TOsResult TFaultyFileSystem::OpenRead(const std::string& path, std::unique_ptr<IReadFile>& file) {
  file.reset();
  FENNROW_FAULT_POINT(EFsOp::OpenRead, path);
  std::unique_ptr<IReadFile> inner;
  TOsResult r = m_Inner.OpenRead(path, inner);
  if (r) file = std::make_unique<TFaultyReadFile>(*this, std::move(inner), path);
  return r;
}

TOsResult TFaultyFileSystem::OpenReadAt(const TItemLocation& at, std::unique_ptr<IReadFile>& file) {
  file.reset();
  // The same string is the key for the open and for the later reads, so path plans for OpenRead
  // and ReadAt can use one spelling.
  const std::string path = at.Path();
  FENNROW_FAULT_POINT(EFsOp::OpenRead, path);
  std::unique_ptr<IReadFile> inner;
  TOsResult r = m_Inner.OpenReadAt(at, inner);
  if (r) file = std::make_unique<TFaultyReadFile>(*this, std::move(inner), path);
  return r;
}

TOsResult TFaultyFileSystem::OpenReadItem(const std::shared_ptr<IItemHandle>& handle,
                                          std::unique_ptr<IReadFile>& file) {
  file.reset();
  // handle must not be null, since its path is read before the inner file system sees it.
  const std::string& path = handle->Path();
  FENNROW_FAULT_POINT(EFsOp::OpenRead, path);
  std::unique_ptr<IReadFile> inner;
  TOsResult r = m_Inner.OpenReadItem(handle, inner);
  if (r) file = std::make_unique<TFaultyReadFile>(*this, std::move(inner), path);
  return r;
}

TOsResult TFaultyFileSystem::ReadWholeFileAt(const TItemLocation& at, std::string& data) {
  data.clear();
  FENNROW_FAULT_POINT(EFsOp::ReadWholeFile, at.Path());
  return m_Inner.ReadWholeFileAt(at, data);
}

TOsResult TFaultyFileSystem::ReplaceFileContentsAt(const TItemLocation& at, const std::string& data) {
  FENNROW_FAULT_POINT(EFsOp::ReplaceFileContents, at.Path());
  return m_Inner.ReplaceFileContentsAt(at, data);
}

TOsResult TFaultyFileSystem::PatchFileContentsAt(const TItemLocation& at, uint64_t offset,
                                                 std::string_view expected, std::string_view data,
                                                 bool& matched) {
  matched = false;
  FENNROW_FAULT_POINT(EFsOp::PatchFileContents, at.Path());
  return m_Inner.PatchFileContentsAt(at, offset, expected, data, matched);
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

TOsResult TFaultyFileSystem::PatchFileContents(const std::string& path, uint64_t offset,
                                               std::string_view expected, std::string_view data,
                                               bool& matched) {
  matched = false;
  FENNROW_FAULT_POINT(EFsOp::PatchFileContents, path);
  return m_Inner.PatchFileContents(path, offset, expected, data, matched);
}

TOsResult TFaultyFileSystem::OpenPatch(const std::string& path, std::unique_ptr<IPatchFile>& file) {
  file.reset();
  FENNROW_FAULT_POINT(EFsOp::OpenPatch, path);
  std::unique_ptr<IPatchFile> inner;
  TOsResult r = m_Inner.OpenPatch(path, inner);
  // A success may come without a file. Then file stays null and the success is passed on, instead
  // of a wrapper around a null pointer.
  if (r && inner) file = std::make_unique<TFaultyPatchFile>(*this, std::move(inner), path);
  return r;
}

TOsResult TFaultyFileSystem::OpenPatchAt(const TItemLocation& at, std::unique_ptr<IPatchFile>& file) {
  file.reset();
  const std::string path = at.Path();
  FENNROW_FAULT_POINT(EFsOp::OpenPatch, path);
  std::unique_ptr<IPatchFile> inner;
  TOsResult r = m_Inner.OpenPatchAt(at, inner);
  if (r && inner) file = std::make_unique<TFaultyPatchFile>(*this, std::move(inner), path);
  return r;
}

TOsResult TFaultyFileSystem::FlushPendingChanges() {
  // This operation has no path, so an empty one is passed as the key; plans by count work as
  // usual.
  FENNROW_FAULT_POINT(EFsOp::FlushPendingChanges, std::string());
  return m_Inner.FlushPendingChanges();
}

#undef FENNROW_FAULT_POINT

}  // namespace fennrow::test

#include "core/UPlatform.h"

namespace fennrow {

namespace platform_detail {
// The system's text for a native error code (strerror on POSIX).
std::string NativeErrorText(int native);
}  // namespace platform_detail

namespace {
// 100 ns ticks between 1601-01-01 and 1970-01-01.
constexpr int64_t kTicksTo1970 = 116444736000000000LL;
constexpr int64_t kTicksPerSecond = 10'000'000LL;
}  // namespace

std::string TOsResult::Describe() const {
  if (Ok()) return {};
  const std::string text = Operation + " failed: error " + std::to_string(Code);
  // Without a native code there is no system text (it would read "Success").
  if (NativeCode == 0) return text;
  return text + " (" + platform_detail::NativeErrorText(NativeCode) + ")";
}

std::string TItemLocation::Path() const {
  if (!Folder) return Name;
  const std::string& folder = Folder->Path();
  if (folder.empty() || folder.back() == platform::PathDelimiter) return folder + Name;
  return folder + platform::PathDelimiter + Name;
}

uint32_t IFileSystem::GetAttributes(const std::string& path) {
  TFindData data;
  if (!FindItem(path, data)) return attr::Invalid;
  return data.Attributes;
}

TOsResult IFileSystem::SetAttributes(const std::string& path, uint32_t attributes) {
  std::unique_ptr<IItemHandle> handle;
  TOsResult r = OpenItem(path, handle);
  if (!r) return r;
  return SetAttributes(*handle, attributes);
}

TOsResult IFileSystem::OpenListing(const std::string& folder, TListing kind, std::unique_ptr<IFolderEnum>& folderEnum,
                                   IEntryWork* work) {
  folderEnum.reset();
  std::shared_ptr<IFolderHandle> handle;
  TOsResult r = OpenFolderAt(TItemLocation::ByPath(folder), handle);
  if (!r) return r;
  return ListFolder(*handle, kind, folderEnum, work);
}

TOsResult IFileSystem::PatchFileContents(const std::string& path, uint64_t offset, std::string_view expected,
                                         std::string_view data, bool& matched) {
  matched = false;
  std::string contents;
  TOsResult r = ReadWholeFile(path, contents);
  if (!r) return r;
  if (offset > contents.size() || expected.size() > contents.size() - offset ||
      contents.compare(static_cast<size_t>(offset), expected.size(), expected) != 0) {
    return TOsResult::Success();
  }
  matched = true;
  if (expected == data) return TOsResult::Success();
  contents.replace(static_cast<size_t>(offset), expected.size(), data);
  return ReplaceFileContents(path, contents);
}

int64_t FileTimeToTicks(const TFileTime& t) {
  return kTicksTo1970 + t.Seconds * kTicksPerSecond + t.Nanoseconds / 100;
}

TFileTime TicksToFileTime(int64_t ticks) {
  int64_t rel = ticks - kTicksTo1970;
  int64_t seconds = rel / kTicksPerSecond;
  int64_t rem = rel % kTicksPerSecond;
  if (rem < 0) {
    rem += kTicksPerSecond;
    seconds -= 1;
  }
  return TFileTime{seconds, static_cast<uint32_t>(rem * 100)};
}

}  // namespace fennrow

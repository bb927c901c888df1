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
  return Operation + " failed: error " + std::to_string(Code) + " (" + platform_detail::NativeErrorText(NativeCode) + ")";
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

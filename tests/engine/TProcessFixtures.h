#pragma once
// Helpers of the engine tests: exact item snapshots (content, times to the nanosecond, mode,
// extended attributes, name), exact time setting, a captured debug log, profile presets.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/UAppContext.h"
#include "support/ULogCapture.h"
#include "support/UTestSupport.h"

namespace fennrow::test {

struct TNsTime {
  int64_t Seconds = 0;
  int64_t Nanoseconds = 0;
  friend bool operator==(const TNsTime&, const TNsTime&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const TNsTime& t) {
  return os << t.Seconds << "." << t.Nanoseconds;
}

// Everything about one item that a rollback must give back.
struct TItemSnapshot {
  bool Exists = false;
  std::string Content;  // files: the bytes; folders: the sorted entry names
  unsigned Mode = 0;
  TNsTime Accessed, Modified, Born;
  std::map<std::string, std::string> Xattrs;  // every readable attribute, system.ntfs_* included
  friend bool operator==(const TItemSnapshot&, const TItemSnapshot&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const TItemSnapshot& s) {
  os << "{exists=" << s.Exists << " mode=" << std::oct << s.Mode << std::dec << " atime=" << s.Accessed
     << " mtime=" << s.Modified << " btime=" << s.Born << " size=" << s.Content.size() << " xattrs=";
  for (const auto& [name, value] : s.Xattrs) os << name << "(" << value.size() << ") ";
  return os << "}";
}

inline std::map<std::string, std::string> ReadXattrs(const std::string& path) {
  std::map<std::string, std::string> result;
  char names[65536];
  ssize_t len = ::llistxattr(path.c_str(), names, sizeof names);
  for (ssize_t pos = 0; len > 0 && pos < len;) {
    std::string name(names + pos);
    pos += static_cast<ssize_t>(name.size()) + 1;
    // Times and the security label are not part of what the engine owns.
    if (name.rfind("system.ntfs_crtime", 0) == 0 || name.rfind("system.ntfs_times", 0) == 0 ||
        name.rfind("security.", 0) == 0) {
      continue;
    }
    char value[65536];
    ssize_t vlen = ::lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
    if (vlen >= 0) result[name] = std::string(value, static_cast<size_t>(vlen));
  }
  return result;
}

inline TItemSnapshot Snapshot(const std::string& path) {
  TItemSnapshot s;
  struct statx sx{};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return s;
  s.Exists = true;
  s.Mode = sx.stx_mode;
  s.Accessed = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
  s.Modified = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
  if (sx.stx_mask & STATX_BTIME) s.Born = {sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
  s.Xattrs = ReadXattrs(path);
  // ntfs-3g keeps the attribute field and the creation time in attributes it does not list.
  char ntfs[16];
  ssize_t n = ::lgetxattr(path.c_str(), "system.ntfs_attrib_be", ntfs, sizeof ntfs);
  if (n > 0) s.Xattrs["system.ntfs_attrib_be"] = std::string(ntfs, static_cast<size_t>(n));
  if (!(sx.stx_mask & STATX_BTIME)) {
    n = ::lgetxattr(path.c_str(), "system.ntfs_crtime_be", ntfs, sizeof ntfs);
    if (n > 0) s.Xattrs["system.ntfs_crtime_be"] = std::string(ntfs, static_cast<size_t>(n));
  }
  if (S_ISREG(sx.stx_mode)) {
    // O_NOATIME keeps the access time where the volume honours it (ntfs-3g does not).
    int fd = ::open(path.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC);
    if (fd >= 0) {
      char buffer[65536];
      ssize_t got;
      while ((got = ::read(fd, buffer, sizeof buffer)) > 0) s.Content.append(buffer, static_cast<size_t>(got));
      ::close(fd);
    }
  } else if (S_ISDIR(sx.stx_mode)) {
    // Listing a folder updates its access time (walking it does too): it is not compared.
    s.Accessed = {};
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const auto& name : names) s.Content += name + "\n";
  }
  return s;
}

inline void SetTimesNs(const std::string& path, TNsTime accessed, TNsTime modified) {
  timespec times[2] = {{static_cast<time_t>(accessed.Seconds), static_cast<long>(accessed.Nanoseconds)},
                       {static_cast<time_t>(modified.Seconds), static_cast<long>(modified.Nanoseconds)}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

inline void MakeReadOnly(const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0444), 0); }

inline void SetUserXattr(const std::string& path, const std::string& name, const std::string& value) {
  ASSERT_EQ(::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0), 0) << path << " " << name;
}

// A file with odd nanoseconds on both times, so that any loss of precision shows.
inline void MakeFile(const std::string& path, const std::string& content = "content") {
  WriteFile(path, content);
  SetTimesNs(path, {1500000000, 123456789}, {1400000000, 987654321});
}

// Passes every call to the real file system; tests override the calls they bend.
class TForwardingFileSystem : public IFileSystem {
public:
  TOsResult FindItemAt(const TItemLocation& at, TFindData& data) override { return m_Fs.FindItemAt(at, data); }
  TOsResult OpenFolderAt(const TItemLocation& at, std::shared_ptr<IFolderHandle>& folder) override {
    return m_Fs.OpenFolderAt(at, folder);
  }
  TOsResult OpenParentFolder(const std::string& path, std::shared_ptr<IFolderHandle>& folder,
                             std::string& name) override {
    return m_Fs.OpenParentFolder(path, folder, name);
  }
  TOsResult ListFolder(IFolderHandle& folder, TListing kind, std::unique_ptr<IFolderEnum>& folderEnum,
                       IEntryWork* work = nullptr) override {
    return m_Fs.ListFolder(folder, kind, folderEnum, work);
  }
  TOsResult OpenItemAt(const TItemLocation& at, std::unique_ptr<IItemHandle>& handle) override {
    return m_Fs.OpenItemAt(at, handle);
  }
  using IFileSystem::SetAttributes;
  TOsResult SetAttributes(IItemHandle& handle, uint32_t attributes, const TNativeState* known = nullptr) override {
    return m_Fs.SetAttributes(handle, attributes, known);
  }
  TOsResult RestoreNativeState(IItemHandle& handle, uint32_t attributes, const TNativeState& native) override {
    return m_Fs.RestoreNativeState(handle, attributes, native);
  }
  TOsResult SetTimes(IItemHandle& handle, const TFileTime* created, const TFileTime* accessed,
                     const TFileTime* modified) override {
    return m_Fs.SetTimes(handle, created, accessed, modified);
  }
  TOsResult SetCompression(IItemHandle& handle, uint16_t format) override { return m_Fs.SetCompression(handle, format); }
  TOsResult RenameAt(const TItemLocation& at, const std::string& newName) override {
    return m_Fs.RenameAt(at, newName);
  }
  bool SettleRenames() override { return m_Fs.SettleRenames(); }
  TOsResult VolumeFileSystemName(const std::string& path, std::string& name) override {
    return m_Fs.VolumeFileSystemName(path, name);
  }
  std::string LongPathName(const std::string& path) override { return m_Fs.LongPathName(path); }
  TOsResult ListStreams(const std::string& path, std::vector<std::string>& names) override {
    return m_Fs.ListStreams(path, names);
  }
  TOsResult ReadStream(const std::string& path, const std::string& name, std::string& data) override {
    return m_Fs.ReadStream(path, name, data);
  }
  TOsResult WriteStream(const std::string& path, const std::string& name, const std::string& data) override {
    return m_Fs.WriteStream(path, name, data);
  }
  TOsResult ListStreamsAt(const TItemLocation& at, std::vector<std::string>& names) override {
    return m_Fs.ListStreamsAt(at, names);
  }
  TOsResult ReadStreamAt(const TItemLocation& at, const std::string& name, std::string& data) override {
    return m_Fs.ReadStreamAt(at, name, data);
  }
  TOsResult WriteStreamAt(const TItemLocation& at, const std::string& name, const std::string& data) override {
    return m_Fs.WriteStreamAt(at, name, data);
  }
  TOsResult OpenRead(const std::string& path, std::unique_ptr<IReadFile>& file) override {
    return m_Fs.OpenRead(path, file);
  }
  TOsResult ReadWholeFile(const std::string& path, std::string& data) override { return m_Fs.ReadWholeFile(path, data); }
  TOsResult ReplaceFileContents(const std::string& path, const std::string& data) override {
    return m_Fs.ReplaceFileContents(path, data);
  }
  TOsResult PatchFileContents(const std::string& path, uint64_t offset, std::string_view expected,
                              std::string_view data, bool& matched) override {
    return m_Fs.PatchFileContents(path, offset, expected, data, matched);
  }
  TOsResult OpenPatch(const std::string& path, std::unique_ptr<IPatchFile>& file) override {
    return m_Fs.OpenPatch(path, file);
  }
  TOsResult OpenReadAt(const TItemLocation& at, std::unique_ptr<IReadFile>& file) override {
    return m_Fs.OpenReadAt(at, file);
  }
  TOsResult OpenPatchAt(const TItemLocation& at, std::unique_ptr<IPatchFile>& file) override {
    return m_Fs.OpenPatchAt(at, file);
  }
  TOsResult OpenReadItem(const std::shared_ptr<IItemHandle>& handle, std::unique_ptr<IReadFile>& file) override {
    return m_Fs.OpenReadItem(handle, file);
  }
  TOsResult ReadWholeFileAt(const TItemLocation& at, std::string& data) override {
    return m_Fs.ReadWholeFileAt(at, data);
  }
  TOsResult ReplaceFileContentsAt(const TItemLocation& at, const std::string& data) override {
    return m_Fs.ReplaceFileContentsAt(at, data);
  }
  TOsResult PatchFileContentsAt(const TItemLocation& at, uint64_t offset, std::string_view expected,
                                std::string_view data, bool& matched) override {
    return m_Fs.PatchFileContentsAt(at, offset, expected, data, matched);
  }
  TOsResult FlushPendingChanges() override { return m_Fs.FlushPendingChanges(); }
  TOsResult RecoverRewrite(const std::string& path, std::vector<TRecoveredRewrite>& found) override {
    return m_Fs.RecoverRewrite(path, found);
  }
  TOsResult RecoverRewriteAt(const TItemLocation& at, std::vector<TRecoveredRewrite>& found) override {
    return m_Fs.RecoverRewriteAt(at, found);
  }

protected:
  IFileSystem& m_Fs = SystemFileSystem();
};

// Changes only the modified time, to `value` (local time, whole seconds).
inline void RequestModified(TProcessProfile& profile, TDateTime value) {
  profile.DateTime.Enabled = true;
  profile.DateTime.Created.Date = profile.DateTime.Created.Time = false;
  profile.DateTime.Accessed.Date = profile.DateTime.Accessed.Time = false;
  profile.DateTime.Modified.Advanced = false;
  profile.DateTime.Modified.Date = profile.DateTime.Modified.Time = true;
  profile.DateTime.Modified.Value = value;
}

inline void RequestCreated(TProcessProfile& profile, TDateTime value) {
  profile.DateTime.Enabled = true;
  profile.DateTime.Modified.Date = profile.DateTime.Modified.Time = false;
  profile.DateTime.Accessed.Date = profile.DateTime.Accessed.Time = false;
  profile.DateTime.Created.Advanced = false;
  profile.DateTime.Created.Date = profile.DateTime.Created.Time = true;
  profile.DateTime.Created.Value = value;
}

// The unix seconds of a local date-time.
inline int64_t UnixOfLocal(TDateTime local) {
  TFileTime utc;
  EXPECT_TRUE(LocalToFileTime(local, utc));
  return utc.Seconds;
}

// A selection built the way the windows build it: one payload with verb 0.
inline void Select(TAppContext& context, const std::vector<std::string>& paths) {
  std::string payload = "0|0|0";
  for (const auto& p : paths) payload += "|" + p;
  context.ShellProcessItems(payload);
}

}  // namespace fennrow::test

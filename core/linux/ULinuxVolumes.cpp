#include "core/linux/ULinuxVolumes.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "core/linux/ULinuxSupport.h"

namespace fennrow::posix {

namespace {

constexpr unsigned long kNtfs3Magic = 0x7366746E;    // the kernel's ntfs3 driver
constexpr unsigned long kOldNtfsMagic = 0x5346544E;  // the old read-only ntfs driver

struct TVolumeInfo {
  TVolumeKey Key;
  std::optional<TNtfsKind> Ntfs;
  bool NoUserXattrs = false;
  bool HasName = false;
  std::string Name;
  TTimeRange Times;
  TTimeRange Stored{INT64_MAX, INT64_MIN};
};

class TVolumeTable {
 public:
  template <typename Fn>
  auto With(const TVolumeKey& key, Fn fn) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Generation.fetch_add(1, std::memory_order_release);  // a change may follow: copies start over
    return fn(Find(key));
  }

  struct TFlags {
    std::optional<TNtfsKind> Ntfs;
    bool NoUserXattrs = false;
    TTimeRange Times;
    TTimeRange Stored;
  };
  // What is known of one volume. Asked for every item, by several threads at once: each keeps
  // the answer it got last and takes the lock only when the table changed since.
  TFlags Read(const TVolumeKey& key) {
    thread_local TVolumeKey copiedKey;
    thread_local TFlags copy;
    thread_local uint64_t copied = 0;
    const uint64_t generation = m_Generation.load(std::memory_order_acquire);
    if (copied == generation && copiedKey == key) return copy;
    std::lock_guard<std::mutex> guard(m_Lock);
    const TVolumeInfo& info = Find(key);
    copy = TFlags{info.Ntfs, info.NoUserXattrs, info.Times, info.Stored};
    copiedKey = key;
    copied = m_Generation.load(std::memory_order_relaxed);
    return copy;
  }

 private:
  TVolumeInfo& Find(const TVolumeKey& key) {
    if (m_Last < m_Volumes.size() && m_Volumes[m_Last].Key == key) return m_Volumes[m_Last];
    for (size_t i = 0; i < m_Volumes.size(); ++i) {
      if (m_Volumes[i].Key == key) {
        m_Last = i;
        return m_Volumes[i];
      }
    }
    m_Volumes.push_back(TVolumeInfo{key, std::nullopt, false, false, {}, {}, {INT64_MAX, INT64_MIN}});
    m_Last = m_Volumes.size() - 1;
    return m_Volumes.back();
  }

  std::mutex m_Lock;
  std::atomic<uint64_t> m_Generation{1};
  std::vector<TVolumeInfo> m_Volumes;
  size_t m_Last = 0;
};

TVolumeTable& Volumes() {
  static TVolumeTable table;
  return table;
}

// The file-system type of the volume holding `path` (the link itself when it is one), provided
// the item is still on the volume `key` names.
// An empty name: `dirFd` is the item's own descriptor.
std::optional<unsigned long> FileSystemMagic(const TVolumeKey& key, int dirFd, const char* name) {
  TFd opened;
  if (*name != '\0') {
    opened = TFd(::openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!opened.Valid()) return std::nullopt;
  }
  const int fd = *name != '\0' ? opened.Get() : dirFd;
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | kStatxVolumeMask, &sx) != 0) return std::nullopt;
  if (!(VolumeKeyOf(sx) == key)) return std::nullopt;
  struct statfs sf {};
  if (::fstatfs(fd, &sf) != 0) return std::nullopt;
  return static_cast<unsigned long>(sf.f_type);
}

}  // namespace

TVolumeKey VolumeKeyOf(const struct statx& sx) {
  TVolumeKey key;
  key.Device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  if (sx.stx_mask & kStatxVolumeMask) key.MountId = sx.stx_mnt_id;
  return key;
}

TNtfsKind VolumeNtfsKind(const TVolumeKey& key, int dirFd, const char* name) {
  std::optional<TNtfsKind> known = Volumes().Read(key).Ntfs;
  if (known) return *known;
  std::optional<unsigned long> magic = FileSystemMagic(key, dirFd, name);
  if (!magic) return TNtfsKind::Maybe;  // ask again with the next item
  TNtfsKind kind = TNtfsKind::No;
  if (*magic == kNtfs3Magic)
    kind = TNtfsKind::Yes;
  else if (*magic == FUSE_SUPER_MAGIC || *magic == kOldNtfsMagic)
    kind = TNtfsKind::Maybe;
  return Volumes().With(key, [kind](TVolumeInfo& v) {
    if (!v.Ntfs) v.Ntfs = kind;
    return *v.Ntfs;
  });
}

void NoteNtfsFieldFound(const TVolumeKey& key) {
  Volumes().With(key, [](TVolumeInfo& v) {
    if (v.Ntfs != TNtfsKind::No) v.Ntfs = TNtfsKind::Yes;
  });
}

bool VolumeMayHaveUserXattrs(const TVolumeKey& key) {
  return !Volumes().Read(key).NoUserXattrs;
}

void NoteNoUserXattrs(const TVolumeKey& key) {
  Volumes().With(key, [](TVolumeInfo& v) { v.NoUserXattrs = true; });
}

TTimeRange VolumeTimeRange(const TVolumeKey& key) {
  return Volumes().Read(key).Times;
}

void NoteClampedTime(const TVolumeKey& key, int64_t requested, int64_t stored) {
  Volumes().With(key, [&](TVolumeInfo& v) {
    if (requested > stored && stored < v.Times.Highest) v.Times.Highest = stored;
    if (requested < stored && stored > v.Times.Lowest) v.Times.Lowest = stored;
  });
}

TTimeRange VolumeStoredTimes(const TVolumeKey& key) { return Volumes().Read(key).Stored; }

void NoteStoredTime(const TVolumeKey& key, int64_t stored) {
  const TTimeRange known = VolumeStoredTimes(key);
  if (stored >= known.Lowest && stored <= known.Highest) return;  // the table stays as it is
  Volumes().With(key, [stored](TVolumeInfo& v) {
    v.Stored.Lowest = std::min(v.Stored.Lowest, stored);
    v.Stored.Highest = std::max(v.Stored.Highest, stored);
  });
}

bool RememberedVolumeName(const TVolumeKey& key, std::string& name) {
  return Volumes().With(key, [&name](TVolumeInfo& v) {
    if (v.HasName) name = v.Name;
    return v.HasName;
  });
}

void RememberVolumeName(const TVolumeKey& key, const std::string& name) {
  Volumes().With(key, [&name](TVolumeInfo& v) {
    v.HasName = true;
    v.Name = name;
  });
}

}  // namespace fennrow::posix

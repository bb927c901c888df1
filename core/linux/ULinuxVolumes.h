#pragma once
// What is known about each mounted file system, remembered once per volume so that the work done
// for every item asks only what that volume can answer.

#include <sys/stat.h>

#include <cstdint>
#include <climits>
#include <string>

namespace fennrow::posix {

// One mounted file system: its device and, where the kernel gives it, the mount's id (from Linux
// 6.8 one that is never reused, so a volume mounted later on a recycled device number is new).
struct TVolumeKey {
  uint64_t Device = 0;
  uint64_t MountId = 0;
  friend bool operator==(const TVolumeKey&, const TVolumeKey&) = default;
};

// STATX_MNT_ID_UNIQUE; older kernels ignore it and fill the plain mount id.
inline constexpr unsigned kStatxMntIdUnique = 0x00004000U;
inline constexpr unsigned kStatxVolumeMask = STATX_MNT_ID | kStatxMntIdUnique;

// The key of the volume holding a statx result asked with kStatxVolumeMask.
[[nodiscard]] TVolumeKey VolumeKeyOf(const struct statx& sx);

// Whether items of a volume may carry the NTFS attribute field. Decided once per volume from
// its file-system type (`dirFd`/`name` name an item on it; a link is not followed): the kernel's
// NTFS driver Yes, FUSE and the old NTFS driver Maybe until an item shows the field, anything
// else No.
enum class TNtfsKind { No, Yes, Maybe };
[[nodiscard]] TNtfsKind VolumeNtfsKind(const TVolumeKey& key, int dirFd, const char* name);
void NoteNtfsFieldFound(const TVolumeKey& key);

// False once the volume has refused user extended attributes as unsupported.
[[nodiscard]] bool VolumeMayHaveUserXattrs(const TVolumeKey& key);
void NoteNoUserXattrs(const TVolumeKey& key);

// The times a volume was seen to store in place of others (it clamps what lies outside its range):
// a time outside [Lowest, Highest] is refused on that volume without being written.
struct TTimeRange {
  int64_t Lowest = INT64_MIN;
  int64_t Highest = INT64_MAX;  // seconds since 1970
};
[[nodiscard]] TTimeRange VolumeTimeRange(const TVolumeKey& key);
// A time `requested` was stored as `stored`: the range ends there.
void NoteClampedTime(const TVolumeKey& key, int64_t requested, int64_t stored);
// The times the volume was seen to store as given (an empty range, Lowest > Highest, at first).
[[nodiscard]] TTimeRange VolumeStoredTimes(const TVolumeKey& key);
void NoteStoredTime(const TVolumeKey& key, int64_t stored);

// The file-system name VolumeFileSystemName gave for the volume, when it was remembered.
[[nodiscard]] bool RememberedVolumeName(const TVolumeKey& key, std::string& name);
void RememberVolumeName(const TVolumeKey& key, const std::string& name);

}  // namespace fennrow::posix

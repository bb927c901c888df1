#include "core/linux/ULinuxXattr.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "core/linux/ULinuxSupport.h"

namespace fennrow::posix {

namespace {

// The size query and the read race with writers; retry a few times on ERANGE.
template <typename SizeFn, typename ReadFn>
bool ReadSized(std::string& out, SizeFn sizeFn, ReadFn readFn) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    ssize_t size = sizeFn();
    if (size < 0) return false;
    out.assign(static_cast<size_t>(size), '\0');
    if (size == 0) return true;
    ssize_t got = readFn(out.data(), out.size());
    if (got >= 0) {
      out.resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

void SplitNames(const std::string& list, std::vector<std::string>& names) {
  names.clear();
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find('\0', pos);
    if (end == std::string::npos) end = list.size();
    if (end > pos) names.push_back(list.substr(pos, end - pos));
    pos = end + 1;
  }
}

uint64_t BigEndian(const std::string& bytes) {
  uint64_t v = 0;
  for (unsigned char c : bytes) v = (v << 8) | c;
  return v;
}

std::string ToBigEndian(uint64_t v, size_t size) {
  std::string out(size, '\0');
  for (size_t i = size; i-- > 0;) {
    out[i] = static_cast<char>(v & 0xFF);
    v >>= 8;
  }
  return out;
}

// The *xattrat calls (Linux 6.13) reach an entry of a folder without a path through /proc.
// Their numbers are the same on every architecture.
constexpr long kSetXattrAt = 463;
constexpr long kGetXattrAt = 464;
constexpr long kRemoveXattrAt = 466;
constexpr long kListXattrAt = 465;

struct TXattrArgs {
  uint64_t Value;
  uint32_t Size;
  uint32_t Flags;
};

std::atomic<bool> g_NoXattrAt{false};

// -2: the kernel has no such call (the caller then goes through /proc).
long XattrAt(long call, int dirFd, const char* name, const char* xname, void* value, size_t size, int flags) {
  if (g_NoXattrAt.load(std::memory_order_relaxed)) return -2;
  TXattrArgs args{reinterpret_cast<uintptr_t>(value), static_cast<uint32_t>(size),
                  static_cast<uint32_t>(flags)};
  long r = call == kRemoveXattrAt
               ? ::syscall(call, dirFd, name, AT_SYMLINK_NOFOLLOW, xname)
               : ::syscall(call, dirFd, name, AT_SYMLINK_NOFOLLOW, xname, &args, sizeof args);
  if (r < 0 && errno == ENOSYS) {
    g_NoXattrAt.store(true, std::memory_order_relaxed);
    return -2;
  }
  return r;
}

}  // namespace

bool GetXattr(const TXattrItem& item, const std::string& name, std::string& value) {
  if (item.Fd >= 0 && item.Readable) {
    char small[256];
    const ssize_t got = ::fgetxattr(item.Fd, name.c_str(), small, sizeof small);
    if (got >= 0) {
      value.assign(small, static_cast<size_t>(got));
      return true;
    }
    return errno == ERANGE && GetXattrFd(item.Fd, name, value);
  }
  if (item.Fd >= 0) {
    // Through /proc/self/fd: that resolves to the descriptor's own inode and no further.
    const std::string p = FdPath(item.Fd);
    return ReadSized(
        value, [&] { return ::getxattr(p.c_str(), name.c_str(), nullptr, 0); },
        [&](char* buffer, size_t size) { return ::getxattr(p.c_str(), name.c_str(), buffer, size); });
  }
  if (item.DirFd == AT_FDCWD) return GetXattr(std::string(item.Name), name, value);
  char small[256];
  long got = XattrAt(kGetXattrAt, item.DirFd, item.Name, name.c_str(), small, sizeof small, 0);
  if (got >= 0) {
    value.assign(small, static_cast<size_t>(got));
    return true;
  }
  if (got == -1 && errno != ERANGE) return false;
  return GetXattr(FdPath(item.DirFd, item.Name), name, value);
}

bool SetXattr(const TXattrItem& item, const std::string& name, const std::string& value) {
  if (item.Fd >= 0 && item.Readable) return SetXattrFd(item.Fd, name, value);
  if (item.Fd >= 0)
    return ::setxattr(FdPath(item.Fd).c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
  if (item.DirFd == AT_FDCWD) return SetXattr(std::string(item.Name), name, value);
  long r = XattrAt(kSetXattrAt, item.DirFd, item.Name, name.c_str(), const_cast<char*>(value.data()),
                   value.size(), 0);
  if (r != -2) return r == 0;
  return SetXattr(FdPath(item.DirFd, item.Name), name, value);
}

bool RemoveXattr(const TXattrItem& item, const std::string& name) {
  if (item.Fd >= 0 && item.Readable) return ::fremovexattr(item.Fd, name.c_str()) == 0;
  if (item.Fd >= 0) return ::removexattr(FdPath(item.Fd).c_str(), name.c_str()) == 0;
  if (item.DirFd == AT_FDCWD) return RemoveXattr(std::string(item.Name), name);
  long r = XattrAt(kRemoveXattrAt, item.DirFd, item.Name, name.c_str(), nullptr, 0, 0);
  if (r != -2) return r == 0;
  return RemoveXattr(FdPath(item.DirFd, item.Name), name);
}

bool GetXattr(const std::string& path, const std::string& name, std::string& value) {
  const char* p = path.c_str();
  const char* n = name.c_str();
  // Most values read on every item (attribute fields) are a few bytes: one call instead of a size
  // query and a read.
  char small[256];
  ssize_t got = ::lgetxattr(p, n, small, sizeof small);
  if (got >= 0) {
    value.assign(small, static_cast<size_t>(got));
    return true;
  }
  if (errno != ERANGE) return false;
  return ReadSized(
      value, [&] { return ::lgetxattr(p, n, nullptr, 0); },
      [&](char* buffer, size_t size) { return ::lgetxattr(p, n, buffer, size); });
}

bool SetXattr(const std::string& path, const std::string& name, const std::string& value) {
  return ::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

bool RemoveXattr(const std::string& path, const std::string& name) {
  return ::lremovexattr(path.c_str(), name.c_str()) == 0;
}

bool ListXattrs(const std::string& path, std::vector<std::string>& names) {
  const char* p = path.c_str();
  std::string list;
  if (!ReadSized(
          list, [&] { return ::llistxattr(p, nullptr, 0); },
          [&](char* buffer, size_t size) { return ::llistxattr(p, buffer, size); })) {
    return false;
  }
  SplitNames(list, names);
  return true;
}

bool ListXattrs(int dirFd, const char* name, std::vector<std::string>& names) {
  if (!g_NoXattrAt.load(std::memory_order_relaxed)) {
    std::string list;
    bool missing = false;
    const bool read = ReadSized(
        list,
        [&] {
          const long r = ::syscall(kListXattrAt, dirFd, name, AT_SYMLINK_NOFOLLOW, nullptr, 0);
          missing = r < 0 && errno == ENOSYS;
          return r;
        },
        [&](char* buffer, size_t size) {
          return ::syscall(kListXattrAt, dirFd, name, AT_SYMLINK_NOFOLLOW, buffer, size);
        });
    if (!missing) {
      if (read) SplitNames(list, names);
      return read;
    }
    g_NoXattrAt.store(true, std::memory_order_relaxed);
  }
  return ListXattrs(FdPath(dirFd, name), names);
}

bool GetXattrFd(int fd, const std::string& name, std::string& value) {
  const char* n = name.c_str();
  return ReadSized(
      value, [&] { return ::fgetxattr(fd, n, nullptr, 0); },
      [&](char* buffer, size_t size) { return ::fgetxattr(fd, n, buffer, size); });
}

bool SetXattrFd(int fd, const std::string& name, const std::string& value) {
  return ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) == 0;
}

bool ListXattrsFd(int fd, std::vector<std::string>& names) {
  std::string list;
  if (!ReadSized(
          list, [&] { return ::flistxattr(fd, nullptr, 0); },
          [&](char* buffer, size_t size) { return ::flistxattr(fd, buffer, size); })) {
    return false;
  }
  SplitNames(list, names);
  return true;
}

bool ReadNtfsAttributes(const TXattrItem& item, uint32_t& attributes) {
  std::string value;
  if (!GetXattr(item, kNtfsAttribXattr, value)) return false;
  if (value.size() != 4) {
    errno = EINVAL;
    return false;
  }
  attributes = static_cast<uint32_t>(BigEndian(value));
  return true;
}

bool WriteNtfsAttributes(const TXattrItem& item, uint32_t attributes) {
  return SetXattr(item, kNtfsAttribXattr, ToBigEndian(attributes, 4));
}

bool ReadNtfsCreated(const TXattrItem& item, TFileTime& created) {
  std::string value;
  if (!GetXattr(item, kNtfsCrtimeXattr, value)) return false;
  if (value.size() != 8) {
    errno = EINVAL;
    return false;
  }
  created = TicksToFileTime(static_cast<int64_t>(BigEndian(value)));
  return true;
}

bool WriteNtfsTimes(const TXattrItem& item, const TFileTime* created, const TFileTime* accessed,
                    const TFileTime* modified) {
  constexpr size_t kField = 8, kWritten = 3 * kField;  // the changed time stays the volume's own
  std::string value;
  if (!GetXattr(item, kNtfsTimesXattr, value)) return false;
  if (value.size() < kWritten) {
    errno = EINVAL;
    return false;
  }
  value.resize(kWritten);
  const std::pair<const TFileTime*, size_t> fields[] = {{created, 0}, {modified, 1}, {accessed, 2}};
  for (const auto& [time, index] : fields) {
    if (!time) continue;
    const int64_t ticks = FileTimeToTicks(*time);
    if (ticks < 0) {
      errno = EINVAL;
      return false;
    }
    value.replace(index * kField, kField, ToBigEndian(static_cast<uint64_t>(ticks), kField));
  }
  return SetXattr(item, kNtfsTimesXattr, value);
}

bool ParseDosAttrib(const std::string& value, uint32_t& attributes) {
  if (value.size() < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return false;
  uint64_t v = 0;
  size_t i = 2;
  for (; i < value.size() && i < 2 + 8; ++i) {
    char c = value[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      break;
    v = (v << 4) | static_cast<uint64_t>(digit);
  }
  if (i == 2) return false;
  attributes = static_cast<uint32_t>(v);
  return true;
}

std::string FormatDosAttrib(uint32_t attributes) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%x", attributes);
  return buffer;
}

}  // namespace fennrow::posix

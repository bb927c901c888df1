#include "core/linux/ULinuxXattr.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>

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

}  // namespace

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

bool ReadNtfsAttributes(const std::string& path, uint32_t& attributes) {
  std::string value;
  if (!GetXattr(path, kNtfsAttribXattr, value)) return false;
  if (value.size() != 4) {
    errno = EINVAL;
    return false;
  }
  attributes = static_cast<uint32_t>(BigEndian(value));
  return true;
}

bool WriteNtfsAttributes(const std::string& path, uint32_t attributes) {
  return SetXattr(path, kNtfsAttribXattr, ToBigEndian(attributes, 4));
}

bool ReadNtfsCreated(const std::string& path, TFileTime& created) {
  std::string value;
  if (!GetXattr(path, kNtfsCrtimeXattr, value)) return false;
  if (value.size() != 8) {
    errno = EINVAL;
    return false;
  }
  created = TicksToFileTime(static_cast<int64_t>(BigEndian(value)));
  return true;
}

bool WriteNtfsCreated(const std::string& path, const TFileTime& created) {
  int64_t ticks = FileTimeToTicks(created);
  if (ticks < 0) {
    errno = EINVAL;
    return false;
  }
  return SetXattr(path, kNtfsCrtimeXattr, ToBigEndian(static_cast<uint64_t>(ticks), 8));
}

bool ParseDosAttrib(const std::string& value, uint32_t& attributes) {
  if (value.size() < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return false;
  uint64_t v = 0;
  size_t i = 2;
  for (; i < value.size() && i < 2 + 8; ++i) {
    char c = value[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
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

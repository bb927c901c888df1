#pragma once
// Extended attributes of an item itself (never of a link's target), and the NTFS volume's own
// attribute and creation-time fields that ntfs-3g and ntfs3 publish as xattrs.

#include <fcntl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/UPlatform.h"

namespace fennrow::posix {

inline constexpr const char* kNtfsAttribXattr = "system.ntfs_attrib_be";  // 4 bytes, big-endian
inline constexpr const char* kNtfsCrtimeXattr = "system.ntfs_crtime_be";  // 8 bytes, big-endian FILETIME
// Created, modified, accessed and changed FILETIMEs, 8 bytes each, big-endian.
inline constexpr const char* kNtfsTimesXattr = "system.ntfs_times_be";
inline constexpr const char* kDosAttribXattr = "user.DOSATTRIB";        // "0x20" style hex text

// An item whose extended attributes are read or written, without following a link: an entry of a
// folder (`DirFd`, `Name`; with AT_FDCWD `Name` is a path), or the item an open descriptor refers
// to (`Fd`, O_PATH ones included).
struct TXattrItem {
  int DirFd = AT_FDCWD;
  const char* Name = nullptr;
  int Fd = -1;
  bool Readable = false;  // Fd is no O_PATH descriptor: the f*xattr calls take it

  [[nodiscard]] static TXattrItem Entry(int dirFd, const char* name) { return {dirFd, name, -1, false}; }
  [[nodiscard]] static TXattrItem Opened(int fd, bool readable) { return {AT_FDCWD, nullptr, fd, readable}; }
};

// All return false with errno set on failure.
[[nodiscard]] bool GetXattr(const TXattrItem& item, const std::string& name, std::string& value);
[[nodiscard]] bool SetXattr(const TXattrItem& item, const std::string& name, const std::string& value);
[[nodiscard]] bool RemoveXattr(const TXattrItem& item, const std::string& name);

[[nodiscard]] bool GetXattr(const std::string& path, const std::string& name, std::string& value);
[[nodiscard]] bool SetXattr(const std::string& path, const std::string& name, const std::string& value);
[[nodiscard]] bool RemoveXattr(const std::string& path, const std::string& name);
[[nodiscard]] bool ListXattrs(const std::string& path, std::vector<std::string>& names);
// The entry `name` of the folder `dirFd`, never following a link.
[[nodiscard]] bool ListXattrs(int dirFd, const char* name, std::vector<std::string>& names);
[[nodiscard]] bool GetXattrFd(int fd, const std::string& name, std::string& value);
[[nodiscard]] bool SetXattrFd(int fd, const std::string& name, const std::string& value);
[[nodiscard]] bool ListXattrsFd(int fd, std::vector<std::string>& names);

// The NTFS attribute field; false when the volume keeps none (not NTFS).
[[nodiscard]] bool ReadNtfsAttributes(const TXattrItem& item, uint32_t& attributes);
[[nodiscard]] bool WriteNtfsAttributes(const TXattrItem& item, uint32_t attributes);
[[nodiscard]] bool ReadNtfsCreated(const TXattrItem& item, TFileTime& created);
// The created, accessed and modified times in one write, each where given (the others kept).
[[nodiscard]] bool WriteNtfsTimes(const TXattrItem& item, const TFileTime* created, const TFileTime* accessed,
                                  const TFileTime* modified);

// The attribute value of a user.DOSATTRIB text ("0x22"), or of the hex text that begins a longer
// binary form; false when the value is not of that form.
[[nodiscard]] bool ParseDosAttrib(const std::string& value, uint32_t& attributes);
[[nodiscard]] std::string FormatDosAttrib(uint32_t attributes);

}  // namespace fennrow::posix

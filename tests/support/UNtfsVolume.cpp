/*
 * Finds or mounts the NTFS volume for the tests and hands out scratch folders on it.
 * NtfsVolumePath settles once per process whether the volume is usable; TNtfsDir asks it on
 * construction, creates a randomly named folder and removes it on destruction. Without a volume
 * the path stays empty and m_WhyNot holds the reason.
 */
#include "support/UNtfsVolume.h"

#include <sys/statfs.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

namespace fennrow::test {

namespace {

// Both signs are needed: other file systems run through FUSE too, so the NTFS attribute must also
// answer with four bytes.
bool LooksLikeNtfs(const std::string& path) {
  struct statfs sf{};
  if (::statfs(path.c_str(), &sf) != 0) return false;
  constexpr unsigned long kFuseMagic = 0x65735546;
  if (static_cast<unsigned long>(sf.f_type) != kFuseMagic) return false;
  unsigned char value[4];
  return ::lgetxattr(path.c_str(), "system.ntfs_attrib_be", value, sizeof value) == 4;
}

std::string ReadStatus(const std::string& mount) {
  std::ifstream in(mount + ".status");
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

std::string NtfsVolumePath(std::string* whyNot) {
  static std::once_flag once;
  static std::string path;
  static std::string reason;
  std::call_once(once, [] {
    const std::string mount = FENNROW_NTFS_MOUNT;
    if (!LooksLikeNtfs(mount)) {
      // Run on its own, not under CTest's fixture: mount it now (the script serialises mounts).
      const std::string command =
          std::string("bash '") + FENNROW_NTFS_SCRIPT + "' ensure '" + mount + "' >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0) reason = "scripts/ntfs-volume.sh failed";
    }
    // The second look at the mount decides, not the script's exit status, which only supplies a
    // reason.
    if (LooksLikeNtfs(mount)) {
      path = mount;
      return;
    }
    std::string status = ReadStatus(mount);
    // The status file's text wins, then the script failure, then the general message.
    reason = !status.empty() ? status : !reason.empty() ? reason : "the volume is not mounted on " + mount;
  });
  if (whyNot) *whyNot = reason;
  return path;
}

TNtfsDir::TNtfsDir() {
  std::string root = NtfsVolumePath(&m_WhyNot);
  if (root.empty()) return;
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::path(root) / (std::string("t").append(std::to_string(rd())));
    std::error_code ec;
    // True only for a newly made folder, so the destructor never deletes one that already existed.
    if (std::filesystem::create_directory(candidate, ec)) {
      m_Path = candidate;
      return;
    }
  }
  m_WhyNot = "cannot create a folder on " + root;
}

TNtfsDir::~TNtfsDir() {
  if (m_Path.empty()) return;
  // Read-only files on NTFS cannot be removed: clear the attribute field first.
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(m_Path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    unsigned char plain[4] = {0, 0, 0, 0x80};
    // Links are skipped, so only entries inside the folder are changed.
    if (!it->is_symlink()) ::lsetxattr(it->path().c_str(), "system.ntfs_attrib_be", plain, sizeof plain, 0);
  }
  std::filesystem::remove_all(m_Path, ec);
}

}  // namespace fennrow::test

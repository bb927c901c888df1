#include "support/UTestVolume.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>

namespace fennrow::test {

namespace {

// A mount point of its own: an unmounted folder would report the build tree's file system,
// which may itself be one of the kinds.
bool IsMountPoint(const std::string& path) {
  struct stat self{}, parent{};
  if (::stat(path.c_str(), &self) != 0) return false;
  if (::stat((std::filesystem::path(path) / "..").c_str(), &parent) != 0) return false;
  return self.st_dev != parent.st_dev;
}

bool LooksLike(const std::string& kind, const std::string& path) {
  struct statfs sf{};
  if (!IsMountPoint(path) || ::statfs(path.c_str(), &sf) != 0) return false;
  const auto magic = static_cast<unsigned long>(sf.f_type);
  if (kind == "ntfs") {
    constexpr unsigned long kFuseMagic = 0x65735546;
    if (magic != kFuseMagic) return false;
    unsigned char value[4];
    return ::lgetxattr(path.c_str(), "system.ntfs_attrib_be", value, sizeof value) == 4;
  }
  if (kind == "btrfs") return magic == 0x9123683E;
  if (kind == "xfs") return magic == 0x58465342;
  if (kind == "tmpfs") return magic == 0x01021994;
  return false;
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

struct TVolumeState {
  std::string Path;
  std::string WhyNot;
};

TVolumeState FindVolume(const std::string& kind) {
  TVolumeState state;
  const std::string mount = std::string(FENNROW_TEST_VOLUMES) + "/" + kind;
  if (!LooksLike(kind, mount)) {
    // Run on its own, not under CTest's fixture: mount it now (the script serialises mounts).
    const std::string command = std::string("bash '") + FENNROW_TEST_VOLUME_SCRIPT + "' " + kind + " ensure '" +
                                mount + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) state.WhyNot = "scripts/test-volume.sh failed";
  }
  if (LooksLike(kind, mount)) {
    // Streams and attribute marks live in user.* xattrs, which tmpfs keeps only since Linux 6.6.
    if (::lsetxattr(mount.c_str(), "user.fennrow-probe", "1", 1, 0) != 0) {
      state.WhyNot = kind + " on this kernel keeps no user.* extended attributes";
      return state;
    }
    ::lremovexattr(mount.c_str(), "user.fennrow-probe");
    state.Path = mount;
    state.WhyNot.clear();
    return state;
  }
  const std::string status = ReadStatus(mount);
  if (!status.empty()) state.WhyNot = status;
  else if (state.WhyNot.empty()) state.WhyNot = "no " + kind + " volume is mounted on " + mount;
  return state;
}

}  // namespace

std::string TestVolumePath(const std::string& kind, std::string* whyNot) {
  static std::mutex mutex;
  static std::map<std::string, TVolumeState> known;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = known.find(kind);
  if (it == known.end()) it = known.emplace(kind, FindVolume(kind)).first;
  if (whyNot) *whyNot = it->second.WhyNot;
  return it->second.Path;
}

TVolumeDir::TVolumeDir(const std::string& kind) {
  std::string root = TestVolumePath(kind, &m_WhyNot);
  if (root.empty()) return;
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::path(root) / (std::string("t").append(std::to_string(rd())));
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) {
      m_Path = candidate;
      return;
    }
  }
  m_WhyNot = "cannot create a folder on " + root;
}

TVolumeDir::~TVolumeDir() {
  if (m_Path.empty()) return;
  // Read-only files on NTFS cannot be removed: clear the attribute field first (elsewhere the
  // call fails harmlessly).
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(m_Path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    unsigned char plain[4] = {0, 0, 0, 0x80};
    if (!it->is_symlink()) ::lsetxattr(it->path().c_str(), "system.ntfs_attrib_be", plain, sizeof plain, 0);
  }
  std::filesystem::remove_all(m_Path, ec);
}

}  // namespace fennrow::test

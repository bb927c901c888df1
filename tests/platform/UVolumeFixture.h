#pragma once
// Runs a test once on each volume: the machine's disk (the build tree's file system, ext4 here)
// and the NTFS, btrfs, xfs and tmpfs test volumes.

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "support/UTestSupport.h"
#include "support/UTestVolume.h"

namespace fennrow::test {

class TOnEachVolume : public ::testing::TestWithParam<std::string> {
protected:
  void SetUp() override {
    if (Volume() == "disk") {
      m_Disk = std::make_unique<TTempDir>();
      m_Root = m_Disk->Str();
    } else {
      m_Volume = std::make_unique<TVolumeDir>(Volume());
      if (!m_Volume->Ok()) GTEST_SKIP() << "no " << Volume() << " test volume: " << m_Volume->WhyNot();
      m_Root = m_Volume->Str();
    }
  }
  // "disk", "ntfs", "btrfs", "xfs" or "tmpfs".
  [[nodiscard]] const std::string& Volume() const { return GetParam(); }
  [[nodiscard]] bool OnNtfs() const { return Volume() == "ntfs"; }
  [[nodiscard]] const std::string& Root() const { return m_Root; }
  [[nodiscard]] std::string Child(const std::string& name) const { return m_Root + "/" + name; }

private:
  std::unique_ptr<TTempDir> m_Disk;
  std::unique_ptr<TVolumeDir> m_Volume;
  std::string m_Root;
};

inline const auto kEachVolume = ::testing::Values(std::string("disk"), std::string("ntfs"), std::string("btrfs"),
                                                  std::string("xfs"), std::string("tmpfs"));

// The volumes with POSIX owners, permission bits and user.* xattrs of their own (ntfs-3g maps
// them onto NTFS fields).
inline const auto kEachLinuxVolume =
    ::testing::Values(std::string("disk"), std::string("btrfs"), std::string("xfs"), std::string("tmpfs"));

// Names the instances after their volume: Volumes/TRename.NeverReplacesAnExistingItem/btrfs.
inline std::string VolumeName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

// Runs `body` in a child process that has given up root (as nobody), and returns its exit code.
template <typename Body>
int AsUnprivilegedChild(Body body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(100);
    _exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

}  // namespace fennrow::test

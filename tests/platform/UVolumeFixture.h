#pragma once
// Runs a test once on the machine's disk (the build tree's file system) and once on the NTFS
// test volume.

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "support/UNtfsVolume.h"
#include "support/UTestSupport.h"

namespace fennrow::test {

class TOnEachVolume : public ::testing::TestWithParam<std::string> {
protected:
  void SetUp() override {
    if (OnNtfs()) {
      m_Ntfs = std::make_unique<TNtfsDir>();
      if (!m_Ntfs->Ok()) GTEST_SKIP() << "no NTFS test volume: " << m_Ntfs->WhyNot();
      m_Root = m_Ntfs->Str();
    } else {
      m_Disk = std::make_unique<TTempDir>();
      m_Root = m_Disk->Str();
    }
  }
  [[nodiscard]] bool OnNtfs() const { return GetParam() == "ntfs"; }
  [[nodiscard]] const std::string& Root() const { return m_Root; }
  [[nodiscard]] std::string Child(const std::string& name) const { return m_Root + "/" + name; }

private:
  std::unique_ptr<TTempDir> m_Disk;
  std::unique_ptr<TNtfsDir> m_Ntfs;
  std::string m_Root;
};

inline const auto kEachVolume = ::testing::Values(std::string("disk"), std::string("ntfs"));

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

#pragma once
// Runs a test once on the machine's disk (the build tree's file system) and once on the NTFS
// test volume.

#include <gtest/gtest.h>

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

}  // namespace fennrow::test

#pragma once
// The test volumes: small NTFS (mkntfs + ntfs-3g), btrfs and xfs images on loop devices and a
// tmpfs, each mounted by scripts/test-volume.sh (CTest fixtures). Tests that need one skip, with
// the reason, when it cannot be had.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fennrow::test {

// "ntfs", "btrfs", "xfs" or "tmpfs". The volume's mount path, mounting it first when the test
// program runs on its own; empty with `whyNot` filled when there is no such volume (not root,
// tools missing, mount failed).
[[nodiscard]] std::string TestVolumePath(const std::string& kind, std::string* whyNot = nullptr);

// A fresh folder on a test volume, removed with its contents on destruction. Check Ok() (or use
// FENNROW_REQUIRE_VOLUME) before use.
class TVolumeDir {
public:
  explicit TVolumeDir(const std::string& kind);
  ~TVolumeDir();
  TVolumeDir(const TVolumeDir&) = delete;
  TVolumeDir& operator=(const TVolumeDir&) = delete;

  [[nodiscard]] bool Ok() const { return !m_Path.empty(); }
  [[nodiscard]] const std::string& WhyNot() const { return m_WhyNot; }
  [[nodiscard]] const std::filesystem::path& Path() const { return m_Path; }
  [[nodiscard]] std::string Str() const { return m_Path.string(); }
  [[nodiscard]] std::string Child(const std::string& name) const { return (m_Path / name).string(); }

private:
  std::filesystem::path m_Path;
  std::string m_WhyNot;
};

}  // namespace fennrow::test

// Declares `dir`, a fresh TVolumeDir on the `kind` volume, or skips the test with the reason.
#define FENNROW_REQUIRE_VOLUME(dir, kind)                              \
  ::fennrow::test::TVolumeDir dir(kind);                               \
  if (!dir.Ok()) GTEST_SKIP() << "no " << (kind) << " test volume: " << dir.WhyNot()

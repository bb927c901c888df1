#pragma once
// The NTFS test volume: a small mkntfs image mounted through ntfs-3g (scripts/ntfs-volume.sh,
// a CTest fixture). Tests that need it skip, with the reason, when it cannot be had.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fennrow::test {

// The volume's mount path, mounting it first when the test program runs on its own; empty with
// `whyNot` filled when there is no volume (not root, no /dev/fuse, mount failed).
[[nodiscard]] std::string NtfsVolumePath(std::string* whyNot = nullptr);

// A fresh folder on the NTFS volume, removed with its contents on destruction. Check Ok() (or
// use FENNROW_REQUIRE_NTFS) before use.
class TNtfsDir {
public:
  TNtfsDir();
  ~TNtfsDir();
  TNtfsDir(const TNtfsDir&) = delete;
  TNtfsDir& operator=(const TNtfsDir&) = delete;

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

// Declares `dir`, a fresh TNtfsDir, or skips the test with the reason.
#define FENNROW_REQUIRE_NTFS(dir)                                     \
  ::fennrow::test::TNtfsDir dir;                                      \
  if (!dir.Ok()) GTEST_SKIP() << "no NTFS test volume: " << dir.WhyNot()

#pragma once
// The NTFS test volume (see UTestVolume.h).

#include "support/UTestVolume.h"

namespace fennrow::test {

[[nodiscard]] inline std::string NtfsVolumePath(std::string* whyNot = nullptr) {
  return TestVolumePath("ntfs", whyNot);
}

class TNtfsDir : public TVolumeDir {
public:
  TNtfsDir() : TVolumeDir("ntfs") {}
};

}  // namespace fennrow::test

// Declares `dir`, a fresh TNtfsDir, or skips the test with the reason.
#define FENNROW_REQUIRE_NTFS(dir)                                     \
  ::fennrow::test::TNtfsDir dir;                                      \
  if (!dir.Ok()) GTEST_SKIP() << "no NTFS test volume: " << dir.WhyNot()

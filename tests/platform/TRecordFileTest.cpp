// The record file: what is appended is in the file, byte for byte, while the background thread
// faults pages in ahead and sends the filled ones to the disk, and after Close cuts it to length.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/UPlatform.h"
#include "support/UTestSupport.h"

namespace fennrow::platform {
namespace {

TEST(TRecordFile, KeepsEveryByteAppendedAcrossManySteps) {
  test::TTempDir dir;
  const std::string path = dir.Child("records");
  std::unique_ptr<IRecordFile> file;
  ASSERT_TRUE(CreateRecordFile(path, 5, file));
  // Records of every size up to a few kilobytes, over several mebibytes: each step of allocation,
  // many hand-overs to the background thread, and flushes while it goes.
  std::mt19937 random(7);
  std::string written;
  while (written.size() < (6u << 20)) {
    std::string record(random() % (random() % 8 == 0 ? 5000 : 120) + 1, '\0');
    for (char& c : record) c = static_cast<char>(random());
    ASSERT_TRUE(file->Append(record));
    written += record;
    // Every byte appended is in the file at once, as a killed run would leave it.
    if (random() % 20000 == 0) {
      const std::string now = test::ReadFile(path);
      ASSERT_GE(now.size(), written.size());
      ASSERT_EQ(now.compare(0, written.size(), written), 0);
    }
  }
  EXPECT_EQ(file->Size(), written.size());
  ASSERT_TRUE(file->Close());
  EXPECT_EQ(test::ReadFile(path), written);
}

}  // namespace
}  // namespace fennrow::platform

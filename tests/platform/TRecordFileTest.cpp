// The record file: what is appended is in the file, byte for byte, while the background thread
// faults pages in ahead and lets the filled ones go, and after Close cuts it to length.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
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

// A volume that fills up fails an Append, never a write through the mapping later (which would
// kill the process with SIGBUS), and keeps what was appended before it.
TEST(TRecordFile, AFullVolumeFailsAnAppendAndKeepsWhatCameBefore) {
  test::TTempDir dir;
  const std::string mount = dir.Child("small");
  ASSERT_TRUE(CreateDirectories(mount, false));
  if (::mount("fennrow-test", mount.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mount};
  const std::string path = mount + "/records";
  std::unique_ptr<IRecordFile> file;
  ASSERT_TRUE(CreateRecordFile(path, 0, file));
  const std::string record(100, 'r');
  std::string written;
  TOsResult appended = TOsResult::Success();
  while (written.size() < (2u << 20) && (appended = file->Append(record))) written += record;
  ASSERT_FALSE(appended) << "appended " << written.size() << " bytes to a volume of one mebibyte";
  EXPECT_EQ(appended.Code, oserr::DiskFull) << appended.Describe();
  ASSERT_TRUE(file->Close());
  EXPECT_EQ(test::ReadFile(path), written);
}

}  // namespace
}  // namespace fennrow::platform

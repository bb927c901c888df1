// The execute bit of the file-manager scripts: set on the file itself, never through a link.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/UPlatform.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(TSetExecutable, SetsTheBitWhereTheFileIsReadableAndNeverFollowsALink) {
  test::TTempDir dir;
  const std::string script = dir.Child("script"), victim = dir.Child("victim"), link = dir.Child("link");
  test::WriteFile(script, "#!/bin/sh\n");
  test::WriteFile(victim, "data");
  ASSERT_EQ(::chmod(script.c_str(), 0640), 0);
  ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);

  ASSERT_TRUE(platform::SetExecutable(script, true));
  EXPECT_EQ(ModeOf(script), 0750u);
  ASSERT_TRUE(platform::SetExecutable(script, false));
  EXPECT_EQ(ModeOf(script), 0640u);

  EXPECT_FALSE(platform::SetExecutable(link, true));
  EXPECT_EQ(ModeOf(victim), 0644u);
}

}  // namespace
}  // namespace fennrow

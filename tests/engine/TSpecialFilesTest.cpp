// Runs over trees with special files: FIFOs, sockets and device nodes, and the tiny System files
// that ntfs-3g shows to Linux as FIFOs and sockets.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "app/UAppContext.h"
#include "engine/TProcessFixtures.h"
#include "engine/UProcess.h"
#include "support/UNtfsVolume.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

using test::TTempDir;

// FIFOs (one named like a photo), a socket and a device node among the files of a tree.
TEST(TSpecialFiles, NeverOpensThemAndChangesTheirTimesAndAttributes) {
  TTempDir dir;
  const std::string root = dir.Child("tree");
  std::filesystem::create_directory(root);
  test::MakeFile(root + "/plain.txt");
  ASSERT_EQ(::mkfifo((root + "/photo.jpg").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((root + "/pipe").c_str(), 0644), 0);
  const std::string socketPath = root + "/socket";
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(sock);
  const bool device = ::mknod((root + "/null").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
  for (bool simulate : {true, false}) {
    SCOPED_TRACE(simulate ? "simulation" : "real run");
    TAppContext context;
    context.Profile.SubDir = true;
    context.Profile.Simulation = simulate;
    context.Profile.ReadOnly = AttrSet;
    const TDateTime requested = EncodeDateTime(2020, 1, 1, 12, 0, 0);
    test::RequestModified(context.Profile, requested);
    context.Profile.DateTime.Photo.Date = context.Profile.DateTime.Photo.Time = true;
    context.Profile.DateTime.Photo.Value = requested;
    test::Select(context, {root});
    ProcessSelection(&context);
    EXPECT_EQ(context.Result.FilesFailed, 0);
    EXPECT_EQ(context.Result.FilesSucceeded, 4 + (device ? 1 : 0));
    if (simulate) continue;
    for (const char* name : {"photo.jpg", "pipe", "socket", "null"}) {
      if (std::string(name) == "null" && !device) continue;
      struct stat st {};
      ASSERT_EQ(::lstat((root + "/" + name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mtim.tv_sec, test::UnixOfLocal(requested)) << name;
      EXPECT_EQ(st.st_mode & 0222, 0u) << name << " is read-only now";
    }
  }
}

// On NTFS a System file of no or one byte is a file, whatever Linux is shown: the attribute can
// be set and cleared again, and setting it says what Linux will see.
TEST(TSpecialFiles, KeepsATinyNtfsSystemFileWithinReach) {
  FENNROW_REQUIRE_NTFS(dir);
  test::TLogCapture log;
  const std::string empty = dir.Child("empty.txt"), one = dir.Child("one.txt");
  test::WriteFile(empty, "");
  test::WriteFile(one, "x");
  for (int system : {AttrSet, AttrClear}) {
    SCOPED_TRACE(system == AttrSet ? "set" : "clear");
    TAppContext context;
    context.Profile.System = system;
    test::Select(context, {empty, one});
    ProcessSelection(&context);
    EXPECT_EQ(context.Result.FilesSucceeded, 2);
    EXPECT_EQ(context.Result.FilesFailed, 0);
  }
  EXPECT_EQ(log.Count("makes this file of "), 2u);
}

}  // namespace
}  // namespace fennrow

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "core/UPlatform.h"
#include "support/UTestSupport.h"

namespace fennrow::platform {
namespace {

using test::TTempDir;

mode_t ModeOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sets or clears environment variables for one test.
class TEnvGuard {
public:
  void Set(const char* name, const char* value) {
    Remember(name);
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~TEnvGuard() {
    for (auto& [name, value] : m_Old) {
      if (value.first) ::setenv(name.c_str(), value.second.c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

private:
  void Remember(const char* name) {
    for (auto& entry : m_Old) if (entry.first == name) return;
    const char* old = std::getenv(name);
    m_Old.push_back({name, {old != nullptr, old ? old : ""}});
  }
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> m_Old;
};

TEST(TProcessInfo, ReportsThisProcess) {
  EXPECT_TRUE(SystemSupported());
  EXPECT_EQ(ProcessId(), static_cast<int>(::getpid()));
  EXPECT_NE(ExecutablePath().find("fennrow_tests_platform"), std::string::npos) << ExecutablePath();
  uint64_t first = TickCountMs();
  EXPECT_GE(TickCountMs(), first);
  TFileTime now = NowUtc();
  EXPECT_NEAR(static_cast<double>(now.Seconds), static_cast<double>(::time(nullptr)), 2.0);
  EXPECT_LT(now.Nanoseconds, 1'000'000'000u);
  unsigned char a[32] = {}, b[32] = {};
  ASSERT_TRUE(RandomBytes(a, sizeof a));
  ASSERT_TRUE(RandomBytes(b, sizeof b));
  EXPECT_NE(std::string(a, a + 32), std::string(b, b + 32));
}

TEST(TFolders, FollowTheXdgVariablesAndNeverFallBackToTmp) {
  TTempDir dir;
  TEnvGuard env;
  env.Set("HOME", dir.Str().c_str());
  env.Set("TEMP", nullptr);
  env.Set("XDG_CACHE_HOME", nullptr);
  env.Set("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(TempFolder(), dir.Str() + "/.cache");
  EXPECT_EQ(ConfigFolder(), dir.Str() + "/.config");
  EXPECT_EQ(DesktopFolder(), dir.Str() + "/Desktop");

  env.Set("XDG_CACHE_HOME", "relative/ignored");
  EXPECT_EQ(TempFolder(), dir.Str() + "/.cache");
  env.Set("XDG_CACHE_HOME", "/var/cache/me");
  EXPECT_EQ(TempFolder(), "/var/cache/me");
  env.Set("TEMP", "/somewhere/temp");
  EXPECT_EQ(TempFolder(), "/somewhere/temp");

  env.Set("XDG_CONFIG_HOME", dir.Child("cfg").c_str());
  ASSERT_TRUE(CreateDirectories(dir.Child("cfg"), true));
  test::WriteFile(dir.Child("cfg/user-dirs.dirs"),
                  "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                  "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  EXPECT_EQ(DesktopFolder(), dir.Str() + "/Schreibtisch");
  test::WriteFile(dir.Child("cfg/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"/data/desk/\"\n");
  EXPECT_EQ(DesktopFolder(), "/data/desk");
}

TEST(TCreateDirectories, CreatesMissingParentsOwnerOnlyWhenAsked) {
  TTempDir dir;
  ASSERT_TRUE(CreateDirectories(dir.Child("a/b/c"), true));
  EXPECT_EQ(ModeOf(dir.Child("a/b/c")), 0700u);
  EXPECT_EQ(ModeOf(dir.Child("a")), 0700u);
  EXPECT_TRUE(CreateDirectories(dir.Child("a/b/c/"), true)) << "an existing folder is fine";
  test::WriteFile(dir.Child("file"), "x");
  EXPECT_FALSE(CreateDirectories(dir.Child("file"), true));
  EXPECT_FALSE(CreateDirectories(dir.Child("file/sub"), true));
}

TEST(TAppendFile, AppendsOwnerOnlyAndRefusesLinksAndForeignFiles) {
  TTempDir dir;
  const std::string path = dir.Child("log.txt");
  {
    std::unique_ptr<IAppendFile> file;
    ASSERT_TRUE(OpenAppendFile(path, file));
    ASSERT_TRUE(file->Write("one\n"));
    ASSERT_TRUE(file->Flush());
  }
  {
    std::unique_ptr<IAppendFile> file;
    ASSERT_TRUE(OpenAppendFile(path, file));
    ASSERT_TRUE(file->Write("two\n"));
  }
  EXPECT_EQ(test::ReadFile(path), "one\ntwo\n");
  EXPECT_EQ(ModeOf(path), 0600u);

  test::WriteFile(dir.Child("target"), "keep");
  ASSERT_EQ(::symlink("target", dir.Child("link").c_str()), 0);
  std::unique_ptr<IAppendFile> file;
  EXPECT_FALSE(OpenAppendFile(dir.Child("link"), file));
  EXPECT_EQ(test::ReadFile(dir.Child("target")), "keep");
  // A planted hard link would let the log grow inside some other file of the user.
  ASSERT_EQ(::link(dir.Child("target").c_str(), dir.Child("hardlink").c_str()), 0);
  EXPECT_EQ(OpenAppendFile(dir.Child("hardlink"), file).Code, oserr::AccessDenied);
  EXPECT_EQ(test::ReadFile(dir.Child("target")), "keep");

  ASSERT_EQ(::chown(path.c_str(), 12345, 12345), 0);
  EXPECT_EQ(OpenAppendFile(path, file).Code, oserr::AccessDenied);
}

TEST(TWriteFileAtomic, ReplacesTheWholeFileAndLeavesNoTemporaryFile) {
  TTempDir dir;
  const std::string path = dir.Child("registry.reg");
  ASSERT_TRUE(WriteFileAtomic(path, "first"));
  EXPECT_EQ(ModeOf(path), 0600u);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(WriteFileAtomic(path, std::string("sec\0ond", 7)));
  std::string data;
  ASSERT_TRUE(ReadTextFile(path, data));
  EXPECT_EQ(data, std::string("sec\0ond", 7));
  EXPECT_EQ(ModeOf(path), 0640u) << "a replaced file keeps its permissions";
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(ReadTextFile(dir.Child("missing"), data).Code, oserr::FileNotFound);
  EXPECT_FALSE(WriteFileAtomic(dir.Child("missing/x"), "x"));
}

TEST(TAtomicFile, TakesTheNameOnlyWhenCommittedAndLeavesNothingBehindOtherwise) {
  TTempDir dir;
  const std::string path = dir.Child("report.txt");
  auto entries = [&] {
    int n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.Path())) ++n;
    return n;
  };
  test::WriteFile(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  {
    std::unique_ptr<IAtomicFile> file;
    ASSERT_TRUE(CreateAtomicFile(path, file));
    ASSERT_TRUE(file->Write("dropped"));
  }
  EXPECT_EQ(test::ReadFile(path), "old");
  EXPECT_EQ(entries(), 1);

  std::unique_ptr<IAtomicFile> file;
  ASSERT_TRUE(CreateAtomicFile(path, file));
  ASSERT_TRUE(file->Write("new "));
  ASSERT_TRUE(file->Write(std::string("in\0pieces", 9)));
  EXPECT_EQ(test::ReadFile(path), "old");
  ASSERT_TRUE(file->Commit());
  EXPECT_EQ(test::ReadFile(path), std::string("new in\0pieces", 13));
  EXPECT_EQ(ModeOf(path), 0644u) << "a replaced file keeps its permissions";
  EXPECT_EQ(entries(), 1);
  EXPECT_FALSE(file->Write("late"));

  ASSERT_TRUE(CreateAtomicFile(dir.Child("fresh.txt"), file));
  ASSERT_TRUE(file->Commit());
  EXPECT_EQ(ModeOf(dir.Child("fresh.txt")), 0600u);
  EXPECT_FALSE(CreateAtomicFile(dir.Child("missing/x"), file));
}

TEST(TAtomicFile, AWriteThatDoesNotFitRemovesTheTemporaryFile) {
  TTempDir dir;
  const std::string small = dir.Child("small");
  std::filesystem::create_directory(small);
  if (::geteuid() != 0 || ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs";
  }
  std::unique_ptr<IAtomicFile> file;
  ASSERT_TRUE(CreateAtomicFile(small + "/report.txt", file));
  TOsResult written;
  for (int i = 0; i < 100 && written; ++i) written = file->Write(std::string(4096, 'x'));
  EXPECT_FALSE(written);
  EXPECT_FALSE(file->Commit());
  file.reset();
  EXPECT_TRUE(std::filesystem::is_empty(small));
  EXPECT_EQ(::umount(small.c_str()), 0);
}

TEST(TMoveAside, NeverReplacesAnExistingFile) {
  TTempDir dir;
  test::WriteFile(dir.Child("a"), "a");
  test::WriteFile(dir.Child("b"), "b");
  EXPECT_EQ(MoveAside(dir.Child("a"), dir.Child("b")).Code, oserr::FileExists);
  EXPECT_EQ(test::ReadFile(dir.Child("b")), "b");
  ASSERT_TRUE(MoveAside(dir.Child("a"), dir.Child("c")));
  EXPECT_FALSE(PathExists(dir.Child("a")));
  EXPECT_EQ(test::ReadFile(dir.Child("c")), "a");
}

TEST(TPathExists, DoesNotFollowAFinalLink) {
  TTempDir dir;
  ASSERT_EQ(::symlink("nowhere", dir.Child("dangling").c_str()), 0);
  EXPECT_TRUE(PathExists(dir.Child("dangling")));
  EXPECT_FALSE(PathExists(dir.Child("nowhere")));
}

TEST(TFileLock, ExcludesASecondHolderUntilReleased) {
  TTempDir dir;
  const std::string path = dir.Child("registry.lock");
  std::unique_ptr<IFileLock> lock;
  ASSERT_TRUE(LockFile(path, lock));
  // A child process tries a non-blocking lock of its own: it must fail while we hold ours.
  auto tryInChild = [&] {
    std::unique_ptr<IProcess> child;
    EXPECT_TRUE(StartProcess("flock", {"-n", path, "true"}, child));
    int code = -1;
    while (child && !child->HasExited(code)) ::usleep(1000);
    return code;
  };
  EXPECT_EQ(tryInChild(), 1);
  lock.reset();
  EXPECT_EQ(tryInChild(), 0);
}

TEST(TStartProcess, RunsAProgramWithoutAShell) {
  TTempDir dir;
  std::unique_ptr<IProcess> child;
  ASSERT_TRUE(StartProcess("/usr/bin/touch", {dir.Child("a b;c")}, child));
  int code = -1;
  while (!child->HasExited(code)) ::usleep(1000);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(PathExists(dir.Child("a b;c")));
  EXPECT_FALSE(StartProcess(dir.Child("no-such-program"), {}, child));
}

TEST(TOsResult, DescribesTheOperationCodeAndSystemText) {
  EXPECT_EQ(TOsResult::Failure(oserr::AccessDenied, EACCES, "utimensat").Describe(),
            "utimensat failed: error 5 (Permission denied)");
  EXPECT_EQ(TOsResult::Success().Describe(), "");
}

}  // namespace
}  // namespace fennrow::platform

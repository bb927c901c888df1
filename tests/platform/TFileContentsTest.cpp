#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "core/UFaultPoints.h"
#include "core/UPlatform.h"
#include "platform/UVolumeFixture.h"

namespace fennrow {
namespace {

using test::TOnEachVolume;

class TFileContents : public TOnEachVolume {
protected:
  [[nodiscard]] size_t EntryCount() const {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(Root())) ++n;
    return n;
  }
};

TEST_P(TFileContents, ReadsInPiecesAndWhole) {
  std::string contents;
  for (int i = 0; i < 100000; ++i) contents += static_cast<char>(i * 7);
  test::WriteFile(Child("photo.jpg"), contents);
  std::unique_ptr<IReadFile> file;
  ASSERT_TRUE(SystemFileSystem().OpenRead(Child("photo.jpg"), file));
  EXPECT_EQ(file->Size(), contents.size());
  char buffer[16];
  size_t got = 0;
  ASSERT_TRUE(file->ReadAt(70000, buffer, sizeof buffer, got));
  EXPECT_EQ(std::string(buffer, got), contents.substr(70000, 16));
  ASSERT_TRUE(file->ReadAt(contents.size() - 3, buffer, sizeof buffer, got));
  EXPECT_EQ(got, 3u) << "short at the end";
  ASSERT_TRUE(file->ReadAt(contents.size() + 10, buffer, sizeof buffer, got));
  EXPECT_EQ(got, 0u);
  std::string whole;
  ASSERT_TRUE(SystemFileSystem().ReadWholeFile(Child("photo.jpg"), whole));
  EXPECT_EQ(whole, contents);
  EXPECT_EQ(SystemFileSystem().ReadWholeFile(Child("missing"), whole).Code, oserr::FileNotFound);
  ASSERT_EQ(::mkdir(Child("folder").c_str(), 0755), 0);
  EXPECT_FALSE(SystemFileSystem().OpenRead(Child("folder"), file));
}

TEST_P(TFileContents, ReplacesContentsKeepingStreamsAndAttributes) {
  test::WriteFile(Child("photo.jpg"), "old contents, longer than the new");
  IFileSystem& fs = SystemFileSystem();
  ASSERT_TRUE(fs.WriteStream(Child("photo.jpg"), "user.Zone.Identifier", std::string("z\0one", 5)));
  ASSERT_TRUE(fs.SetAttributes(Child("photo.jpg"), attr::Hidden | attr::Archive | attr::NotContentIndexed));

  ASSERT_TRUE(fs.ReplaceFileContents(Child("photo.jpg"), std::string("new\0data", 8)));
  EXPECT_EQ(test::ReadFile(Child("photo.jpg")), std::string("new\0data", 8));
  std::string stream;
  ASSERT_TRUE(fs.ReadStream(Child("photo.jpg"), "user.Zone.Identifier", stream));
  EXPECT_EQ(stream, std::string("z\0one", 5));
  EXPECT_EQ(fs.GetAttributes(Child("photo.jpg")), attr::Hidden | attr::Archive | attr::NotContentIndexed);
  EXPECT_EQ(EntryCount(), 1u) << "no temporary file is left";
}

TEST_P(TFileContents, KeepsEveryHardLinkOfAReplacedFile) {
  test::WriteFile(Child("a.jpg"), "old");
  ASSERT_EQ(::link(Child("a.jpg").c_str(), Child("b.jpg").c_str()), 0);
  ASSERT_TRUE(SystemFileSystem().ReplaceFileContents(Child("a.jpg"), "new contents"));
  EXPECT_EQ(test::ReadFile(Child("a.jpg")), "new contents");
  EXPECT_EQ(test::ReadFile(Child("b.jpg")), "new contents");
  TFindData data;
  ASSERT_TRUE(SystemFileSystem().FindItem(Child("a.jpg"), data));
  EXPECT_EQ(data.LinkCount, 2u);
  EXPECT_EQ(EntryCount(), 2u) << "the backup copy is removed";
}

TEST_P(TFileContents, RefusesToReplaceAMissingFileOrAFolder) {
  EXPECT_EQ(SystemFileSystem().ReplaceFileContents(Child("missing"), "x").Code, oserr::FileNotFound);
  EXPECT_FALSE(platform::PathExists(Child("missing")));
  ASSERT_EQ(::mkdir(Child("folder").c_str(), 0755), 0);
  EXPECT_FALSE(SystemFileSystem().ReplaceFileContents(Child("folder"), "x"));
  EXPECT_EQ(EntryCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Volumes, TFileContents, test::kEachVolume, test::VolumeName);

class TReplaceFileContents : public TOnEachVolume {};

TEST_P(TReplaceFileContents, KeepsModeOwnerAndExtendedAttributes) {
  const std::string path = Child("photo.jpg");
  test::WriteFile(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(::chown(path.c_str(), 4321, 8765), 0);
  const std::string origin = "https://example.org/p.jpg";
  ASSERT_EQ(::setxattr(path.c_str(), "user.xdg.origin.url", origin.data(), origin.size(), 0), 0);
  ASSERT_TRUE(SystemFileSystem().SetAttributes(path, attr::Hidden));
  struct stat before{};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  ASSERT_TRUE(SystemFileSystem().ReplaceFileContents(path, "new"));
  struct stat after{};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, 4321u);
  EXPECT_EQ(after.st_gid, 8765u);
  char value[64];
  ssize_t n = ::getxattr(path.c_str(), "user.xdg.origin.url", value, sizeof value);
  EXPECT_EQ(std::string(value, n > 0 ? static_cast<size_t>(n) : 0), origin);
  EXPECT_EQ(SystemFileSystem().GetAttributes(path), attr::Hidden);
}

TEST_P(TReplaceFileContents, WritesASmallSameSizeChangeInPlaceAndKeepsTheInode) {
  struct Case {
    const char* name;
    size_t first, last;  // changed bytes, inclusive
    bool sameInode;
  };
  const Case cases[] = {
      {"one byte", 100, 100, true},
      {"three values on one page", 4096 + 10, 4096 + 500, true},
      {"across a page boundary", 4000, 4200, true},
      {"more changed bytes than a record takes", 0, 9000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Child(std::string(c.name) + ".jpg");
    std::string old(3 * 4096, 'o');
    test::WriteFile(path, old);
    struct stat before{};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    std::string changed = old;
    for (size_t i = c.first; i <= c.last; ++i) changed[i] = 'n';
    ASSERT_TRUE(SystemFileSystem().ReplaceFileContents(path, changed));
    EXPECT_EQ(test::ReadFile(path), changed);
    struct stat after{};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, c.sameInode);
  }
}

TEST_P(TReplaceFileContents, LeavesAFileWithIdenticalContentsUntouched) {
  const std::string path = Child("photo.jpg");
  test::WriteFile(path, "same");
  struct stat before{};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_TRUE(SystemFileSystem().ReplaceFileContents(path, "same"));
  struct stat after{};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// Another program deletes or moves the photo the moment its new file has taken the name: what it
// did stands, and the old file, which then has only the hidden temporary name, goes too.
TEST_P(TReplaceFileContents, LeavesNothingBehindWhenThePhotoGoesJustAfterTheNewFileTookItsName) {
  for (const bool remove : {true, false}) {
    SCOPED_TRACE(remove ? "deleted" : "moved");
    const std::string path = Child("photo.jpg"), moved = Child("moved.jpg");
    test::WriteFile(path, "old");
    bool acted = false;
    TOsResult r;
    {
      TScopedFaultPoint point(TFaultPoint::NameExchanged, 1, [&] {
        acted = remove ? ::unlink(path.c_str()) == 0 : ::rename(path.c_str(), moved.c_str()) == 0;
      });
      r = SystemFileSystem().ReplaceFileContents(path, "the new contents");
    }
    ASSERT_TRUE(acted);
    EXPECT_EQ(r.Code, oserr::FileNotFound) << r.Describe();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
    if (!remove) {
      EXPECT_EQ(test::ReadFile(moved), "the new contents");
    }
    for (const auto& e : std::filesystem::directory_iterator(Root())) {
      EXPECT_FALSE(e.path().filename().string().starts_with(".photo.jpg.fw-")) << e.path();
    }
    ::unlink(moved.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Volumes, TReplaceFileContents, test::kEachLinuxVolume, test::VolumeName);

// In a folder others may write, the new file's name can be given to another file before the new
// file takes the photo's name: that other file must never become the photo.
class TReplaceRace : public TOnEachVolume {
 protected:
  // Waits for a new file of the photo's to appear and puts `other` in its place (while the new
  // file is written, mostly).
  static void TakeTheNewFilesName(int watch, const std::string& folder, const std::string& other) {
    for (;;) {
      pollfd p{watch, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return;
      alignas(inotify_event) char buffer[4096];
      const ssize_t n = ::read(watch, buffer, sizeof buffer);
      for (char* at = buffer; n > 0 && at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        at += sizeof(inotify_event) + event->len;
        const std::string name = event->len ? event->name : "";
        if (name.starts_with(".photo.jpg.fw-")) {
          ::rename(other.c_str(), (folder + "/" + name).c_str());
          return;
        }
      }
    }
  }
};

TEST_P(TReplaceRace, NeverGivesThePhotosNameToAnotherFileThanTheNewOne) {
  const std::string photo = Child("photo.jpg"), other = Child("other");
  const std::string fresh(8 << 20, 'n');  // long enough to write for the other file to come meanwhile
  int refused = 0;
  const int rounds = test::StressRounds(3, 40);
  // A loaded machine may let the new file be written before the other one comes: more rounds then.
  for (int round = 0; round < rounds || (refused == 0 && round < 30); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test::WriteFile(photo, "old");
    test::WriteFile(other, "someone else's");
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, Root().c_str(), IN_CREATE), 0);
    std::thread racer(TakeTheNewFilesName, watch, Root(), other);
    const TOsResult r = SystemFileSystem().ReplaceFileContents(photo, fresh);
    racer.join();
    ::close(watch);
    const std::string now = test::ReadFile(photo);
    if (r) {
      EXPECT_TRUE(now == fresh) << "the photo's name went to another file than the new one";
    } else {
      // SharingViolation: the other file came before the new one was even locked.
      EXPECT_TRUE(r.Code == oserr::ItemChanged || r.Code == oserr::SharingViolation) << r.Describe();
      EXPECT_TRUE(now == "old") << "the photo did not keep its old contents";
      ++refused;
    }
    ::unlink(other.c_str());
    for (const auto& e : std::filesystem::directory_iterator(Root())) {
      if (e.path().filename().string().starts_with(".photo.jpg.fw-")) ::unlink(e.path().c_str());
    }
  }
  EXPECT_GT(refused, 0) << "the other file never came in time: nothing was tried";
}

INSTANTIATE_TEST_SUITE_P(Volumes, TReplaceRace, test::kEachVolume, test::VolumeName);

int64_t AccessSeconds(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_atim.tv_sec;
}

// Reading a photo or listing a folder leaves no new access time behind (relatime would set one
// on an item whose access time is older than its modified time).
TEST(TReadFile, LeavesTheAccessTimeOfFilesAndFoldersAlone) {
  test::TTempDir dir;
  const std::string path = dir.Child("photo.jpg");
  test::WriteFile(path, std::string(10000, 'p'));
  const timespec old[2] = {{1000000000, 0}, {1400000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.Str().c_str(), old, 0), 0);

  std::unique_ptr<IReadFile> file;
  ASSERT_TRUE(SystemFileSystem().OpenRead(path, file));
  char buffer[64];
  size_t got = 0;
  ASSERT_TRUE(file->ReadAt(100, buffer, sizeof buffer, got));
  file.reset();
  std::string whole;
  ASSERT_TRUE(SystemFileSystem().ReadWholeFile(path, whole));
  ASSERT_TRUE(SystemFileSystem().ReplaceFileContents(path, whole));  // identical: compared, not written
  for (bool namesOnly : {false, true}) {
    std::unique_ptr<IFolderEnum> folder;
    ASSERT_TRUE(namesOnly ? SystemFileSystem().OpenFolderNames(dir.Str(), folder)
                          : SystemFileSystem().OpenFolder(dir.Str(), folder));
    TFindData entry;
    while (folder->Next(entry)) {
    }
  }
  EXPECT_EQ(AccessSeconds(path), 1000000000);
  EXPECT_EQ(AccessSeconds(dir.Str()), 1000000000);
}

// Only the owner (or CAP_FOWNER) may read without updating the access time; anyone else still reads.
TEST(TReadFile, ReadsAFileOfAnotherOwner) {
  test::TTempDir dir;
  ASSERT_EQ(::chmod(dir.Str().c_str(), 0755), 0);
  const std::string path = dir.Child("photo.jpg");
  test::WriteFile(path, "contents");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to read as another user";
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(100);
    std::string data;
    std::unique_ptr<IReadFile> file;
    std::unique_ptr<IFolderEnum> folder;
    const bool ok = SystemFileSystem().ReadWholeFile(path, data) && data == "contents" &&
                    SystemFileSystem().OpenRead(path, file) && SystemFileSystem().OpenFolder(dir.Str(), folder);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace fennrow

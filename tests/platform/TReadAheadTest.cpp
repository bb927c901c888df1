// Listings whose entries' data is read ahead on worker threads.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "core/UPlatform.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

using test::TTempDir;

void SetModified(const std::string& path, time_t seconds) {
  timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::unique_ptr<IFolderEnum> OpenItems(const std::string& folder) {
  std::unique_ptr<IFolderEnum> folderEnum;
  EXPECT_TRUE(SystemFileSystem().OpenFolderItems(folder, folderEnum));
  return folderEnum;
}

TEST(TReadAhead, GivesEachEntryTheDataALookUpGivesExceptFoldersAndHardLinkedFiles) {
  TTempDir dir;
  for (int i = 0; i < 300; ++i) test::WriteFile(dir.Child("f" + std::to_string(i)), std::string(i, 'x'));
  ASSERT_EQ(::mkdir(dir.Child("sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("f1", dir.Child("link").c_str()), 0);
  ASSERT_EQ(::link(dir.Child("f2").c_str(), dir.Child("second-name").c_str()), 0);

  std::map<std::string, TFindData> listed;
  auto folder = OpenItems(dir.Str());
  TFindData entry;
  while (folder->Next(entry)) EXPECT_TRUE(listed.emplace(entry.Name, entry).second) << entry.Name;
  ASSERT_EQ(listed.size(), 303u);
  for (const auto& [name, data] : listed) {
    SCOPED_TRACE(name);
    TFindData found;
    ASSERT_TRUE(SystemFileSystem().FindItem(dir.Child(name), found));
    const bool unread = name == "sub" || name == "f2" || name == "second-name";
    EXPECT_EQ(data.HasItemData, !unread);
    EXPECT_EQ(data.Attributes & (attr::Directory | attr::ReparsePoint),
              found.Attributes & (attr::Directory | attr::ReparsePoint));
    if (unread) continue;
    EXPECT_EQ(data.Attributes, found.Attributes);
    EXPECT_EQ(data.Size, found.Size);
    EXPECT_EQ(data.Modified, found.Modified);
    EXPECT_EQ(data.Created, found.Created);
  }
}

// A walk descends into a folder entry before it asks for the next one: whatever the walk changes
// meanwhile must show in the entries that follow.
TEST(TReadAhead, ReadsNothingPastAFolderEntryUntilTheCallerComesBack) {
  TTempDir dir;
  for (int i = 0; i < 600; ++i) test::WriteFile(dir.Child("f" + std::to_string(i)), "x");
  for (int i = 0; i < 6; ++i) ASSERT_EQ(::mkdir(dir.Child("d" + std::to_string(i)).c_str(), 0755), 0);
  std::set<std::string> unseen;
  for (int i = 0; i < 600; ++i) {
    unseen.insert("f" + std::to_string(i));
    SetModified(dir.Child("f" + std::to_string(i)), 1000000000);
  }

  auto folder = OpenItems(dir.Str());
  TFindData entry;
  time_t stamp = 1000000000;
  int folders = 0;
  while (folder->Next(entry)) {
    if (entry.Attributes & attr::Directory) {
      ++folders;
      ++stamp;
      for (const std::string& name : unseen) SetModified(dir.Child(name), stamp);
      continue;
    }
    ASSERT_TRUE(entry.HasItemData);
    unseen.erase(entry.Name);
    EXPECT_EQ(entry.Modified.Seconds, stamp) << entry.Name << " after " << folders << " folders";
  }
  EXPECT_EQ(folders, 6);
  EXPECT_TRUE(unseen.empty());
}

size_t OpenDescriptorCount() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

TEST(TReadAhead, CanBeDroppedHalfWayWhileReadsAreUnderWay) {
  TTempDir dir;
  for (int i = 0; i < 2000; ++i) test::WriteFile(dir.Child("f" + std::to_string(i)), "x");
  const size_t descriptors = OpenDescriptorCount();
  for (int stop = 0; stop < 40; ++stop) {
    SCOPED_TRACE(stop);
    auto folder = OpenItems(dir.Str());
    TFindData entry;
    std::set<std::string> given;
    for (int i = 0; i < stop * 13 && folder->Next(entry); ++i) {
      EXPECT_TRUE(entry.HasItemData) << entry.Name;
      EXPECT_TRUE(given.insert(entry.Name).second) << entry.Name;
    }
    EXPECT_EQ(given.size(), static_cast<size_t>(stop * 13));
  }
  EXPECT_EQ(OpenDescriptorCount(), descriptors);  // every dropped listing closed its folder
}

// The walk's own work runs on each entry read ahead, and its result comes with the entry.
TEST(TReadAhead, CarriesTheResultOfTheWalksWorkWithEachEntry) {
  struct TPathSeen final : TEntryExtra {
    std::string Path;
    uint64_t Size = 0;
  };
  class TWork final : public IEntryWork {
  public:
    std::shared_ptr<const TEntryExtra> Run(const std::string& path, const TFindData& entry) override {
      if (entry.Name == "f7") throw std::runtime_error("no result for this one");
      auto seen = std::make_shared<TPathSeen>();
      seen->Path = path;
      seen->Size = entry.Size;
      return seen;
    }
  } work;
  TTempDir dir;
  for (int i = 0; i < 200; ++i) test::WriteFile(dir.Child("f" + std::to_string(i)), std::string(i, 'x'));
  ASSERT_EQ(::mkdir(dir.Child("sub").c_str(), 0755), 0);
  std::unique_ptr<IFolderEnum> folder;
  ASSERT_TRUE(SystemFileSystem().OpenFolderItems(dir.Str(), folder, &work));
  TFindData entry;
  int carried = 0;
  while (folder->Next(entry)) {
    SCOPED_TRACE(entry.Name);
    const auto* seen = dynamic_cast<const TPathSeen*>(entry.Extra.get());
    if (entry.Name == "sub" || entry.Name == "f7") {
      EXPECT_EQ(seen, nullptr);  // a folder is read at its turn; a failed work carries nothing
      continue;
    }
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->Path, dir.Child(entry.Name));
    EXPECT_EQ(seen->Size, entry.Size);
    ++carried;
  }
  EXPECT_EQ(carried, 199);
}

// For a run that writes, each entry read ahead comes with the item opened: the item listed,
// whatever its name leads to by the time it is changed.
TEST(TReadAhead, OpensEachItemAsItIsReadForARunThatWrites) {
  TTempDir dir;
  for (int i = 0; i < 100; ++i) test::WriteFile(dir.Child("f" + std::to_string(i)), "listed");
  std::shared_ptr<IFolderHandle> folder;
  ASSERT_TRUE(SystemFileSystem().OpenFolderAt(TItemLocation::ByPath(dir.Str()), folder));
  std::unique_ptr<IFolderEnum> listing;
  ASSERT_TRUE(SystemFileSystem().ListFolder(*folder, TListing::ReadAheadOpened, listing));
  TFindData entry;
  int opened = 0;
  const TFileTime t{1234567890, 0};
  while (listing->Next(entry)) {
    if (!entry.Opened) continue;  // past the budget of open items, or read at its turn
    ++opened;
    const std::string path = dir.Child(entry.Name);
    ASSERT_EQ(::rename(path.c_str(), (path + ".moved").c_str()), 0);
    test::WriteFile(path, "put in its place");
    ASSERT_TRUE(SystemFileSystem().SetTimes(*entry.Opened, nullptr, &t, &t));
    struct stat moved{}, stranger{};
    ASSERT_EQ(::stat((path + ".moved").c_str(), &moved), 0);
    ASSERT_EQ(::stat(path.c_str(), &stranger), 0);
    EXPECT_EQ(moved.st_mtim.tv_sec, t.Seconds) << entry.Name;
    EXPECT_NE(stranger.st_mtim.tv_sec, t.Seconds) << entry.Name;
  }
  EXPECT_GT(opened, 50);
}

// Worker threads do not survive fork(): a child reads its listings itself.
TEST(TReadAhead, WorksInAForkedChild) {
  TTempDir dir;
  for (int i = 0; i < 500; ++i) test::WriteFile(dir.Child("f" + std::to_string(i)), "x");
  {
    auto warm = OpenItems(dir.Str());  // the parent's workers exist before the fork
    TFindData entry;
    ASSERT_TRUE(warm->Next(entry));
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::unique_ptr<IFolderEnum> folder;
    if (!SystemFileSystem().OpenFolderItems(dir.Str(), folder)) ::_exit(2);
    TFindData entry;
    int read = 0;
    while (folder->Next(entry)) read += entry.HasItemData ? 1 : 0;
    ::_exit(read == 500 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace fennrow

// Runs over trees that another process changes meanwhile: items swapped for links to items
// outside the tree.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "app/UAppContext.h"
#include "engine/TProcessFixtures.h"
#include "engine/UProcess.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

using test::Snapshot;
using test::TItemSnapshot;
using test::TTempDir;

// A process that swaps each pair's two names (rename-exchange) at random, as fast as it can,
// until it is stopped.
class TRacer {
 public:
  explicit TRacer(std::vector<std::pair<std::string, std::string>> pairs) : m_Pairs(std::move(pairs)) {
    m_Pid = ::fork();
    if (m_Pid == 0) Race();
  }
  ~TRacer() { Stop(); }
  void Stop() {
    if (m_Pid <= 0) return;
    ::kill(m_Pid, SIGKILL);
    int status = 0;
    ::waitpid(m_Pid, &status, 0);
    m_Pid = -1;
  }

 private:
  [[noreturn]] void Race() {
    uint64_t state = 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(::getpid());
    for (;;) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      const auto& [a, b] = m_Pairs[state % m_Pairs.size()];
      (void)::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    }
  }

  std::vector<std::pair<std::string, std::string>> m_Pairs;
  pid_t m_Pid = -1;
};

constexpr int64_t kOriginalModified = 1400000000;

// root/dNNN/fNNN files, each beside a link fNNN.lnk to a file outside the tree, and each folder
// beside a link dNNN.lnk to a folder outside it; the racer swaps each item with its link.
struct TRaceTree {
  TRaceTree(int folders, int files) {
    Root = Dir.Child("ROOT");  // upper case already: the run renames what it changes
    Outside = Dir.Child("outside");
    std::filesystem::create_directories(Root);
    std::filesystem::create_directories(Outside + "/victims");
    for (int v = 0; v < 4; ++v) {
      const std::string victim = Outside + "/v" + std::to_string(v);
      test::MakeFile(victim, "victim " + std::to_string(v));
      EXPECT_EQ(::chmod(victim.c_str(), v % 2 ? 0700 : 0600), 0);
      test::SetUserXattr(victim, "user.origin", "outside");
      Victims.push_back(victim);
      test::MakeFile(Outside + "/victims/w" + std::to_string(v), "inner victim");
      Victims.push_back(Outside + "/victims/w" + std::to_string(v));
    }
    for (int d = 0; d < folders; ++d) {
      const std::string folder = Root + "/d" + std::to_string(1000 + d);
      std::filesystem::create_directory(folder);
      for (int f = 0; f < files; ++f) {
        const std::string file = folder + "/f" + std::to_string(10000 + f);
        test::MakeFile(file, "tree");
        EXPECT_EQ(::chmod(file.c_str(), 0644), 0);
        EXPECT_EQ(::symlink(Victims[f % 4 * 2].c_str(), (file + ".lnk").c_str()), 0);
        Pairs.emplace_back(file, file + ".lnk");
      }
      EXPECT_EQ(::symlink((Outside + "/victims").c_str(), (folder + ".lnk").c_str()), 0);
      Pairs.emplace_back(folder, folder + ".lnk");
      test::SetTimesNs(folder, {1500000000, 0}, {kOriginalModified, 0});
    }
    Victims.push_back(Outside + "/victims");
    for (const std::string& victim : Victims) Before[victim] = Snapshot(victim);
  }

  TTempDir Dir;
  std::string Root, Outside;
  std::vector<std::string> Victims;
  std::map<std::string, TItemSnapshot> Before;
  std::vector<std::pair<std::string, std::string>> Pairs;
};

// The name without its extension (which the run's name change leaves as it is) is in upper case.
bool IsUpper(const std::string& name) {
  const std::string stem = name.substr(0, name.find('.'));
  return std::none_of(stem.begin(), stem.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

struct TTreeCount {
  int Files = 0, Folders = 0;  // wholly changed
  int RenamedOnly = 0;         // as it was, but for its name
};

// Every real item of the tree (links are the racer's) is wholly changed or as it was, or, where
// the racer put it in the place of a link the run was renaming, as it was but for its name: no
// call renames only the item found, so the rename is checked after the fact and undone when it
// can be; that item's run then failed.
void CountChanged(const std::string& folder, int64_t requested, TTreeCount& count) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string path = entry.path().string();
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
    if (S_ISLNK(st.st_mode)) continue;
    const std::string name = entry.path().filename().string();
    const auto xattrs = test::ReadXattrs(path);
    const bool hidden = xattrs.count("user.DOSATTRIB") != 0;
    // A folder's modified time follows the renames of its entries, the racer's too.
    const bool folder = S_ISDIR(st.st_mode);
    const bool timesChanged = !folder && st.st_mtim.tv_sec == requested;
    const bool timesAsTheyWere = folder || st.st_mtim.tv_sec == kOriginalModified;
    const bool changed = (folder || timesChanged) && hidden && IsUpper(name);
    const bool untouched = timesAsTheyWere && !hidden && !IsUpper(name);
    const bool renamedOnly = timesAsTheyWere && !hidden && IsUpper(name);
    EXPECT_TRUE(changed || untouched || renamedOnly)
        << path << " is half changed: mtime " << st.st_mtim.tv_sec << std::oct << " mode " << st.st_mode;
    if (renamedOnly) ++count.RenamedOnly;
    if (folder) {
      CountChanged(path, requested, count);
      if (changed) ++count.Folders;
    } else {
      if (changed) ++count.Files;
      EXPECT_EQ(st.st_mode & 07777, changed ? 0444u : 0644u) << path;
    }
  }
}

void RunRound(int folders, int files) {
  TRaceTree tree(folders, files);
  TAppContext context;
  TProcessProfile& profile = context.Profile;
  profile.SubDir = true;
  profile.Hidden = AttrSet;
  profile.ReadOnly = AttrSet;
  profile.NameList = Code(TNameCode::NameUpper);
  const TDateTime requested = EncodeDateTime(2020, 1, 1, 12, 0, 0);
  test::RequestModified(profile, requested);
  test::Select(context, {tree.Root});
  {
    TRacer racer(tree.Pairs);
    ProcessSelection(&context);
  }
  for (const std::string& victim : tree.Victims) EXPECT_EQ(Snapshot(victim), tree.Before[victim]) << victim;
  TTreeCount count;
  CountChanged(tree.Root, test::UnixOfLocal(requested), count);
  if (test::ReadXattrs(tree.Root).count("user.DOSATTRIB") != 0) ++count.Folders;  // never swapped
  const TProcessResult& r = context.Result;
  // What was counted as modified is exactly what was modified, in the tree.
  EXPECT_EQ(r.FilesSucceeded, count.Files);
  EXPECT_EQ(r.FoldersSucceeded, count.Folders);
  EXPECT_GT(r.FilesFailed + r.FoldersFailed, 0) << "the racer had no effect: the test proves nothing";
  EXPECT_LE(count.RenamedOnly, r.FilesFailed + r.FoldersFailed);
  std::printf("race round over %d files: %d files and %d folders changed, %d renamed by the race, %d items failed\n",
              folders * files, count.Files, count.Folders, count.RenamedOnly, r.FilesFailed + r.FoldersFailed);
  EXPECT_LE(r.FilesSucceeded + r.FilesFailed, folders * files * 2);
}

TEST(TRace, ChangesOnlyTheListedItemsWhileARacerSwapsThemForLinksToOutsideItems) {
  const int items = test::StressRounds(2000, 100000);
  const int rounds = test::StressRounds(1, 10);
  const int files = 100;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    RunRound(std::max(1, items / files), files);
    if (HasFailure()) return;
  }
}

// root/dNNN/pNN.jpg photos, each folder beside a link dNNN.lnk to one outside folder of photos of
// the same names, bytes and times; the racer swaps each folder with its link while the run writes
// photo dates.
void RunPhotoRound(int folders, int files) {
  TTempDir dir;
  const std::string root = dir.Child("ROOT"), outside = dir.Child("outside");
  const std::string photo = test::ReadFile((test::CameraJpegDir() / "Sony_HDR-HC3.jpg").string());
  std::vector<std::string> names;
  for (int f = 0; f < files; ++f) names.push_back("p" + std::to_string(10 + f) + ".jpg");
  auto fill = [&](const std::string& folder) {
    std::filesystem::create_directories(folder);
    for (const std::string& name : names) test::MakeFile(folder + "/" + name, photo);
  };
  fill(outside);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int d = 0; d < folders; ++d) {
    const std::string folder = root + "/d" + std::to_string(1000 + d);
    fill(folder);
    EXPECT_EQ(::symlink(outside.c_str(), (folder + ".lnk").c_str()), 0);
    pairs.emplace_back(folder, folder + ".lnk");
  }
  std::map<std::string, TItemSnapshot> before;
  for (const std::string& name : names) before[name] = Snapshot(outside + "/" + name);

  TAppContext context;
  TDateTimeProfile& dt = context.Profile.DateTime;
  context.Profile.SubDir = true;
  dt.Enabled = true;
  dt.Created.Date = dt.Created.Time = dt.Modified.Date = dt.Modified.Time = false;
  dt.Accessed.Date = dt.Accessed.Time = false;
  dt.Photo.Date = dt.Photo.Time = true;
  dt.Photo.Value = EncodeDateTime(2020, 1, 1, 12, 0, 0);
  test::Select(context, {root});
  {
    TRacer racer(pairs);
    ProcessSelection(&context);
  }
  for (const std::string& name : names) EXPECT_EQ(Snapshot(outside + "/" + name), before[name]) << name;
  // Every photo of the tree, in whichever of the two names its folder has now, has the new date
  // or is as it was; exactly those with the new date were counted.
  int changed = 0;
  for (const auto& [folder, link] : pairs) {
    struct stat st {};
    const std::string real = ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? folder : link;
    for (const std::string& name : names) {
      const std::string now = test::ReadFile(real + "/" + name);
      const bool dated = now.find("2020:01:01 12:00:00") != std::string::npos;
      EXPECT_TRUE(dated || now == photo) << real << "/" << name << " is neither old nor new";
      changed += dated;
    }
  }
  const TProcessResult& r = context.Result;
  EXPECT_EQ(r.FilesSucceeded, changed);
  // A folder the racer had made a link when it was listed or opened is not walked.
  EXPECT_TRUE(r.FoldersFailed > 0 || changed < folders * files) << "the racer had no effect: the test proves nothing";
  std::printf("photo race round over %d photos: %d dated, %d folders failed\n", folders * files, changed,
              r.FoldersFailed);
}

TEST(TRace, WritesPhotoDatesOnlyIntoTheListedPhotosWhileARacerSwapsTheirFolders) {
  const int folders = test::StressRounds(20, 500);
  const int rounds = test::StressRounds(1, 10);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    RunPhotoRound(folders, 20);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace fennrow

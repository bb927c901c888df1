// A process that rewrites photos is killed at random moments. A photo replaced through a new file
// holds either its old or its complete new contents, never a mix; a photo rewritten or patched in
// place (several hard links, an owner the writer cannot give a new file, a date change over two
// pages) may be torn, and then its intent record is there, so that the next run, or fennrow-cli
// --recover, puts the old contents back. Afterwards every photo is old or new and no leftover
// remains.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>

#include "UMetadataFixtures.h"
#include "UProgramRun.h"
#include "core/UDateTime.h"
#include "metadata/UImgInfo.h"
#include "platform/UVolumeFixture.h"
#include "support/URewriteLeftovers.h"
#include "support/UTestSupport.h"

namespace fennrow {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

enum class TChange { Date, DateAcrossPages, AddTag };

struct TPhoto {
  std::string Name;
  TChange Change;
  std::string Original, Rewritten;
};

// The change the child makes: a new date for the three date tags (same size, written in place
// unless the values lie on two pages), or a new tag as well (the file grows: temporary file and
// rename).
void Change(TImgInfo& info, TChange change) {
  TExifData& exif = *info.ExifData();
  for (const char* name : {"DateTimeOriginal", "DateTimeDigitized", "DateTime"}) {
    exif.AddTagByName(name)->SetDateTime(EncodeDateTime(2021, 3, 4, 5, 6, 7));
  }
  if (change == TChange::AddTag) exif.AddTagByName("Artist")->SetString("Killed at random");
}

const std::vector<const char*> kCameraFiles = {"Canon_40D.jpg",    "Canon_DIGITAL_IXUS_400.jpg",
                                               "Pentax_K10D.jpg",  "Canon_PowerShot_S40.jpg",
                                               "Sony_HDR-HC3.jpg", "Fujifilm_FinePix_E500.jpg"};

// Each camera file with each change; `trailing` bytes after the image data make the photo large.
std::vector<TPhoto> MakePhotos(const std::vector<const char*>& files, const std::vector<TChange>& changes,
                               size_t trailing = 0) {
  std::vector<TPhoto> photos;
  for (const char* file : files) {
    std::string original = test::ReadFile((test::CameraJpegDir() / file).string());
    for (size_t i = 0; i < trailing; ++i) original += static_cast<char>(i * 131 + i / 4099);
    for (TChange change : changes) {
      auto rewrite = [change](const std::string& bytes) {
        TImgInfo info;
        info.LoadFromBytes(bytes);
        Change(info, change);
        return info.BuildJpeg(bytes);
      };
      std::string before = original;
      try {
        if (change == TChange::DateAcrossPages) before = test::PaddedAcrossPage(original, rewrite(original));
        const char* prefix = change == TChange::Date ? "date-" : change == TChange::AddTag ? "add-" : "pages-";
        photos.push_back({prefix + std::string(file), change, before, rewrite(before)});
      } catch (const EExif&) {
        // A block that points past itself (into the trailing bytes, say) is never grown: no such
        // change to make.
        if (trailing == 0) throw;
      }
    }
  }
  return photos;
}

// The child: rewrites every photo once, then ends without running any exit handler of the test.
// The photos are loaded by name, or kept open from loading to saving, reading everything or, as
// a date change of the program does, only the EXIF data: each change meets each way.
[[noreturn]] void RewriteAll(const std::string& folder, const std::vector<TPhoto>& photos) {
  int status = 0;
  for (size_t i = 0; i < photos.size(); ++i) {
    const TPhoto& p = photos[i];
    try {
      const size_t way = (i + i / 3) % 3;
      TImgInfo info(way == 2 ? mdkind::Exif : mdkind::Default);
      if (way == 0) {
        info.LoadFromFile(folder + "/" + p.Name);
      } else {
        info.LoadFromFileToChange(folder + "/" + p.Name);
      }
      Change(info, p.Change);
      info.SaveToFile(folder + "/" + p.Name);
    } catch (const std::exception&) {
      status = 1;
    }
  }
  ::_exit(status);
}

bool IsTempFileOf(const std::string& entry, const std::string& photo) {
  std::string prefix = "." + photo + ".fw-";
  return entry.size() > prefix.size() + 4 && entry.compare(0, prefix.size(), prefix) == 0 &&
         entry.compare(entry.size() - 4, 4, ".tmp") == 0;
}

}  // namespace

TEST(TCrashSafety, AKilledRewriteLeavesEveryPhotoOldOrCompletelyNew) {
  const std::vector<TPhoto> photos =
      MakePhotos(kCameraFiles, {TChange::Date, TChange::DateAcrossPages, TChange::AddTag});
  for (const TPhoto& p : photos) {
    bool sameSize = p.Rewritten.size() == p.Original.size();
    ASSERT_EQ(sameSize, p.Change != TChange::AddTag) << p.Name << ": not the route this test means to cover";
  }
  test::TTempDir dir;
  auto restore = [&] {
    for (const TPhoto& p : photos) test::WriteFile(dir.Child(p.Name), p.Original);
  };

  // One undisturbed run first: it must end with every photo rewritten, and it gives the span of
  // time the kills are spread over.
  restore();
  auto inode = [&](const TPhoto& p) {
    struct stat st {};
    return ::stat(dir.Child(p.Name).c_str(), &st) == 0 ? st.st_ino : 0;
  };
  std::vector<ino_t> inodes;
  for (const TPhoto& p : photos) inodes.push_back(inode(p));
  Clock::time_point start = Clock::now();
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) RewriteAll(dir.Str(), photos);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (size_t i = 0; i < photos.size(); ++i) {
    const TPhoto& p = photos[i];
    EXPECT_TRUE(test::ReadFile(dir.Child(p.Name)) == p.Rewritten) << p.Name;
    // A date change is written into the file itself, on one page or two; a new tag through a new file.
    EXPECT_EQ(inode(p) == inodes[i], p.Change != TChange::AddTag) << p.Name;
  }

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> delay(0, runTime.count() * 11 / 10);
  int rounds = 0, killedMidway = 0, tempFilesLeft = 0, patchesTakenBack = 0;
  // A fixed number of rounds, never a time budget: a busy machine must not change the verdict.
  const int wanted = test::StressRounds(60, 500);
  for (; rounds < wanted; ++rounds) {
    restore();
    pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) RewriteAll(dir.Str(), photos);
    long us = delay(random);
    timespec wait{us / 1000000, (us % 1000000) * 1000};
    ::nanosleep(&wait, nullptr);
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);

    // What the next run would do first: the leftovers of a new file are removed, a photo patched
    // part-way gets its old bytes back.
    const std::vector<fs::path> entries{fs::directory_iterator(dir.Path()), fs::directory_iterator()};
    for (const fs::path& e : entries) {
      std::string entry = e.filename().string();
      if (std::any_of(photos.begin(), photos.end(), [&](const TPhoto& p) { return p.Name == entry; }))
        continue;
      const auto of = std::find_if(photos.begin(), photos.end(), [&](const TPhoto& p) {
        return p.Change != TChange::Date && IsTempFileOf(entry, p.Name);
      });
      EXPECT_TRUE(of != photos.end()) << "round " << rounds << ": stray file " << entry;
      ++tempFilesLeft;
      std::vector<TRecoveredRewrite> found;
      ASSERT_TRUE(SystemFileSystem().RecoverRewrite(e.string(), found));
      ASSERT_EQ(found.size(), 1u) << entry;
      const bool patched = of != photos.end() && of->Change == TChange::DateAcrossPages;
      EXPECT_TRUE(found[0].Outcome == TRecoveryOutcome::Cleaned ||
                  (patched && found[0].Outcome == TRecoveryOutcome::Restored))
          << entry << ": " << found[0].Detail;
      patchesTakenBack += found[0].Outcome == TRecoveryOutcome::Restored;
    }
    int oldCount = 0, newCount = 0;
    for (const TPhoto& p : photos) {
      std::string now = test::ReadFile(dir.Child(p.Name));
      bool isOld = now == p.Original, isNew = now == p.Rewritten;
      EXPECT_TRUE(isOld || isNew) << "round " << rounds << ": " << p.Name << " is neither old nor new ("
                                  << now.size() << " bytes)";
      oldCount += isOld;
      newCount += isNew;
    }
    if (oldCount > 0 && newCount > 0) ++killedMidway;
    EXPECT_TRUE(test::LeftoversIn(dir.Str()).empty()) << "round " << rounds;
  }
  // How often a kill landed between two photos, how many files a killed write left for the next
  // run, and how many patches that run took back.
  std::cout << rounds << " rounds (" << runTime.count() << " us per undisturbed run), " << killedMidway
            << " killed midway, " << tempFilesLeft << " temporary files or records left behind, "
            << patchesTakenBack << " patches taken back\n";
  EXPECT_GT(killedMidway, 0) << "no kill landed during the rewrites";
}

namespace {

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Photos rewritten in place: those with a second name in another folder, and those of another
// owner, which the writer — running as a third user who may write them — cannot give a new file.
// Padded to megabytes, so that kills land in the copy over the photo too.
class TCrashSafetyInPlace : public test::TOnEachVolume {
 protected:
  void SetUp() override {
    TOnEachVolume::SetUp();
    if (IsSkipped()) return;
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give photos to other users";
    m_Photos =
        MakePhotos({"Canon_40D.jpg", "Pentax_K10D.jpg", "Sony_HDR-HC3.jpg", "Canon_PowerShot_S40.jpg",
                    "PaintTool_sample.jpg", "Canon_40D_photoshop_import.jpg"},
                   {TChange::DateAcrossPages, TChange::AddTag}, GetParam() == "tmpfs" ? 1 << 20 : 3 << 20);
    for (const std::string& folder : {Folder(), Links(), Home()}) {
      fs::create_directories(folder);
      ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    }
    for (size_t i = 0; i < m_Photos.size(); ++i) {
      const std::string path = PhotoPath(i);
      test::WriteFile(path, m_Photos[i].Original);
      ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
      if (Linked(i)) {
        ASSERT_EQ(::link(path.c_str(), (Links() + "/" + m_Photos[i].Name).c_str()), 0);
      } else {
        ASSERT_EQ(::chown(path.c_str(), 4321, 4321), 0);
      }
    }
  }

  std::string Folder() const { return Child("photos"); }
  std::string Links() const { return Child("links"); }
  std::string Home() const { return Child("home"); }
  std::string PhotoPath(size_t i) const { return Folder() + "/" + m_Photos[i].Name; }
  static bool Linked(size_t i) { return i % 2 == 0; }

  // Writes the old contents back into each photo itself: its links and owner stay.
  void Restore() const {
    for (size_t i = 0; i < m_Photos.size(); ++i) test::WriteFile(PhotoPath(i), m_Photos[i].Original);
  }

  pid_t StartWriter() const {
    pid_t pid = ::fork();
    if (pid == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
      RewriteAll(Folder(), m_Photos);
    }
    return pid;
  }

  // Until a photo begins to be overwritten, which changes its modified time (false: none did
  // within `limit`, or the writer ended).
  bool AwaitOverwrite(pid_t writer, std::chrono::microseconds limit) const {
    std::vector<struct timespec> before;
    for (size_t i = 0; i < m_Photos.size(); ++i) before.push_back(Stat(PhotoPath(i)).st_mtim);
    const Clock::time_point end = Clock::now() + limit;
    siginfo_t info{};
    while (Clock::now() < end && ::waitid(P_PID, writer, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0) {
      for (size_t i = 0; i < m_Photos.size(); ++i) {
        const struct timespec now = Stat(PhotoPath(i)).st_mtim;
        if (now.tv_sec != before[i].tv_sec || now.tv_nsec != before[i].tv_nsec) return true;
      }
    }
    return false;
  }
  static struct stat Stat(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
  }

  std::vector<TPhoto> m_Photos;
};

TEST_P(TCrashSafetyInPlace, AKilledRewriteIsRepairedByTheNextRunOrByRecover) {
  Restore();
  Clock::time_point start = Clock::now();
  pid_t pid = StartWriter();
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  for (size_t i = 0; i < m_Photos.size(); ++i) {
    EXPECT_TRUE(test::ReadFile(PhotoPath(i)) == m_Photos[i].Rewritten) << m_Photos[i].Name;
    if (Linked(i)) {
      EXPECT_EQ(InodeOf(Links() + "/" + m_Photos[i].Name), InodeOf(PhotoPath(i)));
    }
  }
  ASSERT_TRUE(test::LeftoversIn(Root()).empty());

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> delay(0, runTime.count() * 11 / 10);
  const int rounds = test::StressRounds(8, 50);
  int killedMidway = 0, torn = 0, restored = 0, roundsWithLeftovers = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Restore();
    pid = StartWriter();
    ASSERT_GT(pid, 0);
    // Every other round the kill lands while a photo is overwritten, or just after.
    long us = delay(random);
    if (round % 2 == 1 && AwaitOverwrite(pid, runTime * 2))
      us = std::uniform_int_distribution<long>(0, 3000)(random);
    timespec wait{us / 1000000, (us % 1000000) * 1000};
    ::nanosleep(&wait, nullptr);
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);

    int oldCount = 0, newCount = 0;
    std::vector<size_t> tornNow;
    for (size_t i = 0; i < m_Photos.size(); ++i) {
      const TPhoto& p = m_Photos[i];
      const std::string now = test::ReadFile(PhotoPath(i));
      const bool isOld = now == p.Original, isNew = now == p.Rewritten;
      oldCount += isOld;
      newCount += isNew;
      if (!isOld && !isNew) {
        tornNow.push_back(i);
        EXPECT_TRUE(platform::PathExists(Folder() + "/." + p.Name + ".fw-intent.tmp"))
            << p.Name << " is torn without a record to repair it";
      }
      if (Linked(i)) {
        EXPECT_EQ(InodeOf(Links() + "/" + p.Name), InodeOf(PhotoPath(i))) << p.Name;
      }
    }
    if (oldCount > 0 && newCount > 0) ++killedMidway;
    torn += static_cast<int>(tornNow.size());
    if (!test::LeftoversIn(Root()).empty()) ++roundsWithLeftovers;

    // The next run that walks the folder (changing only an attribute), or --recover.
    const std::vector<std::string> repair =
        round % 2 == 0 ? std::vector<std::string>{"--recover", Folder()}
                       : std::vector<std::string>{"--set", "SubDir=1",  "--set", "ProcessFile=1",
                                                  "--set", "Archive=1", Folder()};
    // A run fails a torn photo it meets before its leftovers (it was read torn); --recover does not.
    const int exit = test::RunProgram(Home(), repair);
    EXPECT_TRUE(exit == 0 || (exit == 1 && round % 2 == 1 && !tornNow.empty()))
        << "exit status " << exit << "\n"
        << test::ReadFile(Home() + "/out.txt");
    for (size_t i = 0; i < m_Photos.size(); ++i) {
      const std::string now = test::ReadFile(PhotoPath(i));
      const bool wasTorn = std::find(tornNow.begin(), tornNow.end(), i) != tornNow.end();
      EXPECT_TRUE(now == m_Photos[i].Original || (!wasTorn && now == m_Photos[i].Rewritten))
          << m_Photos[i].Name << " after the repair (" << now.size() << " bytes)";
      restored += wasTorn && now == m_Photos[i].Original;
    }
    EXPECT_TRUE(test::LeftoversIn(Root()).empty()) << test::ReadFile(Home() + "/out.txt");
  }
  std::cout << GetParam() << ": " << rounds << " rounds (" << runTime.count() << " us per undisturbed run), "
            << killedMidway << " killed midway, " << roundsWithLeftovers << " left leftovers, " << torn
            << " torn photos, " << restored << " restored\n";
  EXPECT_GT(killedMidway, 0) << "no kill landed during the rewrites";
}

INSTANTIATE_TEST_SUITE_P(Volumes, TCrashSafetyInPlace,
                         ::testing::Values(std::string("disk"), std::string("tmpfs")), test::VolumeName);

}  // namespace
}  // namespace fennrow

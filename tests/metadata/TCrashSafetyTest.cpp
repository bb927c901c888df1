// A process that rewrites photos is killed at random moments: afterwards every photo holds either
// its old or its complete new contents, never a mix, and only a killed rename-route write may leave
// its temporary file behind. The date changes take each route: written into the file itself, and,
// for dates on two pages, through a new file.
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

#include "core/UDateTime.h"
#include "metadata/UImgInfo.h"
#include "UMetadataFixtures.h"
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

std::vector<TPhoto> MakePhotos() {
  std::vector<TPhoto> photos;
  for (const char* file : {"Canon_40D.jpg", "Canon_DIGITAL_IXUS_400.jpg", "Pentax_K10D.jpg", "Canon_PowerShot_S40.jpg",
                           "Sony_HDR-HC3.jpg", "Fujifilm_FinePix_E500.jpg"}) {
    std::string original = test::ReadFile((test::CameraJpegDir() / file).string());
    for (TChange change : {TChange::Date, TChange::DateAcrossPages, TChange::AddTag}) {
      auto rewrite = [change](const std::string& bytes) {
        TImgInfo info;
        info.LoadFromBytes(bytes);
        Change(info, change);
        return info.BuildJpeg(bytes);
      };
      std::string before = original;
      if (change == TChange::DateAcrossPages) before = test::PaddedAcrossPage(original, rewrite(original));
      const char* prefix = change == TChange::Date ? "date-" : change == TChange::AddTag ? "add-" : "pages-";
      photos.push_back({prefix + std::string(file), change, before, rewrite(before)});
    }
  }
  return photos;
}

// The child: rewrites every photo once, then ends without running any exit handler of the test.
// The photos are loaded by name, or kept open from loading to saving, reading everything or, as
// a date change of the program does, only the EXIF data: each change meets each way.
[[noreturn]] void RewriteAll(const test::TTempDir& dir, const std::vector<TPhoto>& photos) {
  int status = 0;
  for (size_t i = 0; i < photos.size(); ++i) {
    const TPhoto& p = photos[i];
    try {
      const size_t way = (i + i / 3) % 3;
      TImgInfo info(way == 2 ? mdkind::Exif : mdkind::Default);
      if (way == 0) {
        info.LoadFromFile(dir.Child(p.Name));
      } else {
        info.LoadFromFileToChange(dir.Child(p.Name));
      }
      Change(info, p.Change);
      info.SaveToFile(dir.Child(p.Name));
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
  const std::vector<TPhoto> photos = MakePhotos();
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
    struct stat st{};
    return ::stat(dir.Child(p.Name).c_str(), &st) == 0 ? st.st_ino : 0;
  };
  std::vector<ino_t> inodes;
  for (const TPhoto& p : photos) inodes.push_back(inode(p));
  Clock::time_point start = Clock::now();
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) RewriteAll(dir, photos);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (size_t i = 0; i < photos.size(); ++i) {
    const TPhoto& p = photos[i];
    EXPECT_TRUE(test::ReadFile(dir.Child(p.Name)) == p.Rewritten) << p.Name;
    // The date change on one page is written into the file itself, the others through a new file.
    EXPECT_EQ(inode(p) == inodes[i], p.Change == TChange::Date) << p.Name;
  }

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> delay(0, runTime.count() * 11 / 10);
  int rounds = 0, killedMidway = 0, tempFilesLeft = 0;
  // A fixed number of rounds, never a time budget: a busy machine must not change the verdict.
  const int wanted = test::StressRounds(60, 500);
  for (; rounds < wanted; ++rounds) {
    restore();
    pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) RewriteAll(dir, photos);
    long us = delay(random);
    timespec wait{us / 1000000, (us % 1000000) * 1000};
    ::nanosleep(&wait, nullptr);
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);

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
    for (const auto& e : fs::directory_iterator(dir.Path())) {
      std::string entry = e.path().filename().string();
      if (std::any_of(photos.begin(), photos.end(), [&](const TPhoto& p) { return p.Name == entry; })) continue;
      bool ofRenameRoute = std::any_of(photos.begin(), photos.end(), [&](const TPhoto& p) {
        return p.Change != TChange::Date && IsTempFileOf(entry, p.Name);
      });
      EXPECT_TRUE(ofRenameRoute) << "round " << rounds << ": stray file " << entry;
      ++tempFilesLeft;
      fs::remove(e.path());
    }
  }
  // How often a kill landed between two photos, and how many temporary files a killed
  // rename-route write left: there is no one left to remove them.
  std::cout << rounds << " rounds (" << runTime.count() << " us per undisturbed run), " << killedMidway
            << " killed midway, " << tempFilesLeft << " temporary files left behind\n";
  EXPECT_GT(killedMidway, 0) << "no kill landed during the rewrites";
}

}  // namespace fennrow

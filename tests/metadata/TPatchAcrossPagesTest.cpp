// A photo-date change whose values lie on more than one page is patched into the photo itself,
// like one inside a page: the photo keeps its inode and birth time and its folder its modified
// time. A run killed during such patches leaves, after the next run or --recover, every photo
// wholly old or wholly new.
#include <fcntl.h>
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
#include "UOracle.h"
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

constexpr const char* kWhen = "2021-03-04 05:06:07";
constexpr const char* kExifWhen = "\"2021:03:04 05:06:07\"";  // as exiftool's JSON gives it
constexpr size_t kPage = 4096;

// IFD0's DateTime, and the EXIF directory's DateTimeOriginal and DateTimeDigitized, each on a page
// of its own: a long description and a long user comment lie between them.
std::string ThreePageDatesJpeg() {
  test::TTiffBytes t(false);
  const uint32_t filler = 5000, exif = 8 + 2 + 3 * 12 + 4 + 20 + filler;
  const uint32_t original = exif + 2 + 3 * 12 + 4, comment = original + 20, digitized = comment + filler;
  t.U16(3).Entry(0x010E, 2, filler, 8 + 2 + 3 * 12 + 4 + 20).Entry(0x0132, 2, 20, 8 + 2 + 3 * 12 + 4);
  t.Entry(0x8769, 4, 1, exif).U32(0);
  t.Bytes(std::string("2008:05:30 15:56:01\0", 20)).Bytes(std::string(filler - 1, 'd') + '\0');
  t.U16(3).Entry(0x9003, 2, 20, original).Entry(0x9004, 2, 20, digitized).Entry(0x9286, 7, filler, comment);
  t.U32(0);
  t.Bytes(std::string("2008:05:30 15:56:02\0", 20))
      .Bytes(std::string(8, '\0') + std::string(filler - 8, 'c'));
  t.Bytes(std::string("2008:05:30 15:56:03\0", 20));
  return test::Jpeg({test::ExifSegment(t.Str())});
}

// The photo with its date tags set, as the program's writer sets them (existing tags only).
std::string WithNewDates(const std::string& bytes) {
  TImgInfo info;
  info.LoadFromBytes(bytes);
  for (const char* name : {"DateTimeOriginal", "DateTimeDigitized", "DateTime"}) {
    if (TTag* tag = info.ExifData()->TagByName(name)) tag->SetDateTime(EncodeDateTime(2021, 3, 4, 5, 6, 7));
  }
  return info.BuildJpeg(bytes);
}

// Whether the bytes that differ lie on more than one page.
bool StraddlesPages(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a == b) return false;
  size_t first = 0, last = a.size() - 1;
  while (a[first] == b[first]) ++first;
  while (a[last] == b[last]) --last;
  return first / kPage != last / kPage;
}

struct TPhoto {
  std::string Name, Original, Rewritten;
};

// The fixtures built here, the camera photos padded so that their dates straddle a page
// boundary, and the camera photos whose dates happen to straddle one.
std::vector<TPhoto> PhotosAcrossPages(size_t& straddlingAsTaken) {
  std::vector<TPhoto> photos;
  auto add = [&](const std::string& name, const std::string& bytes) {
    if (bytes.empty()) return;
    const std::string rewritten = WithNewDates(bytes);
    if (StraddlesPages(bytes, rewritten)) photos.push_back({name, bytes, rewritten});
  };
  add("three-pages.jpg", ThreePageDatesJpeg());
  straddlingAsTaken = 0;
  for (const auto& entry : fs::directory_iterator(test::CameraJpegDir())) {
    const std::string file = entry.path().filename().string();
    const std::string bytes = test::ReadFile(entry.path().string());
    try {
      const std::string rewritten = WithNewDates(bytes);
      if (rewritten.size() != bytes.size() || rewritten == bytes) continue;
      const size_t before = photos.size();
      add(file, bytes);
      straddlingAsTaken += photos.size() - before;
      if (photos.size() == before) add("padded-" + file, test::PaddedAcrossPage(bytes, rewritten));
    } catch (const EExif&) {
      // A camera file the writer refuses is not a case of this test.
    }
  }
  return photos;
}

struct TIdentity {
  ino_t Inode = 0;
  int64_t BornSec = 0;
  uint32_t BornNsec = 0;
  bool HasBirth = false;
  struct timespec Modified {};
};

TIdentity IdentityOf(const std::string& path) {
  struct statx sx {};
  TIdentity id;
  EXPECT_EQ(::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME | STATX_MTIME, &sx),
            0)
      << path;
  id.Inode = sx.stx_ino;
  id.HasBirth = (sx.stx_mask & STATX_BTIME) != 0;
  id.BornSec = sx.stx_btime.tv_sec;
  id.BornNsec = sx.stx_btime.tv_nsec;
  id.Modified = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
  return id;
}

class TPatchAcrossPages : public test::TOnEachVolume {
 protected:
  std::string Folder() const { return Child("photos"); }
  std::string Home() const { return Child("home"); }
};

TEST_P(TPatchAcrossPages, KeepsThePhotosInodeBirthTimeAndItsFoldersModifiedTime) {
  size_t asTaken = 0;
  const std::vector<TPhoto> photos = PhotosAcrossPages(asTaken);
  ASSERT_GE(photos.size(), 3u);
  std::cout << photos.size() << " photos whose dates straddle a page boundary, " << asTaken
            << " of them camera photos as taken\n";
  fs::create_directories(Folder());
  fs::create_directories(Home());
  std::vector<std::string> args = {"--photo", kWhen};
  for (const TPhoto& p : photos) {
    test::WriteFile(Folder() + "/" + p.Name, p.Original);
    args.push_back(Folder() + "/" + p.Name);
  }
  // The folder's times settle before the run, so a change by the run shows.
  const struct timespec folderTimes[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Folder().c_str(), folderTimes, 0), 0);
  std::vector<TIdentity> before;
  for (const TPhoto& p : photos) before.push_back(IdentityOf(Folder() + "/" + p.Name));

  ASSERT_EQ(test::RunProgram(Home(), args), 0) << test::ReadFile(Home() + "/out.txt");

  for (size_t i = 0; i < photos.size(); ++i) {
    SCOPED_TRACE(photos[i].Name);
    const std::string path = Folder() + "/" + photos[i].Name;
    EXPECT_TRUE(test::ReadFile(path) == photos[i].Rewritten);
    const TIdentity after = IdentityOf(path);
    EXPECT_EQ(after.Inode, before[i].Inode);
    if (after.HasBirth) {
      EXPECT_EQ(after.BornSec, before[i].BornSec);
      EXPECT_EQ(after.BornNsec, before[i].BornNsec);
    }
    auto tags = test::ExiftoolTags(path);
    int dates = 0;
    for (const char* key : {"IFD0:ModifyDate", "ExifIFD:DateTimeOriginal", "ExifIFD:CreateDate"}) {
      if (!tags.contains(key)) continue;
      ++dates;
      EXPECT_EQ(tags[key], kExifWhen) << key;
    }
    EXPECT_GT(dates, 0);
  }
  const TIdentity folder = IdentityOf(Folder());
  EXPECT_EQ(folder.Modified.tv_sec, folderTimes[1].tv_sec) << "no file was added or replaced in the folder";
  EXPECT_EQ(folder.Modified.tv_nsec, 0);
  EXPECT_TRUE(test::LeftoversIn(Folder()).empty());
}

INSTANTIATE_TEST_SUITE_P(Volumes, TPatchAcrossPages, test::kEachVolume, test::VolumeName);

// The child: changes the dates of every photo once, as the program does (only the EXIF data is
// read, the photo stays open from reading to writing), then ends without the test's exit handlers.
[[noreturn]] void PatchAll(const std::string& folder, const std::vector<TPhoto>& photos) {
  int status = 0;
  for (const TPhoto& p : photos) {
    try {
      TImgInfo info(mdkind::Exif);
      info.LoadFromFileToChange(folder + "/" + p.Name);
      for (const char* name : {"DateTimeOriginal", "DateTimeDigitized", "DateTime"}) {
        if (TTag* tag = info.ExifData()->TagByName(name))
          tag->SetDateTime(EncodeDateTime(2021, 3, 4, 5, 6, 7));
      }
      info.SaveToFile(folder + "/" + p.Name);
    } catch (const std::exception&) {
      status = 1;
    }
  }
  ::_exit(status);
}

class TCrashSafetyPatch : public TPatchAcrossPages {
 protected:
  // Until a patch's record shows in the folder (false: none within `limit`, or the writer ended).
  bool AwaitRecord(pid_t writer, std::chrono::microseconds limit) const {
    const Clock::time_point end = Clock::now() + limit;
    siginfo_t info{};
    while (Clock::now() < end && ::waitid(P_PID, writer, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0) {
      for (const auto& entry : fs::directory_iterator(Folder())) {
        if (entry.path().filename().string().ends_with(".fw-intent.tmp")) return true;
      }
    }
    return false;
  }
};

TEST_P(TCrashSafetyPatch, AKilledPatchIsTakenBackByTheNextRunOrByRecover) {
  size_t asTaken = 0;
  std::vector<TPhoto> photos;
  // Copies, so that most of a run is spent patching.
  for (int copy = 0; copy < 3; ++copy) {
    for (TPhoto p : PhotosAcrossPages(asTaken)) {
      p.Name = std::to_string(copy) + "-" + p.Name;
      photos.push_back(std::move(p));
    }
  }
  fs::create_directories(Folder());
  fs::create_directories(Home());
  auto restore = [&] {
    for (const TPhoto& p : photos) test::WriteFile(Folder() + "/" + p.Name, p.Original);
  };

  restore();
  Clock::time_point start = Clock::now();
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) PatchAll(Folder(), photos);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (const TPhoto& p : photos)
    ASSERT_TRUE(test::ReadFile(Folder() + "/" + p.Name) == p.Rewritten) << p.Name;

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> delay(0, runTime.count() * 11 / 10);
  const int rounds = test::StressRounds(10, 200);
  int killedMidway = 0, recordsLeft = 0, tornBeforeRepair = 0, takenBack = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    restore();
    pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) PatchAll(Folder(), photos);
    // Every other round the kill lands while a record is there, or just after.
    long us = delay(random);
    if (round % 2 == 1 && AwaitRecord(pid, runTime * 2))
      us = std::uniform_int_distribution<long>(0, 300)(random);
    timespec wait{us / 1000000, (us % 1000000) * 1000};
    ::nanosleep(&wait, nullptr);
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);

    std::vector<bool> wasOld;
    for (const TPhoto& p : photos) {
      const std::string now = test::ReadFile(Folder() + "/" + p.Name);
      tornBeforeRepair += now != p.Original && now != p.Rewritten;
      wasOld.push_back(now == p.Original);
    }
    recordsLeft += static_cast<int>(test::LeftoversIn(Folder()).size());

    // The next run that walks the folder (changing only an attribute), or --recover.
    const std::vector<std::string> repair =
        round % 2 == 0 ? std::vector<std::string>{"--recover", Folder()}
                       : std::vector<std::string>{"--set", "SubDir=1",  "--set", "ProcessFile=1",
                                                  "--set", "Archive=1", Folder()};
    EXPECT_EQ(test::RunProgram(Home(), repair), 0) << test::ReadFile(Home() + "/out.txt");
    const std::string out = test::ReadFile(Home() + "/out.txt");

    int oldCount = 0, newCount = 0;
    for (const TPhoto& p : photos) {
      const std::string now = test::ReadFile(Folder() + "/" + p.Name);
      const bool isOld = now == p.Original, isNew = now == p.Rewritten;
      EXPECT_TRUE(isOld || isNew) << p.Name << " is neither old nor new after the repair";
      oldCount += isOld;
      newCount += isNew;
      takenBack += isOld && !wasOld[&p - photos.data()];
    }
    killedMidway += oldCount > 0 && newCount > 0;
    EXPECT_TRUE(test::LeftoversIn(Folder()).empty()) << out;
  }
  std::cout << GetParam() << ": " << rounds << " rounds of " << photos.size() << " photos ("
            << runTime.count() << " us per undisturbed run), " << killedMidway << " killed midway, "
            << recordsLeft << " records left, " << tornBeforeRepair << " photos torn before the repair, "
            << takenBack << " patches taken back\n";
  EXPECT_GT(killedMidway, 0) << "no kill landed during the patches";
}

INSTANTIATE_TEST_SUITE_P(Volumes, TCrashSafetyPatch,
                         ::testing::Values(std::string("disk"), std::string("tmpfs")), test::VolumeName);

}  // namespace
}  // namespace fennrow

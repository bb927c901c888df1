// A change that keeps the EXIF block's size is written into the block where it lies, without
// reading or copying the image data; every other save rebuilds the file. Either way the file ends
// exactly as the rebuild describes it, whether it was loaded by name or kept open for the change.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "UMetadataFixtures.h"
#include "UOracle.h"
#include "core/UDateTime.h"
#include "metadata/UImgInfo.h"
#include "support/UTestSupport.h"

namespace fennrow {

namespace {

// Bytes this thread has read with read() and pread() so far.
uint64_t BytesRead() {
  std::ifstream io("/proc/thread-self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  ADD_FAILURE() << "no rchar in /proc/thread-self/io";
  return 0;
}

ino_t Inode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

std::string Camera(const char* name) {
  return test::ReadFile((test::CameraJpegDir() / name).string());
}

void SetDates(TImgInfo& info, bool addArtist = false) {
  for (const char* name : {"DateTimeOriginal", "DateTimeDigitized", "DateTime"}) {
    info.ExifData()->AddTagByName(name)->SetDateTime(EncodeDateTime(2019, 7, 14, 21, 5, 9));
  }
  if (addArtist) info.ExifData()->AddTagByName("Artist")->SetString("Someone");
}

// How a test loads the photo: by name; kept open for the change; kept open and reading only the
// EXIF data, as the photo-date writer does (it stops after the EXIF segment); read by name with
// only the EXIF data, as a listing reads ahead, and taken up for the change.
enum class TLoad { ByName, KeptOpen, ExifOnly, ReadAhead };
constexpr TLoad kLoads[] = {TLoad::ByName, TLoad::KeptOpen, TLoad::ExifOnly, TLoad::ReadAhead};

std::string LoadName(TLoad how) {
  return how == TLoad::ByName     ? ", by name"
         : how == TLoad::KeptOpen ? ", kept open"
         : how == TLoad::ExifOnly ? ", kept open, EXIF only"
                                  : ", read ahead";
}

// `damaged`: a read-ahead that cannot be taken up is loaded again, as the photo-date writer does.
std::unique_ptr<TImgInfo> Load(const std::string& path, TLoad how, bool damaged = false) {
  const bool exifOnly = how == TLoad::ExifOnly || how == TLoad::ReadAhead;
  auto info = std::make_unique<TImgInfo>(exifOnly ? mdkind::Exif : mdkind::Default);
  if (how == TLoad::ByName || how == TLoad::ReadAhead) {
    info->LoadFromFile(path);
  } else {
    info->LoadFromFileToChange(path);
  }
  if (how == TLoad::ReadAhead && !info->ResumeToChange(path, nullptr, nullptr)) {
    EXPECT_TRUE(damaged) << "not taken up";
    info = std::make_unique<TImgInfo>(mdkind::Exif);
    info->LoadFromFileToChange(path);
  }
  return info;
}

// What a save of the changed metadata makes of `original`.
std::string Rebuilt(const std::string& original, bool addArtist = false) {
  TImgInfo info;
  info.LoadFromBytes(original);
  SetDates(info, addArtist);
  return info.BuildJpeg(original);
}

}  // namespace

TEST(TImgInfo, WritesADateChangeIntoTheExifBlockWithoutReadingTheImageData) {
  test::TTempDir dir;
  for (const char* name : {"Canon_40D.jpg", "Pentax_K10D.jpg", "Sony_HDR-HC3.jpg"}) {
    for (TLoad how : kLoads) {
      SCOPED_TRACE(name + LoadName(how));
      std::string original = Camera(name);
      const size_t scan = original.size() - test::SplitJpeg(original).Scan.size();
      const size_t sosLength =
          static_cast<uint8_t>(original[scan + 2]) << 8 | static_cast<uint8_t>(original[scan + 3]);
      original.insert(scan + 2 + sosLength, std::string(4 << 20, '\x55'));  // a photo's worth of image data
      const std::string expected = Rebuilt(original);
      ASSERT_EQ(expected.size(), original.size());
      const std::string path = dir.Child(name);
      test::WriteFile(path, original);
      const ino_t inode = Inode(path);

      const uint64_t start = BytesRead();
      std::unique_ptr<TImgInfo> info = Load(path, how);
      SetDates(*info);
      info->SaveToFile(path);
      // The segments before the image data, read once to load and the EXIF block once more to
      // check it before writing.
      EXPECT_LT(BytesRead() - start, scan + 65536);
      EXPECT_TRUE(test::ReadFile(path) == expected);
      EXPECT_EQ(Inode(path), inode);
      // Said only where it is known: a save through the file kept open.
      EXPECT_EQ(info->SaveKeptFile(), how != TLoad::ByName);
    }
  }
}

TEST(TImgInfo, RebuildsTheFileWhenTheChangeIsNotOneOfValuesOfTheBlock) {
  const std::string camera = Camera("Canon_40D.jpg");
  struct Case {
    const char* Name;
    std::string Original;
    bool AddArtist;
    bool Renamed;  // must go through a new file
    bool Kept;     // must be written into the file itself (where the save can tell)
  };
  const Case cases[] = {
      // A rebuild puts the EXIF segment first: the layout changes.
      {"a comment before the EXIF segment",
       camera.substr(0, 2) + test::Segment(0xFE, "first") + camera.substr(2), false, false, false},
      // Patched in place under a record of its spans, as a change on one page is without one.
      {"dates on two pages", test::PaddedAcrossPage(camera, Rebuilt(camera)), false, false, true},
      {"a tag added", camera, true, true, false},
  };
  test::TTempDir dir;
  for (const Case& c : cases) {
    for (TLoad how : kLoads) {
      SCOPED_TRACE(c.Name + LoadName(how));
      ASSERT_FALSE(c.Original.empty());
      const std::string expected = Rebuilt(c.Original, c.AddArtist);
      ASSERT_NE(expected, c.Original);
      const std::string path = dir.Child(std::string(c.Name) + ".jpg");
      test::WriteFile(path, c.Original);
      const ino_t inode = Inode(path);

      std::unique_ptr<TImgInfo> info = Load(path, how);
      SetDates(*info, c.AddArtist);
      info->SaveToFile(path);
      EXPECT_TRUE(test::ReadFile(path) == expected);
      // A rebuilt head of the same size on one page is written in place too.
      if (info->SaveKeptFile()) {
        EXPECT_EQ(Inode(path), inode);
      }
      if (c.Renamed) {
        EXPECT_FALSE(info->SaveKeptFile());
        EXPECT_NE(Inode(path), inode);
      }
      if (c.Kept) {
        EXPECT_EQ(Inode(path), inode);
        EXPECT_EQ(info->SaveKeptFile(), how != TLoad::ByName);
      }
    }
  }
}

// A listing's read-ahead serves the change only while the file has the size and modified time it
// had then, or the modified time the caller itself gave it since. The save checks the bytes too.
TEST(TImgInfo, TakesUpAReadAheadOnlyWhileTheFileIsAsItWasRead) {
  struct Case {
    const char* Name;
    uint32_t Kinds;
    bool Touch, SayTouched, Grow, OtherName;
    bool TakenUp;
    bool Replaced = false;  // by another file of the same bytes and times
  };
  const Case cases[] = {
      {"unchanged", mdkind::Exif, false, false, false, false, true},
      {"a new modified time", mdkind::Exif, true, false, false, false, false},
      {"a new modified time the caller gave it", mdkind::Exif, true, true, false, false, true},
      {"one byte longer, modified time kept", mdkind::Exif, false, false, true, false, false},
      {"read with every kind", mdkind::Default, false, false, false, false, false},
      {"another file's name", mdkind::Exif, false, false, false, true, false},
      {"another file of the same bytes and times in its place", mdkind::Exif, false, false, false, false, false,
       true},
  };
  test::TTempDir dir;
  const std::string original = Camera("Canon_40D.jpg");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir.Child("photo.jpg"), other = dir.Child("other.jpg");
    test::WriteFile(path, original);
    test::WriteFile(other, original);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    TImgInfo info(c.Kinds);
    info.LoadFromFile(path);

    TFileTime given{};
    if (c.Touch) {
      const timespec times[2] = {before.st_atim, {before.st_mtim.tv_sec - 3600, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
      given = TFileTime{before.st_mtim.tv_sec - 3600, 0};
    }
    if (c.Grow) {
      test::WriteFile(path, original + '\0');
      const timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    if (c.Replaced) {
      const timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
      ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
    }
    const bool takenUp = info.ResumeToChange(c.OtherName ? other : path, nullptr, c.SayTouched ? &given : nullptr);
    EXPECT_EQ(takenUp, c.TakenUp);
    if (!takenUp) continue;
    SetDates(info);
    const ino_t inode = Inode(path);
    info.SaveToFile(path);
    EXPECT_TRUE(test::ReadFile(path) == Rebuilt(original));
    EXPECT_EQ(Inode(path), inode);
  }
}

// Another program changes the camera make meanwhile, in the file or by saving a new file in its
// place.
TEST(TImgInfo, RefusesADateChangeWhenTheExifBlockChangedAfterItWasRead) {
  test::TTempDir dir;
  const std::string path = dir.Child("photo.jpg");
  for (TLoad how : kLoads) {
    for (bool replaced : {false, true}) {
      SCOPED_TRACE((replaced ? "replaced" : "in place") + LoadName(how));
      test::WriteFile(path, Camera("Canon_40D.jpg"));
      std::unique_ptr<TImgInfo> info = Load(path, how);
      SetDates(*info);

      std::string changed = test::ReadFile(path);
      const size_t make = changed.find("Canon");
      ASSERT_NE(make, std::string::npos);
      changed[make] = 'K';
      test::WriteFile(replaced ? dir.Child("new.jpg") : path, changed);
      if (replaced) {
        ASSERT_EQ(::rename(dir.Child("new.jpg").c_str(), path.c_str()), 0);
      }
      EXPECT_THROW(info->SaveToFile(path), EExifWriter);
      EXPECT_TRUE(test::ReadFile(path) == changed);
    }
  }
}

// Damaged real files take each route without crashing: the dates are written, or EExif is raised
// and the file is left as it was.
TEST(TImgInfo, ChangesTheDatesOfDamagedFilesOrLeavesThemAsTheyWere) {
  std::vector<std::filesystem::path> files = {test::CameraJpegDir() / "corrupted.jpg"};
  for (const auto& e : std::filesystem::directory_iterator(test::CameraJpegDir() / "invalid")) {
    if (e.path().extension() == ".jpg") files.push_back(e.path());
  }
  test::TTempDir dir;
  for (const auto& file : files) {
    for (TLoad how : kLoads) {
      for (bool addArtist : {false, true}) {
        SCOPED_TRACE(file.filename().string() + LoadName(how) + (addArtist ? ", a tag added" : ""));
        const std::string original = test::ReadFile(file.string());
        const std::string path = dir.Child("photo.jpg");
        test::WriteFile(path, original);
        try {
          std::unique_ptr<TImgInfo> info = Load(path, how, true);
          if (!info->HasExif()) info->CreateExifData();
          SetDates(*info, addArtist);
          info->SaveToFile(path);
        } catch (const EExif& e) {
          EXPECT_TRUE(test::ReadFile(path) == original) << e.what();
          continue;
        }
        TImgInfo back;
        try {
          back.LoadFromFile(path);
        } catch (const EExif& e) {
          ADD_FAILURE() << "the written file no longer loads: " << e.what();
          continue;
        }
        ASSERT_TRUE(back.HasExif());
        const TTag* date = back.ExifData()->TagByName("DateTimeOriginal");
        ASSERT_NE(date, nullptr);
        EXPECT_EQ(date->AsDateTime(), EncodeDateTime(2019, 7, 14, 21, 5, 9));
      }
    }
  }
}

}  // namespace fennrow

// Photo-date writes on real camera JPEGs, checked with exiftool as the oracle.
#include "item/UPhotoDate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "app/UAppContext.h"
#include "core/UFaultPoints.h"
#include "engine/TProcessFixtures.h"
#include "engine/UProcess.h"
#include "item/UItemData.h"
#include "metadata/UImgInfo.h"
#include "metadata/UMetadataFixtures.h"
#include "platform/UVolumeFixture.h"
#include "support/UFaultyFileSystem.h"
#include "support/UNtfsVolume.h"
#include "support/URewriteLeftovers.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

using test::Snapshot;
using test::TItemSnapshot;
using test::TLogCapture;
using test::TTempDir;

// exiftool's view of a file ("group:tag" -> printed value), without the file-system entries.
using TExifView = std::map<std::string, std::string>;

TExifView ExifToolView(const std::string& path) {
  TExifView view;
  std::string command = "exiftool -j -a -G1 -struct '" + path + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (!pipe) return view;
  std::string text;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << path;
  // exiftool writes one tag per line: `  "Group:Tag": value,`. -a keeps duplicates; number them.
  static const std::regex line(R"re(^  "([^"]+)": (.*?),?$)re");
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::smatch m;
    std::string one = text.substr(start, end - start);
    if (std::regex_match(one, m, line)) {
      std::string key = m[1];
      if (key.rfind("System:", 0) != 0 && key != "SourceFile") {
        while (view.count(key)) key += "+";
        view[key] = m[2];
      }
    }
    start = end + 1;
  }
  return view;
}

// The entries of `after` that differ from `before`, plus the entries that went missing.
TExifView Changes(const TExifView& before, const TExifView& after) {
  TExifView changes;
  for (const auto& [key, value] : after) {
    auto it = before.find(key);
    if (it == before.end() || it->second != value) changes[key] = value;
  }
  for (const auto& [key, value] : before) {
    if (!after.count(key)) changes[key] = "<removed>";
  }
  return changes;
}

// A crash-safe rewrite puts a new file in place; where the volume cannot set birth times (ext4,
// tmpfs) the birth time is the rewrite's. NTFS keeps it (tested there).
TItemSnapshot WithoutBirthTime(TItemSnapshot snapshot) {
  snapshot.Born = {};
  return snapshot;
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// The JPEG without its EXIF APP1 segments (everything else byte for byte).
std::string WithoutExif(const std::string& jpeg) {
  std::string out = jpeg.substr(0, 2);
  size_t pos = 2;
  while (pos + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[pos]) == 0xFF) {
    uint8_t type = static_cast<uint8_t>(jpeg[pos + 1]);
    if (type == 0xDA) break;
    size_t length = (static_cast<uint8_t>(jpeg[pos + 2]) << 8) | static_cast<uint8_t>(jpeg[pos + 3]);
    bool exif = type == 0xE1 && jpeg.compare(pos + 4, 6, std::string("Exif\0\0", 6)) == 0;
    if (!exif) out += jpeg.substr(pos, 2 + length);
    pos += 2 + length;
  }
  return out + jpeg.substr(pos);
}

// Replaces every occurrence of a text by one of the same length (no offset moves).
std::string ReplaceAll(std::string data, const std::string& from, const std::string& to) {
  for (size_t pos = data.find(from); pos != std::string::npos; pos = data.find(from, pos + to.size())) {
    data.replace(pos, from.size(), to);
  }
  return data;
}

class TPhotoDate : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) std::cout << "Debug log:\n" << Log.Text();
  }

  // A writable copy of a camera file, with odd nanoseconds on both times and a download origin.
  std::string CopyPhoto(const std::string& name, const std::string& as = {}) {
    return PutPhoto(test::ReadFile((test::CameraJpegDir() / name).string()), as.empty() ? name : as);
  }
  std::string PutPhoto(const std::string& bytes, const std::string& name) {
    const std::string path = Dir.Child(name);
    test::WriteFile(path, bytes);
    std::filesystem::permissions(path, std::filesystem::perms(0640));
    test::SetUserXattr(path, "user.xdg.origin.url", "https://example.org/" + name);
    test::SetTimesNs(path, {1500000000, 123456789}, {1400000000, 987654321});
    return path;
  }

  // Only the photo date changes, to Requested.
  void RequestPhoto(TDateTime value) {
    TDateTimeProfile& dt = Context.Profile.DateTime;
    dt.Enabled = true;
    dt.Created.Date = dt.Created.Time = false;
    dt.Modified.Date = dt.Modified.Time = false;
    dt.Accessed.Date = dt.Accessed.Time = false;
    dt.Photo.Advanced = false;
    dt.Photo.Date = dt.Photo.Time = true;
    dt.Photo.Value = value;
  }

  // Read, compute and write one item as the coordinator does.
  bool WriteItem(const std::string& path) {
    TItemData item(&Context);
    if (!item.Read(path)) return false;
    if (!item.ApplyProfile()) return false;
    return item.Write();
  }

  TTempDir Dir;
  TLogCapture Log;
  TAppContext Context;
  const TDateTime Requested = EncodeDateTime(2021, 6, 15, 12, 30, 45);
  const std::string RequestedText = Quoted("2021:06:15 12:30:45");
};

TEST_F(TPhotoDate, UpdatesOnlyTheDateTimeTagOfAPhotoThatHasNoOtherDate) {
  for (bool addExif : {false, true}) {
    SCOPED_TRACE(addExif ? "PhotoAddExif on" : "PhotoAddExif off");
    const std::string path = CopyPhoto("Canon_40D_photoshop_import.jpg", addExif ? "add.jpg" : "plain.jpg");
    TExifView before = ExifToolView(path);
    RequestPhoto(Requested);
    Context.Profile.DateTime.PhotoAddExif = addExif;
    ASSERT_TRUE(WriteItem(path));
    EXPECT_EQ(Changes(before, ExifToolView(path)), (TExifView{{"IFD0:ModifyDate", RequestedText}}));
    EXPECT_TRUE(Log.Contains("WriteExistingExifHeader: Existing EXIF header updated: " + path));
  }
}

TEST_F(TPhotoDate, AddsDateTimeOriginalToExifWithoutDatesOnlyWhenAskedTo) {
  for (bool addExif : {false, true}) {
    SCOPED_TRACE(addExif ? "PhotoAddExif on" : "PhotoAddExif off");
    const std::string path = CopyPhoto("PaintTool_sample.jpg", addExif ? "add.jpg" : "plain.jpg");
    TExifView before = ExifToolView(path);
    TItemSnapshot snapshot = Snapshot(path);
    RequestPhoto(Requested);
    Context.Profile.DateTime.PhotoAddExif = addExif;
    ASSERT_TRUE(WriteItem(path));
    if (addExif) {
      EXPECT_EQ(Changes(before, ExifToolView(path)),
                (TExifView{{"ExifIFD:DateTimeOriginal", RequestedText}}));
    } else {
      EXPECT_EQ(Snapshot(path), snapshot);
    }
  }
}

TEST_F(TPhotoDate, WritesANewExifBlockAndKeepsEverythingElse) {
  const std::string original =
      WithoutExif(test::ReadFile((test::CameraJpegDir() / "Nikon_D70.jpg").string()));
  const std::string path = PutPhoto(original, "noexif.jpg");
  TExifView viewBefore = ExifToolView(path);  // exiftool's read changes the access time
  TItemSnapshot before = Snapshot(path);
  ASSERT_EQ(viewBefore.count("File:ExifByteOrder"), 0u);
  RequestPhoto(Requested);
  Context.Profile.DateTime.PhotoAddExif = true;
  ASSERT_TRUE(WriteItem(path));

  TItemSnapshot after = Snapshot(path);
  EXPECT_EQ(WithoutExif(after.Content), original);
  TExifView changes = Changes(viewBefore, ExifToolView(path));
  EXPECT_EQ(changes["ExifIFD:DateTimeOriginal"], RequestedText);
  // Besides the date, the new block holds the tags the EXIF standard requires.
  const std::set<std::string> newBlock = {"ExifIFD:DateTimeOriginal", "File:ExifByteOrder",
                                          "IFD0:XResolution",         "IFD0:YResolution",
                                          "IFD0:ResolutionUnit",      "IFD0:YCbCrPositioning",
                                          "ExifIFD:ExifVersion",      "ExifIFD:FlashpixVersion",
                                          "ExifIFD:ColorSpace",       "ExifIFD:ComponentsConfiguration",
                                          "ExifIFD:ExifImageWidth",   "ExifIFD:ExifImageHeight"};
  for (const auto& [key, value] : changes) EXPECT_TRUE(newBlock.count(key)) << key << " = " << value;
  EXPECT_EQ(after.Xattrs, before.Xattrs);
  EXPECT_EQ(after.Mode, before.Mode);
  EXPECT_EQ(after.Modified, before.Modified);
  EXPECT_EQ(after.Accessed, before.Accessed);
  EXPECT_TRUE(Log.Contains("WriteNewExifHeader: New EXIF header written: " + path));
}

TEST_F(TPhotoDate, WritesNoNewExifBlockUnlessTheWholeDateIsGiven) {
  const std::string path =
      PutPhoto(WithoutExif(test::ReadFile((test::CameraJpegDir() / "Nikon_D70.jpg").string())), "noexif.jpg");
  RequestPhoto(Requested);
  Context.Profile.DateTime.PhotoAddExif = true;
  Context.Profile.DateTime.MaskSecond = false;
  test::Select(Context, {path});  // reads the photo date, which may touch the access time
  TItemSnapshot before = Snapshot(path);
  ProcessSelection(&Context);
  EXPECT_EQ(Context.Result.FilesFailed, 1);
  EXPECT_EQ(Context.Result.FilesSucceeded, 0);
  EXPECT_EQ(Snapshot(path), before);
  EXPECT_FALSE(Log.Contains("New EXIF header written"));
}

TEST_F(TPhotoDate, LeavesTheModifiedTimeAtTheRequestedOrTheOriginalValue) {
  struct TCase {
    bool ChangeModified;
  };
  for (TCase c : {TCase{false}, TCase{true}}) {
    SCOPED_TRACE(c.ChangeModified ? "modified requested" : "modified kept");
    const std::string path = CopyPhoto("Canon_40D.jpg", c.ChangeModified ? "changed.jpg" : "kept.jpg");
    TItemSnapshot before = Snapshot(path);
    RequestPhoto(Requested);
    const TDateTime modified = EncodeDateTime(2019, 3, 31, 2, 30, 0);  // inside Berlin's spring gap
    if (c.ChangeModified) {
      Context.Profile.DateTime.Modified.Date = Context.Profile.DateTime.Modified.Time = true;
      Context.Profile.DateTime.Modified.Value = modified;
    }
    ASSERT_TRUE(WriteItem(path));
    TItemSnapshot after = Snapshot(path);
    test::TNsTime expected = before.Modified;
    if (c.ChangeModified) expected.Seconds = test::UnixOfLocal(modified);
    EXPECT_EQ(after.Modified, expected);
    EXPECT_EQ(after.Accessed, before.Accessed);
    EXPECT_EQ(after.Xattrs, before.Xattrs);
    EXPECT_NE(after.Content, before.Content);
  }
}

// The camera files of several makers, both byte orders, with maker notes.
TEST_F(TPhotoDate, ARunChangesTheDatesOfAFolderOfCameraPhotosAndNothingElse) {
  const char* names[] = {"Canon_40D.jpg",
                         "Nikon_D70.jpg",
                         "Fujifilm_FinePix_E500.jpg",
                         "Konica_Minolta_DiMAGE_Z3.jpg",
                         "Olympus_C8080WZ.jpg",
                         "Panasonic_DMC-FZ30.jpg",
                         "Pentax_K10D.jpg",
                         "Sony_HDR-HC3.jpg"};
  std::map<std::string, TExifView> before;
  for (const char* name : names) before[name] = ExifToolView(CopyPhoto(name));
  RequestPhoto(Requested);
  test::Select(Context, {Dir.Str()});
  Context.Profile.SubDir = true;
  ProcessSelection(&Context);
  EXPECT_EQ(Context.Result.FilesSucceeded, static_cast<int32_t>(std::size(names)));
  EXPECT_EQ(Context.Result.FilesFailed, 0);

  for (const char* name : names) {
    SCOPED_TRACE(name);
    TExifView changes = Changes(before[name], ExifToolView(Dir.Child(name)));
    // The date tags a file has are changed; none is added.
    for (const char* tag : {"IFD0:ModifyDate", "ExifIFD:DateTimeOriginal", "ExifIFD:CreateDate"}) {
      if (before[name].count(tag)) {
        EXPECT_EQ(changes[tag], RequestedText) << tag;
        changes.erase(tag);
      }
    }
    // Values that exiftool composes from the dates follow them.
    for (auto it = changes.begin(); it != changes.end();) {
      it = it->first.rfind("Composite:SubSec", 0) == 0 ? changes.erase(it) : std::next(it);
    }
    EXPECT_EQ(changes, TExifView{});
  }
}

TEST_F(TPhotoDate, ARollbackAfterThePhotoStepGivesTheOriginalFileBack) {
  const std::string camera = test::ReadFile((test::CameraJpegDir() / "Canon_40D.jpg").string());
  struct TCase {
    const char* Name;
    std::string Bytes;
    bool FailRename;
  };
  const TCase cases[] = {
      {"existing-rename.jpg", camera, true},
      {"existing-times.jpg", camera, false},
      {"blank-clock.jpg", ReplaceAll(camera, "2008:05:30 15:56:01", "0000:00:00 00:00:00"), true},
      {"added-rename.jpg", WithoutExif(camera), true},
      {"tagless-rename.jpg", test::ReadFile((test::CameraJpegDir() / "PaintTool_sample.jpg").string()), true},
      {"added-times.jpg", WithoutExif(camera), false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = PutPhoto(c.Bytes, c.Name);
    TItemSnapshot before = Snapshot(path);
    test::TFaultyFileSystem faulty;
    if (c.FailRename) {
      faulty.FailEveryCall(test::EFsOp::Rename);
    } else {
      // The second: the first proves that the times can be set, the second restores them after the
      // rewrite.
      faulty.FailNthCall(test::EFsOp::SetTimes, 2);
    }
    Context.SetFileSystem(&faulty);
    RequestPhoto(Requested);
    Context.Profile.DateTime.PhotoAddExif = true;
    Context.Profile.NameList = Code(TNameCode::NameUpper);
    EXPECT_FALSE(WriteItem(path));
    Context.SetFileSystem(nullptr);
    EXPECT_EQ(WithoutBirthTime(Snapshot(path)), WithoutBirthTime(before));
    EXPECT_TRUE(Log.Contains("RestoreOriginalState: Item rollback completed successfully: " + path));
  }
}

// The file is never replaced, so even its birth time stays.
TEST_F(TPhotoDate, AFailedReplaceLeavesThePhotoUntouched) {
  const std::string camera = test::ReadFile((test::CameraJpegDir() / "Canon_40D.jpg").string());
  for (bool newBlock : {false, true}) {
    SCOPED_TRACE(newBlock ? "new block" : "existing block");
    const std::string path =
        PutPhoto(newBlock ? WithoutExif(camera) : camera, newBlock ? "new.jpg" : "old.jpg");
    // The photo write's own route (the file opened once, then patched), and the replace by path.
    test::TFaultyFileSystem faulty;
    faulty.FailEveryCall(test::EFsOp::Patch, oserr::DiskFull);
    faulty.FailEveryCall(test::EFsOp::ReplaceFileContents, oserr::DiskFull);
    Context.SetFileSystem(&faulty);
    RequestPhoto(Requested);
    Context.Profile.DateTime.PhotoAddExif = true;
    TItemSnapshot before = Snapshot(path);
    EXPECT_FALSE(WriteItem(path));
    Context.SetFileSystem(nullptr);
    EXPECT_EQ(Snapshot(path), before);
    EXPECT_EQ(faulty.Calls(test::EFsOp::Patch) + faulty.Calls(test::EFsOp::ReplaceFileContents), 1);
    EXPECT_TRUE(Log.Contains("RestoreOriginalState: Item rollback completed successfully: " + path));
  }
}

// Deleted by someone else the moment its new file took its name: the reason does not claim that
// anything at the path stayed changed.
TEST_F(TPhotoDate, APhotoDeletedDuringItsWriteIsReportedGoneNotChanged) {
  const std::string camera = test::ReadFile((test::CameraJpegDir() / "Canon_40D.jpg").string());
  const std::string path = PutPhoto(WithoutExif(camera), "gone.jpg");
  RequestPhoto(Requested);
  Context.Profile.DateTime.PhotoAddExif = true;
  TItemData item(&Context);
  ASSERT_TRUE(item.Read(path));
  ASSERT_TRUE(item.ApplyProfile());
  {
    TScopedFaultPoint deleted(TFaultPoint::NameExchanged, 1, [&] { ASSERT_EQ(::unlink(path.c_str()), 0); });
    EXPECT_FALSE(item.Write());
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(item.Reason,
            "photo date not written: the photo was deleted, renamed or replaced meanwhile; "
            "not rolled back: the item is no longer at its path");
}

TEST_F(TPhotoDate, AStreamThatCannotBeKeptFailsTheWriteAndTheFileComesBack) {
  struct TCase {
    test::EFsOp Failing;
    const char* Line;
  };
  const TCase cases[] = {
      {test::EFsOp::ReadStream, "Unable to preserve alternate data streams; EXIF write aborted: "},
      {test::EFsOp::WriteStream, "Unable to restore alternate data streams after EXIF write: "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    const std::string path = CopyPhoto("Canon_40D.jpg", std::string(test::FsOpName(c.Failing)) + ".jpg");
    TItemSnapshot before = Snapshot(path);
    test::TFaultyFileSystem faulty;
    faulty.FailEveryCall(c.Failing);
    Context.SetFileSystem(&faulty);
    RequestPhoto(Requested);
    EXPECT_FALSE(WriteItem(path));
    Context.SetFileSystem(nullptr);
    EXPECT_EQ(WithoutBirthTime(Snapshot(path)), WithoutBirthTime(before));
    EXPECT_TRUE(Log.Contains(c.Line + path));
  }
}

TEST_F(TPhotoDate, KeepsTheHardLinksOwnerAndReadOnlyStateOfAPhoto) {
  const std::string path = CopyPhoto("Canon_40D.jpg");
  const std::string link = Dir.Child("link.jpg");
  ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
  ASSERT_EQ(::chown(path.c_str(), 4321, 4321), 0);
  test::MakeReadOnly(path);
  TItemSnapshot before = Snapshot(path);
  RequestPhoto(Requested);
  ASSERT_TRUE(WriteItem(path));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(ExifToolView(link)["ExifIFD:DateTimeOriginal"], RequestedText);
  TItemSnapshot after = Snapshot(path);
  EXPECT_EQ(after.Modified, before.Modified);
  EXPECT_EQ(after.Born, before.Born);  // rewritten in place: the same file
  EXPECT_EQ(after.Xattrs, before.Xattrs);
}

TEST_F(TPhotoDate, KeepsTheCreatedTimeOnNtfsThroughAWriteAndARollback) {
  FENNROW_REQUIRE_NTFS(ntfs);
  const std::string camera = test::ReadFile((test::CameraJpegDir() / "Canon_40D.jpg").string());
  for (bool rollback : {false, true}) {
    for (bool newBlock : {false, true}) {
      const std::string name =
          std::string(rollback ? "rollback" : "write") + (newBlock ? "-new.jpg" : "-old.jpg");
      SCOPED_TRACE(name);
      const std::string path = ntfs.Child(name);
      const std::string original = newBlock ? WithoutExif(camera) : camera;
      test::WriteFile(path, original);
      TFindData before;
      ASSERT_TRUE(SystemFileSystem().FindItem(path, before));
      test::TFaultyFileSystem faulty;
      if (rollback) faulty.FailEveryCall(test::EFsOp::Rename);
      Context.SetFileSystem(&faulty);
      RequestPhoto(Requested);
      Context.Profile.DateTime.PhotoAddExif = true;
      Context.Profile.NameList = rollback ? Code(TNameCode::NameUpper) : 0;
      EXPECT_EQ(WriteItem(path), !rollback);
      Context.SetFileSystem(nullptr);
      TFindData after;
      ASSERT_TRUE(SystemFileSystem().FindItem(path, after));
      EXPECT_EQ(after.Created, before.Created);
      EXPECT_EQ(after.Modified, before.Modified);
      EXPECT_EQ(after.Attributes, before.Attributes);
      EXPECT_EQ(test::ReadFile(path) == original, rollback);
    }
  }
}

TEST_F(TPhotoDate, AFileThatIsNoJpegInsideIsAPlainFileForTheRun) {
  const std::string png = Dir.Child("fake.jpg");
  test::WriteFile(png, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\0'));
  const std::string truncated = PutPhoto(
      test::ReadFile((test::CameraJpegDir() / "Canon_40D.jpg").string()).substr(0, 400), "truncated.jpg");
  const std::string good = CopyPhoto("Canon_40D.jpg", "good.jpg");
  RequestPhoto(Requested);
  test::Select(Context, {png, truncated, good});
  ProcessSelection(&Context);
  EXPECT_EQ(Context.RunState, TRunState::Finished);
  EXPECT_EQ(ExifToolView(good)["ExifIFD:DateTimeOriginal"], RequestedText);
  EXPECT_EQ(Context.Result.FilesSucceeded + Context.Result.FilesFailed, 3);
}

TEST_F(TPhotoDate, TheWriterTouchesNothingInSimulation) {
  const std::string path = CopyPhoto("Canon_40D.jpg");
  TItemSnapshot before = Snapshot(path);
  RequestPhoto(Requested);
  Context.Profile.Simulation = true;
  TItemData item(&Context);
  ASSERT_TRUE(item.Read(path));
  ASSERT_TRUE(item.ApplyProfile());
  EXPECT_TRUE(WriteExifRestoreDateTime(item));
  TItemSnapshot after = Snapshot(path);
  after.Accessed = before.Accessed;  // reading the photo date may update it (relatime)
  EXPECT_EQ(after, before);
  EXPECT_FALSE(Log.Contains("Calling EXIF writer"));
}

// The camera file with every date tag holding `text` (as cameras without a set clock write them).
std::string Blanked(const std::string& camera, const std::string& text) {
  return ReplaceAll(ReplaceAll(camera, "2008:05:30 15:56:01", text), "2008:07:31 10:38:11", text);
}

TEST_F(TPhotoDate, SaysWhyARequestedPhotoDateIsNotWritten) {
  const std::string camera = test::ReadFile((test::CameraJpegDir() / "Canon_40D.jpg").string());
  const std::string dateless = test::ReadFile((test::CameraJpegDir() / "PaintTool_sample.jpg").string());
  using M = TTimestampMode;
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::function<void(TDateTimeProfile&)> Request;
    const char* Reason;
  };
  auto basic = [](TDateTimeProfile&) {};
  auto advanced = [](M mode) {
    return [mode](TDateTimeProfile& dt) {
      dt.Photo.Advanced = true;
      dt.Photo.List = Code(mode);
      dt.OffsetDay = 1;
    };
  };
  const TCase cases[] = {
      {"dated.jpg", camera, basic, ""},
      {"dateless.jpg", dateless, basic, "photo has no date; PhotoAddExif is off"},
      {"zero-clock.jpg", Blanked(camera, "0000:00:00 00:00:00"), basic, "photo date is blank in the file"},
      {"blank-clock.jpg", Blanked(camera, "    :  :     :  :  "), basic, "photo date is blank in the file"},
      {"offset.jpg", dateless, advanced(M::Offset), "photo has no date to offset"},
      {"no-exif.jpg", WithoutExif(camera),
       [advanced](TDateTimeProfile& dt) {
         advanced(M::Now)(dt);
         dt.PhotoAddExif = true;
         dt.MaskSecond = false;
       },
       "photo has no date; adding one needs every date and time part"},
      {"not-inside.jpg", "plain text", basic, "photo metadata not readable"},
      {"copy.jpg", dateless,
       [](TDateTimeProfile& dt) {
         dt.Modified.Advanced = true;
         dt.Modified.List = Code(M::PhotoFromJPEG);
       },
       "photo has no date to copy"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = PutPhoto(c.Bytes, c.Name);
    RequestPhoto(Requested);
    c.Request(Context.Profile.DateTime);
    TItemData item(&Context);
    ASSERT_TRUE(item.Read(path));
    ASSERT_TRUE(item.ApplyProfile());
    EXPECT_EQ(item.Reason, c.Reason);
    EXPECT_TRUE(item.Write());
    EXPECT_EQ(test::ReadFile(path) == c.Bytes, *c.Reason != '\0');
    Context.Profile.DateTime = TDateTimeProfile();
  }
}

// Only its owner (or a process allowed to act for any owner) can put the times back after the
// rewrite: a writer who may write the file but does not own it leaves it alone.
TEST_F(TPhotoDate, LeavesAPhotoWhoseTimesItCouldNotKeepUntouched) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the photo to another user";
  const std::string path = CopyPhoto("Canon_40D.jpg");
  ASSERT_EQ(::chown(path.c_str(), 4321, 4321), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(Dir.Str().c_str(), 0777), 0);
  const TItemSnapshot before = Snapshot(path);
  RequestPhoto(Requested);
  const int status = test::AsUnprivilegedChild([&] {
    TItemData item(&Context);
    if (!item.Read(path) || !item.ApplyProfile()) return 2;
    if (item.Write()) return 3;
    return item.Reason == "photo date not written: its times could not be kept (not the file's owner)" ? 0 : 4;
  });
  EXPECT_EQ(status, 0);
  TItemSnapshot after = Snapshot(path);
  after.Accessed = before.Accessed;  // the child's read may update it
  EXPECT_EQ(after, before);
  EXPECT_TRUE(test::LeftoversIn(Dir.Str()).empty());
}

// A photo that an interrupted run left torn is first put back; it was read torn, so its date is
// written by the next run. A torn photo may no longer read as a JPEG at all.
TEST_F(TPhotoDate, RepairsAnEarlierInterruptedRewriteBeforeWriting) {
  const std::string camera = test::ReadFile((test::CameraJpegDir() / "Canon_40D.jpg").string());
  std::string scanTorn = camera, structureTorn = camera;
  scanTorn.replace(scanTorn.size() - 2002, 2000, 2000, 'X');  // the image data, past every segment
  structureTorn.replace(structureTorn.size() / 2, 3000, 3000, 'X');
  for (const std::string& torn : {scanTorn, structureTorn}) {
    SCOPED_TRACE(&torn == &scanTorn ? "image data torn" : "segments torn");
    const std::string path = PutPhoto(camera, "torn.jpg");
    test::WriteRewriteLeftovers(Dir.Str(), "torn.jpg", camera, camera + "new");
    test::WriteFile(path, torn);
    RequestPhoto(Requested);
    TItemData item(&Context);
    ASSERT_TRUE(item.Read(path));
    ASSERT_TRUE(item.ApplyProfile());
    EXPECT_FALSE(item.Write());
    EXPECT_EQ(item.Reason,
              "an interrupted earlier rewrite of the photo was undone; nothing else was changed");
    EXPECT_TRUE(test::ReadFile(path) == camera);
    EXPECT_TRUE(test::LeftoversIn(Dir.Str()).empty());

    EXPECT_TRUE(WriteItem(path));
    EXPECT_EQ(ExifToolView(path)["ExifIFD:DateTimeOriginal"], RequestedText);
  }
}

// A camera photo with a segment before its EXIF block that puts a page boundary between its dates.
std::string DatesAcrossPages(const std::string& camera) {
  TImgInfo info;
  info.LoadFromBytes(camera);
  for (const char* name : {"DateTimeOriginal", "DateTimeDigitized", "DateTime"}) {
    if (TTag* tag = info.ExifData()->TagByName(name))
      tag->SetDateTime(EncodeDateTime(2021, 6, 15, 12, 30, 45));
  }
  return test::PaddedAcrossPage(camera, info.BuildJpeg(camera));
}

// The patch over two pages fails at one of its steps: the photo is as it was, birth time and
// times to the nanosecond included; without a fault it is written into the same file.
TEST_F(TPhotoDate, AFailedPatchOverTwoPagesLeavesThePhotoAsItWas) {
  const std::string photo =
      DatesAcrossPages(test::ReadFile((test::CameraJpegDir() / "Canon_40D.jpg").string()));
  ASSERT_FALSE(photo.empty());
  const std::pair<const char*, TFaultPoint> cases[] = {
      {"the record cannot be flushed", TFaultPoint::PatchRecordFlush},
      {"the second span cannot be written", TFaultPoint::PatchSpanWrite},
  };
  for (const auto& [name, point] : cases) {
    SCOPED_TRACE(name);
    const std::string path = PutPhoto(photo, "pages.jpg");
    const TItemSnapshot before = Snapshot(path);
    test::TFaultyFileSystem faulty;
    faulty.FailNthInside(point, point == TFaultPoint::PatchSpanWrite ? 2 : 1);
    Context.SetFileSystem(&faulty);
    RequestPhoto(Requested);
    EXPECT_FALSE(WriteItem(path));
    Context.SetFileSystem(nullptr);
    EXPECT_EQ(Snapshot(path), before);
    EXPECT_TRUE(test::LeftoversIn(Dir.Str()).empty());
  }
  const std::string path = Dir.Child("pages.jpg");
  const TItemSnapshot before = Snapshot(path);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const ino_t inode = st.st_ino;
  EXPECT_TRUE(WriteItem(path));
  EXPECT_EQ(ExifToolView(path)["ExifIFD:DateTimeOriginal"], RequestedText);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, inode);
  const TItemSnapshot after = Snapshot(path);
  EXPECT_EQ(after.Born, before.Born);
  EXPECT_EQ(after.Modified, before.Modified);
  EXPECT_TRUE(test::LeftoversIn(Dir.Str()).empty());
}

TEST_F(TPhotoDate, TakesBackAnEarlierInterruptedPatchBeforeWriting) {
  const std::string camera = test::ReadFile((test::CameraJpegDir() / "Canon_40D.jpg").string());
  const std::string path = PutPhoto(camera, "patched.jpg");
  const size_t at = camera.find("2008:05:30 15:56:01");
  ASSERT_NE(at, std::string::npos);
  (void)test::WritePatchRecord(Dir.Str(), "patched.jpg",
                               {{at, camera.substr(at, 19), "2001:01:01 01:01:01"}});
  test::WriteFile(path, std::string(camera).replace(at, 10, "2001:01:01"));  // cut inside the span
  RequestPhoto(Requested);
  TItemData item(&Context);
  ASSERT_TRUE(item.Read(path));
  ASSERT_TRUE(item.ApplyProfile());
  EXPECT_FALSE(item.Write());
  EXPECT_EQ(item.Reason, "an interrupted earlier rewrite of the photo was undone; nothing else was changed");
  EXPECT_TRUE(test::ReadFile(path) == camera);
  EXPECT_TRUE(test::LeftoversIn(Dir.Str()).empty());

  EXPECT_TRUE(WriteItem(path));
  EXPECT_EQ(ExifToolView(path)["ExifIFD:DateTimeOriginal"], RequestedText);
}

}  // namespace
}  // namespace fennrow

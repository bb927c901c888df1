#include "item/UDiskWrite.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "app/UAppContext.h"
#include "engine/TProcessFixtures.h"
#include "engine/UProcess.h"
#include "item/UItemData.h"
#include "support/UFaultyFileSystem.h"
#include "support/UNtfsVolume.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

using test::Snapshot;
using test::TLogCapture;
using test::TTempDir;

class TDiskWrite : public ::testing::Test {
protected:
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
};

TEST_F(TDiskWrite, WritesTheTimeOfAReadOnlyFileAndKeepsItReadOnly) {
  const std::string path = Dir.Child("ro.txt");
  test::MakeFile(path);
  test::MakeReadOnly(path);
  test::RequestModified(Context.Profile, Requested);
  ASSERT_TRUE(WriteItem(path));
  test::TItemSnapshot after = Snapshot(path);
  EXPECT_EQ(after.Modified, (test::TNsTime{test::UnixOfLocal(Requested), 987654321}));  // sub-second part kept
  EXPECT_EQ(after.Accessed, (test::TNsTime{1500000000, 123456789}));
  EXPECT_EQ(after.Mode & 0222, 0u);
  EXPECT_EQ(Log.Count("DiskSetAttributes: Setting attributes: "), 2u);  // cleared, then written back
}

TEST_F(TDiskWrite, WritesNothingWhenTheRequestedTimesEqualTheOriginalOnes) {
  const std::string path = Dir.Child("same.txt");
  test::MakeFile(path);
  test::MakeReadOnly(path);
  test::TItemSnapshot before = Snapshot(path);
  test::RequestModified(Context.Profile, FileTimeToLocal(TFileTime{1400000000, 0}));
  ASSERT_TRUE(WriteItem(path));
  EXPECT_EQ(Snapshot(path), before);
  EXPECT_FALSE(Log.Contains("Setting file datetime"));
  EXPECT_FALSE(Log.Contains("Setting attributes"));
}

// A time in the hour that the autumn change repeats has two UTC instants for one local reading;
// converting it back to UTC must not happen when the value does not change.
TEST_F(TDiskWrite, KeepsAnUnchangedTimeInTheRepeatedAutumnHour) {
  test::TZoneScope zone("Europe/Berlin");
  const std::string path = Dir.Child("autumn.txt");
  test::MakeFile(path);
  test::SetTimesNs(path, {1500000000, 5}, {1635643800, 5});  // 2021-10-31 01:30 UTC = 02:30 CET (second)
  test::TItemSnapshot before = Snapshot(path);
  Context.Profile.DateTime.Enabled = true;
  Context.Profile.DateTime.Created.Date = Context.Profile.DateTime.Created.Time = false;
  Context.Profile.DateTime.Accessed.Date = Context.Profile.DateTime.Accessed.Time = false;
  Context.Profile.DateTime.Modified.Advanced = true;
  Context.Profile.DateTime.Modified.List = Code(TTimestampMode::ModifiedFromItem);
  ASSERT_TRUE(WriteItem(path));
  EXPECT_EQ(Snapshot(path), before);
}

TEST_F(TDiskWrite, WritesALinkItselfAndNeverItsTarget) {
  const std::string target = Dir.Child("target.txt");
  test::MakeFile(target);
  const std::string link = Dir.Child("link.txt");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  test::TItemSnapshot targetBefore = Snapshot(target);
  test::RequestModified(Context.Profile, Requested);
  ASSERT_TRUE(WriteItem(link));
  EXPECT_EQ(Snapshot(link).Modified.Seconds, test::UnixOfLocal(Requested));
  EXPECT_EQ(Snapshot(target), targetBefore);
}

TEST_F(TDiskWrite, WritesAMaskedAttributeValueOfZeroAsNormal) {
  const std::string path = Dir.Child("h.txt");
  test::MakeFile(path);
  ASSERT_TRUE(DiskSetAttributes(&Context, path, attr::Hidden | attr::Archive));
  EXPECT_EQ(SystemFileSystem().GetAttributes(path) & (attr::Hidden | attr::Archive), attr::Hidden | attr::Archive);
  // Directory and compressed are not settable: the masked value is 0, written as Normal.
  ASSERT_TRUE(DiskSetAttributes(&Context, path, attr::Directory | attr::Compressed));
  EXPECT_TRUE(Log.Contains("Setting attributes: " + path + ", attributes=128 (------)"));
  EXPECT_EQ(SystemFileSystem().GetAttributes(path), attr::Normal);
}

TEST_F(TDiskWrite, SkipsCompressionOffNtfsAndGoesOn) {
  const std::string path = Dir.Child("c.txt");
  test::MakeFile(path);
  Context.Profile.Compress = AttrSet;
  test::RequestModified(Context.Profile, Requested);
  ASSERT_TRUE(WriteItem(path));
  EXPECT_TRUE(Log.Contains("Write: Compression skipped on non-NTFS item: " + path));
  EXPECT_EQ(Snapshot(path).Modified.Seconds, test::UnixOfLocal(Requested));
}

TEST_F(TDiskWrite, RenamesWhenOnlyTheLetterCaseChanges) {
  const std::string path = Dir.Child("PHOTO.TXT");
  test::MakeFile(path);
  Context.Profile.NameList = Code(TNameCode::NameLower);
  ASSERT_TRUE(WriteItem(path));
  EXPECT_TRUE(Log.Contains("Renaming item: " + path + " -> " + Dir.Child("photo.TXT")));
  EXPECT_FALSE(Snapshot(path).Exists);
  EXPECT_TRUE(Snapshot(Dir.Child("photo.TXT")).Exists);
}

TEST_F(TDiskWrite, NeverReplacesAnExistingItemAndRollsTheRenamedItemBack) {
  const std::string path = Dir.Child("PHOTO.txt");
  const std::string other = Dir.Child("photo.txt");
  test::MakeFile(path, "the item");
  test::MakeFile(other, "someone else's file");
  test::MakeReadOnly(path);
  test::TItemSnapshot before = Snapshot(path), otherBefore = Snapshot(other);
  Context.Profile.NameList = Code(TNameCode::NameLower);
  test::RequestModified(Context.Profile, Requested);
  EXPECT_FALSE(WriteItem(path));
  EXPECT_EQ(Snapshot(path), before);
  EXPECT_EQ(Snapshot(other), otherBefore);
  EXPECT_TRUE(Log.Contains("WARNING Item write did not complete; rolling back original state: " + path));
  EXPECT_TRUE(Log.Contains("Item rollback completed successfully: " + path));
}

TEST_F(TDiskWrite, FailsClearlyAndRollsBackACreatedTimeTheVolumeCannotStore) {
  std::string volume;
  ASSERT_TRUE(SystemFileSystem().VolumeFileSystemName(Dir.Str(), volume));
  if (volume == "NTFS") GTEST_SKIP() << "the test folder can store creation times";
  const std::string path = Dir.Child("born.txt");
  test::MakeFile(path);
  test::TItemSnapshot before = Snapshot(path);
  test::RequestCreated(Context.Profile, Requested);
  Context.Profile.DateTime.Modified.Date = Context.Profile.DateTime.Modified.Time = true;
  Context.Profile.DateTime.Modified.Value = Requested;
  EXPECT_FALSE(WriteItem(path));
  EXPECT_EQ(Snapshot(path), before);
  EXPECT_TRUE(Log.Contains("WARNING Setting file datetime failed: " + path +
                           " (the volume cannot store the requested creation time)"));
  EXPECT_TRUE(Log.Contains("Item rollback completed successfully: " + path));
}

// Another item put in the item's place between its reading and its write is left alone.
TEST_F(TDiskWrite, LeavesAnItemPutInPlaceOfTheOneReadAloneAndSaysWhy) {
  const std::string path = Dir.Child("f.txt"), stranger = Dir.Child("stranger.txt");
  test::MakeFile(path, "read");
  test::MakeFile(stranger, "put in its place");
  Context.Profile.Hidden = AttrSet;
  test::RequestModified(Context.Profile, Requested);
  TItemData item(&Context);
  ASSERT_TRUE(item.Read(path));
  ASSERT_TRUE(item.ApplyProfile());
  ASSERT_EQ(::rename(path.c_str(), Dir.Child("moved.txt").c_str()), 0);
  ASSERT_EQ(::rename(stranger.c_str(), path.c_str()), 0);
  const test::TItemSnapshot before = Snapshot(path), moved = Snapshot(Dir.Child("moved.txt"));
  EXPECT_FALSE(item.Write());
  EXPECT_EQ(item.Reason, "Item changed before processing");
  EXPECT_EQ(Snapshot(path), before);
  EXPECT_EQ(Snapshot(Dir.Child("moved.txt")), moved);
  EXPECT_TRUE(Log.Contains("WARNING Item changed before processing: " + path));
  EXPECT_FALSE(Log.Contains("rolling back"));
}

// A volume clamps a time outside its range and says nothing; the time read back says it.
TEST_F(TDiskWrite, FailsAndRollsBackATimeTheVolumeClampsAndRefusesTheNextOneUnwritten) {
  const std::string probe = Dir.Child("probe");
  test::MakeFile(probe);
  test::SetTimesNs(probe, {1500000000, 0}, {253402214400, 0});  // 9999-12-31
  if (Snapshot(probe).Modified.Seconds == 253402214400) GTEST_SKIP() << "this volume stores the year 9999";
  const TDateTime farFuture = EncodeDateTime(9999, 12, 30, 12, 0, 0);
  for (const char* name : {"first.txt", "second.txt"}) {
    SCOPED_TRACE(name);
    const std::string path = Dir.Child(name);
    test::MakeFile(path);
    const test::TItemSnapshot before = Snapshot(path);
    test::RequestModified(Context.Profile, farFuture);
    TItemData item(&Context);
    ASSERT_TRUE(item.Read(path));
    ASSERT_TRUE(item.ApplyProfile());
    EXPECT_FALSE(item.Write());
    EXPECT_EQ(item.Reason, "the volume cannot store the requested time");
    EXPECT_EQ(Snapshot(path), before);
  }
  // The first write was read back and rolled back; the second was refused before writing.
  EXPECT_EQ(Log.Count("Item rollback completed successfully: "), 2u);
  test::RequestModified(Context.Profile, Requested);
  EXPECT_TRUE(WriteItem(Dir.Child("first.txt"))) << "a time inside the range is still written";
}

// A rollback that cannot put everything back fails the item with a reason that says what stayed.
TEST_F(TDiskWrite, NamesWhatAnIncompleteRollbackLeftChanged) {
  const std::string path = Dir.Child("f.txt");
  test::MakeFile(path);
  test::TFaultyFileSystem faulty;
  faulty.FailNthCall(test::EFsOp::SetAttributes, 1, oserr::AccessDenied);  // the write's last step
  faulty.FailNthCall(test::EFsOp::SetTimes, 2, oserr::AccessDenied);       // the rollback's
  Context.SetFileSystem(&faulty);
  Context.Profile.Hidden = AttrSet;
  test::RequestModified(Context.Profile, Requested);
  TItemData item(&Context);
  ASSERT_TRUE(item.Read(path));
  ASSERT_TRUE(item.ApplyProfile());
  EXPECT_FALSE(item.Write());
  Context.SetFileSystem(nullptr);
  EXPECT_EQ(item.Reason.rfind("setting the attributes failed: injected SetAttributes failed: error 5", 0), 0u)
      << item.Reason;
  EXPECT_NE(item.Reason.find("; not rolled back: the times stayed changed"), std::string::npos) << item.Reason;
  EXPECT_EQ(Snapshot(path).Modified.Seconds, test::UnixOfLocal(Requested));
  EXPECT_EQ(item.Reason.find("(Success)"), std::string::npos);
}

TEST_F(TDiskWrite, TouchesNothingInSimulation) {
  const std::string path = Dir.Child("sim.txt");
  test::MakeFile(path);
  test::MakeReadOnly(path);
  test::TItemSnapshot before = Snapshot(path);
  Context.Profile.Simulation = true;
  Context.Profile.NameList = Code(TNameCode::NameUpper);
  Context.Profile.Hidden = AttrSet;
  test::RequestModified(Context.Profile, Requested);
  ASSERT_TRUE(WriteItem(path));
  EXPECT_EQ(DiskOpenItem(&Context, path), nullptr);
  EXPECT_TRUE(DiskSetAttributes(&Context, path, attr::Hidden));
  EXPECT_TRUE(DiskSetCompression(&Context, nullptr, 1));
  TFileTime t{1, 0};
  EXPECT_TRUE(DiskSetDateTime(&Context, nullptr, &t, &t, &t));
  EXPECT_TRUE(DiskRenameItem(&Context, path, path + ".x"));
  EXPECT_TRUE(DiskRenameItem(nullptr, path, path + ".y"));  // no context: simulation too
  EXPECT_EQ(Snapshot(path), before);
  for (const std::string& line :
       {"Item write suppressed: " + path, "Open handle suppressed: " + path, "Set attributes suppressed: " + path,
        std::string("Compression change suppressed"), std::string("Set file datetime suppressed"),
        "Rename suppressed: " + path + " -> " + path + ".x"}) {
    EXPECT_TRUE(Log.Contains(line)) << line;
  }
}

TEST_F(TDiskWrite, RejectsACompressionStateOtherThanZeroOrOneAndAMissingHandle) {
  const std::string path = Dir.Child("f.txt");
  test::MakeFile(path);
  std::unique_ptr<IItemHandle> handle = DiskOpenItem(&Context, path);
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(DiskSetCompression(&Context, handle.get(), 2));
  EXPECT_FALSE(DiskSetCompression(&Context, nullptr, 0));
  EXPECT_TRUE(Log.Contains("Compression result=False"));
}

}  // namespace
}  // namespace fennrow


namespace fennrow {
namespace {

TEST(TDiskWriteOnNtfs, ChangesCreationTimeAttributesAndFolderCompression) {
  FENNROW_REQUIRE_NTFS(dir);
  TLogCapture log;
  TAppContext context;
  const std::string file = dir.Child("file.txt"), folder = dir.Child("folder");
  test::MakeFile(file);
  std::filesystem::create_directory(folder);
  (void)Snapshot(file);  // ntfs-3g moves the access time on the first read
  const test::TItemSnapshot fileBefore = Snapshot(file);
  const TDateTime requested = EncodeDateTime(2001, 9, 8, 7, 6, 5);
  test::RequestCreated(context.Profile, requested);
  context.Profile.Hidden = AttrSet;
  context.Profile.Index = AttrSet;
  context.Profile.Compress = AttrSet;
  test::Select(context, {folder, file});
  EXPECT_TRUE(context.AllNtfs);
  ProcessSelection(&context);

  EXPECT_EQ(context.Result.FoldersSucceeded, 1);
  // ntfs-3g compresses folders (their new files), not existing files: that one fails cleanly.
  EXPECT_EQ(context.Result.FilesFailed, 1);
  EXPECT_TRUE(log.Contains("Setting compression failed: " + file));
  EXPECT_EQ(Snapshot(file), fileBefore);
  uint32_t folderAttributes = SystemFileSystem().GetAttributes(folder);
  EXPECT_EQ(folderAttributes & (attr::Hidden | attr::NotContentIndexed | attr::Compressed),
            attr::Hidden | attr::NotContentIndexed | attr::Compressed);
  TFindData data;
  ASSERT_TRUE(SystemFileSystem().FindItem(folder, data));
  EXPECT_EQ(data.Created.Seconds, test::UnixOfLocal(requested));

  // Without the compression request the file takes the creation time and attributes.
  context.Profile.Compress = AttrKeep;
  test::Select(context, {file});
  ProcessSelection(&context);
  EXPECT_EQ(context.Result.FilesSucceeded, 1);
  ASSERT_TRUE(SystemFileSystem().FindItem(file, data));
  EXPECT_EQ(data.Created.Seconds, test::UnixOfLocal(requested));
  EXPECT_EQ(data.Attributes & (attr::Hidden | attr::NotContentIndexed), attr::Hidden | attr::NotContentIndexed);
}

}  // namespace
}  // namespace fennrow

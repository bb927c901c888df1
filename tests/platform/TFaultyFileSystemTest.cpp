#include <gtest/gtest.h>

#include <functional>

#include "core/UPlatform.h"
#include "support/UFaultyFileSystem.h"
#include "support/UTestSupport.h"

namespace fennrow::test {
namespace {

TEST(TFaultyFileSystem, FailsOnlyTheNthCallOfTheChosenOperationWithoutReachingTheDisk) {
  TTempDir dir;
  WriteFile(dir.Child("a"), "a");
  TFaultyFileSystem fs;
  fs.FailNthCall(EFsOp::SetAttributes, 2, oserr::DiskFull);
  EXPECT_TRUE(fs.SetAttributes(dir.Child("a"), attr::Hidden));
  TOsResult r = fs.SetAttributes(dir.Child("a"), attr::System);
  EXPECT_EQ(r.Code, oserr::DiskFull);
  EXPECT_EQ(r.Describe(), "injected SetAttributes failed: error 112 (No space left on device)");
  EXPECT_EQ(SystemFileSystem().GetAttributes(dir.Child("a")), attr::Hidden) << "the failed call did nothing";
  EXPECT_TRUE(fs.SetAttributes(dir.Child("a"), attr::Archive));
  EXPECT_EQ(fs.Calls(EFsOp::SetAttributes), 3);
  EXPECT_EQ(fs.Calls(EFsOp::Rename), 0);
  EXPECT_EQ(fs.InjectedFailures(), 1);
}

TEST(TFaultyFileSystem, CountsEveryOperationTogetherWhenAsked) {
  TTempDir dir;
  WriteFile(dir.Child("a"), "a");
  TFaultyFileSystem fs;
  fs.FailNthCallOfAny(3, oserr::AccessDenied);
  TFindData data;
  EXPECT_TRUE(fs.FindItem(dir.Child("a"), data));
  EXPECT_NE(fs.GetAttributes(dir.Child("a")), attr::Invalid);
  EXPECT_EQ(fs.Rename(dir.Child("a"), dir.Child("b")).Code, oserr::AccessDenied);
  EXPECT_TRUE(platform::PathExists(dir.Child("a")));
  EXPECT_TRUE(fs.Rename(dir.Child("a"), dir.Child("b")));
  EXPECT_EQ(fs.TotalCalls(), 4);
}

// The routes the program takes, not the defaults of the interface: every kind of listing, the
// file opened once for patching, and the flush at the end of a run.
TEST(TFaultyFileSystem, ReachesTheRoutesTheProgramTakes) {
  TTempDir dir;
  for (int i = 0; i < 50; ++i) WriteFile(dir.Child("f" + std::to_string(i)), "abcdef");
  struct TCase {
    EFsOp Op;
    std::function<TOsResult(IFileSystem&)> Call;
  };
  const std::vector<TCase> cases = {
      {EFsOp::FolderNext,
       [&](IFileSystem& fs) {
         std::unique_ptr<IFolderEnum> listing;
         TOsResult r = fs.OpenFolderItems(dir.Str(), listing);
         TFindData entry;
         while (r) r = listing->Next(entry);
         return r.Code == oserr::NoMoreFiles ? TOsResult::Success() : r;
       }},
      {EFsOp::Patch,
       [&](IFileSystem& fs) {
         std::unique_ptr<IPatchFile> file;
         TOsResult r = fs.OpenPatch(dir.Child("f0"), file);
         bool matched = false;
         return r ? file->Patch(1, "b", "B", matched) : r;
       }},
      {EFsOp::FlushPendingChanges, [](IFileSystem& fs) { return fs.FlushPendingChanges(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(FsOpName(c.Op));
    TFaultyFileSystem fs;
    EXPECT_TRUE(c.Call(fs));
    EXPECT_GT(fs.Calls(c.Op), 0);
    fs.FailEveryCall(c.Op, oserr::WriteFault);
    EXPECT_EQ(c.Call(fs).Code, oserr::WriteFault);
  }
  EXPECT_EQ(ReadFile(dir.Child("f0")), "aBcdef") << "only the first patch went through";
}

TEST(TFaultyFileSystem, FailsEveryCallOrOnlyCallsOnOnePath) {
  TTempDir dir;
  WriteFile(dir.Child("a"), "a");
  WriteFile(dir.Child("b"), "b");
  TFaultyFileSystem fs;
  fs.FailPath(EFsOp::ReplaceFileContents, dir.Child("b"), oserr::SharingViolation);
  EXPECT_TRUE(fs.ReplaceFileContents(dir.Child("a"), "A"));
  EXPECT_EQ(fs.ReplaceFileContents(dir.Child("b"), "B").Code, oserr::SharingViolation);
  EXPECT_EQ(ReadFile(dir.Child("b")), "b");
  fs.FailEveryCall(EFsOp::ReadWholeFile, oserr::ReadFault);
  std::string data;
  EXPECT_EQ(fs.ReadWholeFile(dir.Child("a"), data).Code, oserr::ReadFault);
  EXPECT_EQ(fs.ReadWholeFile(dir.Child("a"), data).Code, oserr::ReadFault);
  fs.ClearFailures();
  EXPECT_TRUE(fs.ReadWholeFile(dir.Child("a"), data));
  EXPECT_EQ(data, "A");
}

TEST(TFaultyFileSystem, ReachesIntoFolderEnumerationsAndOpenFiles) {
  TTempDir dir;
  WriteFile(dir.Child("a"), "abc");
  WriteFile(dir.Child("b"), "b");
  TFaultyFileSystem fs;
  std::unique_ptr<IFolderEnum> folder;
  ASSERT_TRUE(fs.OpenFolder(dir.Str(), folder));
  fs.FailNthCall(EFsOp::FolderNext, 2, oserr::GenFailure);
  TFindData entry;
  EXPECT_TRUE(folder->Next(entry));
  EXPECT_EQ(folder->Next(entry).Code, oserr::GenFailure);
  EXPECT_TRUE(folder->Next(entry));
  EXPECT_EQ(folder->Next(entry).Code, oserr::NoMoreFiles);

  std::unique_ptr<IReadFile> file;
  ASSERT_TRUE(fs.OpenRead(dir.Child("a"), file));
  EXPECT_EQ(file->Size(), 3u);
  fs.FailNthCall(EFsOp::ReadAt, 1, oserr::ReadFault);
  char buffer[3];
  size_t got = 99;
  EXPECT_EQ(file->ReadAt(0, buffer, 3, got).Code, oserr::ReadFault);
  EXPECT_EQ(got, 0u);
  ASSERT_TRUE(file->ReadAt(0, buffer, 3, got));
  EXPECT_EQ(std::string(buffer, got), "abc");
}

}  // namespace
}  // namespace fennrow::test

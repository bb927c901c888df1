/*
 * These tests change a block of a file only if it still holds the bytes the caller expects, and
 * check both the contents and how they were written. The inode number tells a write into the file
 * itself from a replacement by a new file. The first tests run on real volumes, through a path and
 * through an open patch file. The last one uses an in-memory file system to exercise the patch
 * inherited from IFileSystem, which reads, changes and replaces the whole file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "core/UPlatform.h"
#include "platform/UVolumeFixture.h"

namespace fennrow {
namespace {

using test::TOnEachVolume;

class TPatchFileContents : public TOnEachVolume {
 protected:
  // If stat fails, the failure is recorded and the result is 0, since the structure starts zeroed.
  [[nodiscard]] static ino_t Inode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
  }
};

// A block at `offset` of a three-page file, with some of its bytes changed: a same-size change
// small enough for a record is written into the file itself, on one page or more.
TEST_P(TPatchFileContents, WritesASmallSameSizeChangeInPlaceAndRewritesAnyOther) {
  struct Case {
    const char* Name;
    size_t Offset, Size;  // the block passed
    size_t First, Last;   // its changed bytes, inclusive, relative to the block
    int Grow;             // bytes added to (or, negative, taken from) its end
    bool Links;           // the file has a second hard link
    bool SameInode;
  };
  // Offsets are chosen around the 4096-byte pages: 4000 + 95 is 4095, the last byte of the first
  // page, while 4010 to 4200 crosses into the second. First and Last are inclusive, so 0 to 8191
  // is 8192 changed bytes, which still go in place, and 0 to 8192 is one too many. A hard-linked
  // file keeps its inode in each case, even when the change is too large or alters the size,
  // because a new file would part the two names.
  const Case cases[] = {
      {"values near the start of a long block", 200, 8000, 10, 500, 0, false, true},
      {"one byte at the end of a page", 4000, 96, 95, 95, 0, false, true},
      {"across a page boundary", 4000, 300, 10, 200, 0, false, true},
      {"as many changed bytes as a record takes", 100, 8500, 0, 8191, 0, false, true},
      {"one changed byte more than a record takes", 100, 8500, 0, 8192, 0, false, false},
      {"one changed byte more than a record takes, hard-linked", 100, 8500, 0, 8192, 0, true, true},
      {"across a page boundary, hard-linked", 4000, 300, 10, 200, 0, true, true},
      {"a longer head", 0, 600, 2, 20, 50, false, false},
      {"a shorter head, hard-linked", 0, 600, 2, 20, -50, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = Child(std::string(c.Name) + ".jpg");
    std::string old;
    // The letters run from a to w, so the '#' and '+' written later always differ from what was
    // there. 4096 leaves a remainder of 2 when divided by 23, so each page starts two letters
    // further on and bytes put on the wrong page would show.
    for (int i = 0; i < 3 * 4096; ++i) old += static_cast<char>('a' + i % 23);
    test::WriteFile(path, old);
    if (c.Links) {
      ASSERT_EQ(::link(path.c_str(), (path + ".link").c_str()), 0);
    }
    const ino_t before = Inode(path);

    const std::string expected = old.substr(c.Offset, c.Size);
    std::string data = expected;
    for (size_t i = c.First; i <= c.Last; ++i) data[i] = '#';
    // Only the new data changes length; the expected block keeps its size. With 600 bytes, a Grow
    // of 50 gives 650 and one of -50 gives 550.
    if (c.Grow >= 0) {
      data.append(static_cast<size_t>(c.Grow), '+');
    } else {
      data.resize(data.size() - static_cast<size_t>(-c.Grow));
    }
    bool matched = false;
    ASSERT_TRUE(SystemFileSystem().PatchFileContents(path, c.Offset, expected, data, matched));
    EXPECT_TRUE(matched);
    std::string now = old;
    // The replaced range has the old size, so when the data is longer or shorter the rest of the
    // file has to move with it.
    now.replace(c.Offset, c.Size, data);
    EXPECT_EQ(test::ReadFile(path), now);
    // This checks both directions: a case marked false must end up with a new inode, not merely be
    // allowed one.
    EXPECT_EQ(Inode(path) == before, c.SameInode);
    if (c.Links) {
      EXPECT_EQ(test::ReadFile(path + ".link"), now);
    }
  }
  // Nine cases leave nine photos, and three of them have a second link, which makes twelve
  // entries.
  size_t entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(Root())) ++entries;
  EXPECT_EQ(entries, 12u) << "no temporary file, backup or record is left";
}

TEST_P(TPatchFileContents, WritesNothingWhenTheFileNoLongerHoldsTheExpectedBytes) {
  const std::string path = Child("photo.jpg");
  test::WriteFile(path, "0123456789");
  struct Case {
    const char* Name;
    uint64_t Offset;
    std::string Expected, Data;
    bool Matched;
  };
  // The file has ten bytes. Three bytes at offset 8 would end at 11, past the end, and offset 11
  // lies outside the file, so even an empty block does not match there.
  const Case cases[] = {
      {"other bytes", 2, "2X4", "abc", false},
      {"past the end", 8, "89!", "abc", false},
      {"beyond the end", 11, "", "", false},
      {"identical", 2, "234", "234", true},
  };
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The flag starts as the opposite of the expected answer, so a call that left it unset would
    // fail the check.
    bool matched = !c.Matched;
    // A mismatch is not an error: the call succeeds and reports it through the flag alone. A
    // missing file, tried at the end, is an error.
    ASSERT_TRUE(SystemFileSystem().PatchFileContents(path, c.Offset, c.Expected, c.Data, matched));
    EXPECT_EQ(matched, c.Matched);
  }
  EXPECT_EQ(test::ReadFile(path), "0123456789");
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // The case with identical bytes counts too: it matches, yet it must not cause a write that moves
  // the modification time.
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  bool matched = true;
  EXPECT_EQ(SystemFileSystem().PatchFileContents(Child("missing"), 0, "a", "b", matched).Code,
            oserr::FileNotFound);
}

TEST_P(TPatchFileContents, PatchesThroughAnOpenFileOnlyWhileItIsTheFileAtThePath) {
  const std::string path = Child("photo.jpg");
  test::WriteFile(path, "0123456789");
  std::unique_ptr<IPatchFile> file;
  ASSERT_TRUE(SystemFileSystem().OpenPatch(path, file));
  EXPECT_EQ(file->Size(), 10u);
  char bytes[3];
  size_t got = 0;
  ASSERT_TRUE(file->ReadAt(2, bytes, sizeof bytes, got));
  // The buffer has no terminator, so the string is built from the count that ReadAt reports.
  EXPECT_EQ(std::string(bytes, got), "234");
  bool matched = false;
  ASSERT_TRUE(file->Patch(2, "234", "abc", matched));
  EXPECT_TRUE(matched);
  EXPECT_EQ(test::ReadFile(path), "01abc56789");

  // Another program puts a new file in its place: the change would go to the old one, out of sight.
  test::WriteFile(Child("other"), "01abc56789");
  // The new file holds the same bytes as the old one, so comparing contents would still match.
  // Only checking that the open file is the one at the path can tell them apart.
  ASSERT_EQ(::rename(Child("other").c_str(), path.c_str()), 0);
  ASSERT_TRUE(file->Patch(2, "abc", "xyz", matched));
  EXPECT_FALSE(matched);
  EXPECT_EQ(test::ReadFile(path), "01abc56789");
  ASSERT_EQ(::unlink(path.c_str()), 0);
  // With nothing left at the path, the answer turns from a mismatch into an error.
  EXPECT_EQ(file->Patch(2, "abc", "xyz", matched).Code, oserr::FileNotFound);
}

INSTANTIATE_TEST_SUITE_P(Volumes, TPatchFileContents, test::kEachVolume, test::VolumeName);

// The route of file systems without a patch of their own: read, change, replace.
TEST(TPatchFileContentsDefault, ReplacesTheWholeFileThroughReplaceFileContents) {
  // PatchFileContents is deliberately not overridden, so the inherited one runs. Apart from
  // LongPathName, only reading and replacing the whole file work here; a patch that relied on
  // another operation would get NotSupported.
  class TReplaceOnly final : public IFileSystem {
   public:
    TOsResult FindItemAt(const TItemLocation&, TFindData&) override { return Unused(); }
    TOsResult OpenFolderAt(const TItemLocation&, std::shared_ptr<IFolderHandle>&) override { return Unused(); }
    TOsResult OpenParentFolder(const std::string&, std::shared_ptr<IFolderHandle>&, std::string&) override {
      return Unused();
    }
    TOsResult ListFolder(IFolderHandle&, TListing, std::unique_ptr<IFolderEnum>&, IEntryWork*) override {
      return Unused();
    }
    TOsResult OpenItemAt(const TItemLocation&, std::unique_ptr<IItemHandle>&) override { return Unused(); }
    TOsResult SetAttributes(IItemHandle&, uint32_t, const TNativeState*) override { return Unused(); }
    TOsResult SetTimes(IItemHandle&, const TFileTime*, const TFileTime*, const TFileTime*) override {
      return Unused();
    }
    TOsResult SetCompression(IItemHandle&, uint16_t) override { return Unused(); }
    TOsResult RenameAt(const TItemLocation&, const std::string&) override { return Unused(); }
    TOsResult VolumeFileSystemName(const std::string&, std::string&) override { return Unused(); }
    std::string LongPathName(const std::string& path) override { return path; }
    TOsResult ListStreams(const std::string&, std::vector<std::string>&) override { return Unused(); }
    TOsResult ReadStream(const std::string&, const std::string&, std::string&) override { return Unused(); }
    TOsResult WriteStream(const std::string&, const std::string&, const std::string&) override {
      return Unused();
    }
    TOsResult OpenRead(const std::string&, std::unique_ptr<IReadFile>&) override { return Unused(); }
    TOsResult ReadWholeFile(const std::string&, std::string& data) override {
      data = Contents;
      return TOsResult::Success();
    }
    TOsResult ReplaceFileContents(const std::string&, const std::string& data) override {
      ++Replaced;
      Contents = data;
      return TOsResult::Success();
    }
    std::string Contents = "0123456789";
    int Replaced = 0;

   private:
    static TOsResult Unused() { return TOsResult::Failure(oserr::NotSupported, 0, "unused"); }
  } fs;
  bool matched = false;
  ASSERT_TRUE(fs.PatchFileContents("p", 2, "234", "abc", matched));
  EXPECT_TRUE(matched);
  EXPECT_EQ(fs.Contents, "01abc56789");
  ASSERT_TRUE(fs.PatchFileContents("p", 2, "xyz", "def", matched));  // no longer there
  EXPECT_FALSE(matched);
  ASSERT_TRUE(fs.PatchFileContents("p", 2, "abc", "abc", matched));  // identical
  EXPECT_TRUE(matched);
  EXPECT_EQ(fs.Contents, "01abc56789");
  // Of the three calls only the first replaces the contents; neither a mismatch nor identical
  // bytes may cause a rewrite.
  EXPECT_EQ(fs.Replaced, 1);
}

}  // namespace
}  // namespace fennrow

/*
 * Makes changes by hand on real files in a temporary folder, undoes them, and compares snapshots
 * of the items with ones taken earlier. A test records an item through THandRun, changes it and
 * records it again, so the journal holds the state on both sides of the change. RunUndo plays that
 * journal through an application context and hands back counts, report rows and failure reasons by
 * name. Order matters: entries are journaled as the changes happen, a folder after its contents,
 * because a recorded path uses the names valid at that moment.
 */
#include "engine/UUndo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "core/UPaths.h"
#include "engine/TUndoSupport.h"
#include "item/UItemData.h"
#include "metadata/UImgInfo.h"

namespace fennrow {
namespace {

using test::MakeFile;
using test::SetTimesNs;
using test::Snapshot;
using test::TItemSnapshot;

// The helper returns void because ASSERT_TRUE needs that; a failed rename ends the helper alone,
// and the calling test goes on.
void Rename(const std::string& from, const std::string& to) {
  ASSERT_TRUE(SystemFileSystem().Rename(from, to)) << from;
}

// What a run does to one item, by hand: a new name, other attributes, other times.
std::string ChangeItem(test::THandRun& run, const std::string& path, const std::string& newName,
                       uint32_t attributes, const TJournalState* before = nullptr) {
  // The entry is a reference into the run's vector, so End must be called before the next Begin
  // can grow the vector and move it.
  TJournalEntry& entry = run.Begin(path, before);
  const std::string renamed = ExtractFilePath(path) + newName;
  if (renamed != path) Rename(path, renamed);
  // Zero means the attributes stay as they are, not that they are cleared.
  if (attributes != 0) {
    EXPECT_TRUE(SystemFileSystem().SetAttributes(renamed, attributes));
  }
  // The first pair is the access time, the second the modification time. Their odd nanoseconds
  // show a restore that rounds.
  SetTimesNs(renamed, {1600000000, 5}, {1600000000, 7});
  // The second record must follow the last change: whatever differs from it later counts as
  // changed since the run.
  run.End(entry, renamed);
  return renamed;
}

class TUndo : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return m_Dir.Child(name); }
  test::TTempDir m_Dir;
};

// The undo has to start with the folder: once "sub" is "Sub" again, the journaled paths
// "Sub/A.TXT" and "Sub/b.txt" exist again and the files can be renamed back.
TEST_F(TUndo, PutsEveryItemBackInTheReverseOfTheRunsOrder) {
  const std::string sub = Path("Sub");
  ASSERT_EQ(::mkdir(sub.c_str(), 0750), 0);
  MakeFile(sub + "/a.txt");
  ASSERT_EQ(::chmod((sub + "/a.txt").c_str(), 0664), 0);
  MakeFile(sub + "/B.TXT", "other");
  // Set after both files are made, since creating an entry moves the folder's modification time.
  SetTimesNs(sub, {1300000000, 11}, {1200000000, 13});
  const std::vector<std::string> paths = {sub, sub + "/a.txt", sub + "/B.TXT"};
  std::vector<TItemSnapshot> before;
  for (const std::string& p : paths) before.push_back(Snapshot(p));

  // The run's order: a folder's entries, then the folder itself, as it was read before them.
  test::THandRun run({sub});
  // Read before the entries are renamed, which moves the folder's modification time; read later,
  // the journal would hold that newer time as the original.
  const TJournalState folder = test::StateAt(sub);
  ChangeItem(run, sub + "/a.txt", "A.TXT", attr::ReadOnly | attr::Hidden);
  ChangeItem(run, sub + "/B.TXT", "b.txt", 0);
  ChangeItem(run, sub, "sub", attr::Hidden, &folder);

  const test::TUndoOutcome undo = test::RunUndo(run.Run());
  EXPECT_EQ(undo.Result.FilesSucceeded, 2);
  EXPECT_EQ(undo.Result.FoldersSucceeded, 1);
  EXPECT_TRUE(undo.FailureReasons.empty());
  // Looked up under the old paths, so a file matches only if its own name and the folder's name
  // are both back.
  for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(Snapshot(paths[i]), before[i]) << paths[i];
}

// ntfs-3g moves a folder's access time when the folder is listed, keeps that only in memory and
// drops it later: the time the run recorded can be gone by the undo.
TEST_F(TUndo, TakesAFolderWhoseAccessTimeWentBackAsTheRunLeftIt) {
  const std::string sub = Path("Sub");
  ASSERT_EQ(::mkdir(sub.c_str(), 0750), 0);
  SetTimesNs(sub, {1300000000, 11}, {1200000000, 13});
  const TItemSnapshot before = Snapshot(sub);
  test::THandRun run({sub});
  const TJournalState folder = test::StateAt(sub);
  const std::string renamed = ChangeItem(run, sub, "SUB", 0, &folder);
  // Moves the access time alone, from 1600000000 back to 1500000000; the modification time stays
  // exactly what ChangeItem set.
  SetTimesNs(renamed, {1500000000, 0}, {1600000000, 7});

  const test::TUndoOutcome undo = test::RunUndo(run.Run());
  EXPECT_TRUE(undo.FailureReasons.empty()) << undo;
  EXPECT_EQ(Snapshot(sub), before);
}

TEST_F(TUndo, LeavesWhatAPersonChangedSinceTheRunAndUndoesTheRest) {
  struct TCase {
    const char* Name;
    void (*Change)(const std::string& path);
  };
  // The names serve as file names too, and "untouched" must stay first: the checks below take
  // index 0 as the one success and loop from 1.
  const TCase cases[] = {
      {"untouched", [](const std::string&) {}},
      {"time",
       [](const std::string& p) {
         SetTimesNs(p, {1700000000, 1}, {1700000000, 2});
       }},
      {"renamed", [](const std::string& p) { Rename(p, p + ".moved"); }},
      {"contents",
       [](const std::string& p) {
         // Both times are put back after the write, so they cannot give the change away and the
         // undo must notice it by the contents or their size.
         const TItemSnapshot was = Snapshot(p);
         test::WriteFile(p, "longer contents");
         SetTimesNs(p, {was.Accessed.Seconds, was.Accessed.Nanoseconds},
                    {was.Modified.Seconds, was.Modified.Nanoseconds});
       }},
      {"deleted", [](const std::string& p) { ASSERT_EQ(::unlink(p.c_str()), 0); }},
      {"link",
       [](const std::string& p) {
         // The name still exists but is now a link to a missing target, so the undo must look at
         // the link itself and not follow it.
         ASSERT_EQ(::unlink(p.c_str()), 0);
         ASSERT_EQ(::symlink("elsewhere", p.c_str()), 0);
       }},
      {"attributes",
       [](const std::string& p) { ASSERT_TRUE(SystemFileSystem().SetAttributes(p, attr::Archive)); }},
  };
  test::THandRun run({m_Dir.Str()});
  std::vector<std::string> changed;
  std::vector<TItemSnapshot> original;
  for (const TCase& c : cases) {
    MakeFile(Path(c.Name));
    original.push_back(Snapshot(Path(c.Name)));
    changed.push_back(ChangeItem(run, Path(c.Name), std::string(c.Name) + ".NEW", attr::Hidden));
  }
  std::vector<TItemSnapshot> personLeft;
  // A second loop, so that the person's changes come after the whole run has been recorded.
  for (size_t i = 0; i < std::size(cases); ++i) {
    cases[i].Change(changed[i]);
    personLeft.push_back(Snapshot(changed[i]));
  }

  const test::TUndoOutcome undo = test::RunUndo(run.Run());
  EXPECT_EQ(undo.Result.FilesSucceeded, 1);
  // Seven cases, one restored, six refused.
  EXPECT_EQ(undo.Result.FilesFailed, static_cast<int>(std::size(cases)) - 1);
  EXPECT_EQ(Snapshot(Path("untouched")), original[0]);
  for (size_t i = 1; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Name);
    // For "renamed" and "deleted" this is a name with nothing behind it, and the undo must not
    // have created anything there.
    TItemSnapshot now = Snapshot(changed[i]);
    // Looking a link up reads it, which moves its access time.
    if (S_ISLNK(now.Mode)) now.Accessed = personLeft[i].Accessed;
    EXPECT_EQ(now, personLeft[i]);
    // Reasons are filed under the name the run left, such as "time.NEW", not under the original
    // name.
    EXPECT_EQ(undo.FailureReasons.at(ExtractFileName(changed[i])), ChangedSinceRunReason);
  }
  // The loop looked at the old name alone; this shows that the moved file is still where the
  // person put it.
  EXPECT_EQ(Snapshot(Path("renamed.NEW.moved")).Exists, true);
}

TEST_F(TUndo, SimulationTouchesNothingAndShowsWhatWouldBeRestored) {
  const std::string sub = Path("Sub");
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  MakeFile(sub + "/a.txt");
  test::THandRun run({sub});
  const std::string file = ChangeItem(run, sub + "/a.txt", "A.TXT", attr::ReadOnly);
  ChangeItem(run, sub, "SUB", 0);
  // Taken under the new names, the state the simulation must leave alone.
  const TItemSnapshot folderNow = Snapshot(Path("SUB")), fileNow = Snapshot(Path("SUB/A.TXT"));

  // The file's journal path lies in the folder's old name: the simulation still finds it.
  const test::TUndoOutcome undo = test::RunUndo(run.Run(), {}, true);
  // One row for the file and one for the folder: a simulated restore is reported as a success.
  EXPECT_EQ(undo.Successes, 2u) << undo;
  EXPECT_TRUE(undo.FailureReasons.empty());
  EXPECT_EQ(Snapshot(Path("SUB")), folderNow);
  EXPECT_EQ(Snapshot(Path("SUB/A.TXT")), fileNow);
}

TEST_F(TUndo, AnItemCutOffDuringItsWriteGetsBackWhatStillMatches) {
  MakeFile(Path("renamed"));
  MakeFile(Path("replaced"));
  const TItemSnapshot renamedBefore = Snapshot(Path("renamed"));
  test::THandRun run({m_Dir.Str()});
  // Killed after the rename and the times, before the item's second record.
  (void)run.Begin(Path("renamed"));
  // No End follows, so this entry never gets an after state, and the undo must judge by the before
  // state and what it finds on disk.
  Rename(Path("renamed"), Path("RENAMED"));
  SetTimesNs(Path("RENAMED"), {1600000000, 1}, {1600000000, 2});
  // Another file took this one's name meanwhile: it is not the item the run changed.
  (void)run.Begin(Path("replaced"));
  MakeFile(Path("other"), "someone else's");
  ASSERT_EQ(::rename(Path("other").c_str(), Path("replaced").c_str()), 0);  // no reuse of its inode number
  const TItemSnapshot other = Snapshot(Path("replaced"));

  const test::TUndoOutcome undo = test::RunUndo(run.Run());
  // The new name and new times are undone although the journal never confirmed either.
  EXPECT_EQ(Snapshot(Path("renamed")), renamedBefore);
  EXPECT_EQ(Snapshot(Path("replaced")), other);
  ASSERT_EQ(undo.FailureReasons.count("replaced"), 1u) << undo;
  EXPECT_EQ(undo.FailureReasons.at("replaced"), ChangedSinceRunReason);
}

// A photo date changed in place, and a photo the run rewrote whole (kept as a backup): both come
// back byte for byte with their times.
TEST_F(TUndo, PhotosGetTheirExactOriginalBytesBack) {
  const std::string patched = Path("patched.jpg"), rewritten = Path("rewritten.jpg");
  for (const std::string& p : {patched, rewritten}) {
    std::filesystem::copy_file(test::CameraJpegDir() / "Kodak_CX7530.jpg", p);
    SetTimesNs(p, {1500000000, 3}, {1400000000, 9});
  }
  const TItemSnapshot patchedBefore = Snapshot(patched), rewrittenBefore = Snapshot(rewritten);
  test::THandRun run({m_Dir.Str()});

  TJournalEntry& dated = run.Begin(patched);
  dated.PhotoChange = true;
  // The old tags go into the journal entry through the reference and must be read before the block
  // below overwrites them.
  ASSERT_TRUE(ReadDateTags(SystemFileSystem(), patched, dated.DateTags));
  {
    // The block ends the life of info before End reads the file again.
    TImgInfo info(mdkind::Exif);
    info.LoadFromFileToChange(patched);
    for (const char* name : ExifDateTagNames)
      info.ExifData()->TagByName(name)->SetDateTime(EncodeDateTime(2001, 2, 3, 4, 5, 6));
    info.SaveToFile(patched);
  }
  run.End(dated, patched);

  TJournalEntry& whole = run.Begin(rewritten);
  whole.PhotoChange = true;
  // Set by hand, as this run does not go through KeepBackup; the backup holds the bytes from
  // before the change.
  whole.BackupFile = Path("backup-of-rewritten");
  test::WriteFile(whole.BackupFile, rewrittenBefore.Content);
  // Keeps the first 1000 bytes and drops the rest, so writing old date tags back could not repair
  // the file; the backup is needed.
  test::WriteFile(rewritten, rewrittenBefore.Content.substr(0, 1000) + "a different layout");
  run.End(whole, rewritten);
  // Makes sure the tags really changed the file; otherwise the comparison after the undo would
  // prove nothing.
  ASSERT_NE(Snapshot(patched).Content, patchedBefore.Content);

  const test::TUndoOutcome undo = test::RunUndo(run.Run());
  EXPECT_TRUE(undo.FailureReasons.empty()) << undo;
  TItemSnapshot patchedNow = Snapshot(patched), rewrittenNow = Snapshot(rewritten);
  // Compared with its birth time included, unlike the rewritten photo below, so the undo must
  // patch this file in place.
  EXPECT_EQ(patchedNow, patchedBefore);
  // ext4 cannot give a file put back through a new one its old birth time.
  rewrittenNow.Born = rewrittenBefore.Born;
  EXPECT_EQ(rewrittenNow, rewrittenBefore);
}

// The undo writes a journal of its own; undoing that one must bring back the state the first run
// left.
TEST_F(TUndo, AnUndoCanBeUndone) {
  const std::string sub = Path("Sub");
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  MakeFile(sub + "/a.txt");
  std::filesystem::copy_file(test::CameraJpegDir() / "Canon_40D.jpg", sub + "/photo.jpg");
  test::THandRun run({sub});
  ChangeItem(run, sub + "/a.txt", "A.txt", attr::ReadOnly);
  TJournalEntry& photo = run.Begin(sub + "/photo.jpg");
  photo.PhotoChange = true;
  ASSERT_TRUE(ReadDateTags(SystemFileSystem(), sub + "/photo.jpg", photo.DateTags));
  {
    TImgInfo info(mdkind::Exif);
    info.LoadFromFileToChange(sub + "/photo.jpg");
    info.ExifData()->TagByName(ExifDateTagNames[0])->SetDateTime(EncodeDateTime(2001, 2, 3, 4, 5, 6));
    info.SaveToFile(sub + "/photo.jpg");
  }
  SetTimesNs(sub + "/photo.jpg", {1600000000, 1}, {1600000000, 3});
  run.End(photo, sub + "/photo.jpg");
  // The folder's before state is read here, after its entries changed. That is enough, as the test
  // compares with the state after the run and not with the original.
  ChangeItem(run, sub, "SUB", attr::Hidden);
  const std::vector<std::string> afterRun = {Path("SUB"), Path("SUB/A.txt"), Path("SUB/photo.jpg")};
  std::vector<TItemSnapshot> ran;
  for (const std::string& p : afterRun) ran.push_back(Snapshot(p));

  // A separate folder for the undo's journal, apart from the items under test; being new, it holds
  // no other run that NewestRun could pick up.
  test::TTempDir journals;
  (void)test::RunUndo(run.Run(), journals.Str());
  const TJournalRun undone = test::NewestRun(journals.Str());
  ASSERT_TRUE(undone.Closed);
  EXPECT_EQ(undone.UndoOf, run.Run().Id);
  // One entry each for the folder, the text file and the photo.
  ASSERT_EQ(undone.Entries.size(), 3u);
  const test::TUndoOutcome again = test::RunUndo(undone);
  EXPECT_TRUE(again.FailureReasons.empty());
  for (size_t i = 0; i < afterRun.size(); ++i) EXPECT_EQ(Snapshot(afterRun[i]), ran[i]) << afterRun[i];
}

}  // namespace
}  // namespace fennrow

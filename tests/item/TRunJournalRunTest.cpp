// Real runs and their journals: each kind of change is recorded with the state before and the
// state the disk has after, a failed item as rolled back, a simulation writes none, a cancelled
// run closes its journal as cancelled, old runs go, and a journal that cannot take a record
// leaves the item untouched.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>

#include "app/UAppContext.h"
#include "engine/TProcessFixtures.h"
#include "engine/UProcess.h"
#include "item/UItemData.h"
#include "platform/UVolumeFixture.h"
#include "support/UFaultyFileSystem.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

namespace fs = std::filesystem;
using test::Snapshot;
using test::TItemSnapshot;

const TDateTime kRequested = EncodeDateTime(2022, 1, 2, 3, 4, 5);

// The JPEG without its EXIF block (a photo the run gives a new one: the file is rewritten).
std::string WithoutExif(const std::string& jpeg) {
  std::string out = jpeg.substr(0, 2);
  size_t pos = 2;
  while (pos + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[pos]) == 0xFF) {
    const uint8_t type = static_cast<uint8_t>(jpeg[pos + 1]);
    if (type == 0xDA) break;
    const size_t length = (static_cast<uint8_t>(jpeg[pos + 2]) << 8) | static_cast<uint8_t>(jpeg[pos + 3]);
    if (!(type == 0xE1 && jpeg.compare(pos + 4, 6, std::string("Exif\0\0", 6)) == 0))
      out += jpeg.substr(pos, 2 + length);
    pos += 2 + length;
  }
  return out + jpeg.substr(pos);
}

// A run's context journaling into a folder of the test's own, and what the tests read back.
template <typename TBase>
class TJournalRunBase : public TBase {
 protected:
  void SetUp() override {
    TBase::SetUp();
    if (this->IsSkipped()) return;
    Context.JournalSettings.Folder = Runs();
    fs::create_directory(Data());
  }
  void TearDown() override {
    if (this->HasFailure()) std::cout << "Debug log:\n" << Log.Text();
  }

  virtual std::string Data() const = 0;
  std::string Runs() const { return m_Journals.Child("runs"); }
  std::string DataChild(const std::string& name) const { return Data() + "/" + name; }

  std::string Camera(const std::string& name) const {
    return test::ReadFile((test::CameraJpegDir() / name).string());
  }

  TJournalState DiskState(const std::string& path) {
    TFindData found;
    EXPECT_TRUE(SystemFileSystem().FindItem(path, found)) << path;
    return JournalStateOf(found, path);
  }

  // The runs in the folder, newest first, each read whole.
  std::vector<TJournalRun> ReadRuns() {
    std::vector<TJournalRun> runs;
    for (const TJournalRun& listed : ListJournalRuns(Runs())) {
      TJournalRun run;
      EXPECT_TRUE(ReadJournalRun(Runs(), listed.Id, run));
      EXPECT_TRUE(run.Problems.empty()) << run.Problems.front();
      runs.push_back(std::move(run));
    }
    return runs;
  }

  void Run(const std::vector<std::string>& paths) {
    test::Select(Context, paths);
    ProcessSelection(&Context);
  }

  test::TTempDir m_Journals;
  test::TLogCapture Log;
  TAppContext Context;
};

// The camera photo with its IFD0 DateTime cut to its date ("2008:05:30"): the date written over
// it needs more room, so the block's layout changes although the tag was there.
std::string WithShortDateTime(std::string jpeg) {
  const std::string entry("\x32\x01\x02\x00\x14\x00\x00\x00", 8);  // little-endian: tag, ASCII, 20
  const size_t at = jpeg.find(entry);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) jpeg[at + 4] = '\x0A';
  return jpeg;
}

class TRunJournalRun : public TJournalRunBase<::testing::Test> {
 protected:
  std::string Data() const override { return m_Dir.Child("data"); }
  test::TTempDir m_Dir;
};

class TRunJournalOnVolume : public TJournalRunBase<test::TOnEachVolume> {
 protected:
  std::string Data() const override { return Child("data"); }
};

TEST_P(TRunJournalOnVolume, EachKindOfChangeIsRecordedBeforeAndAsTheDiskHasItAfter) {
  // Attributes, the modified and accessed times and the name's case of plain files and a
  // folder; a photo whose date is patched, one that gets a new EXIF block; one item that fails.
  const std::map<std::string, std::string> files = {
      {"Plain.TXT", "plain"},
      {"Patched.JPG", Camera("Canon_40D.jpg")},
      {"Rewritten.JPG", WithoutExif(Camera("Nikon_D70.jpg"))},
      {"ShortDate.JPG", WithShortDateTime(Camera("Canon_40D.jpg"))},
      {"NoZero.JPG", Camera("Kodak_CX7530.jpg")},  // its date of 19 bytes, without the closing zero
      {"Fails.TXT", "fails"},
  };
  std::vector<std::string> selection;
  for (const auto& [name, bytes] : files) {
    test::MakeFile(DataChild(name), bytes);
    selection.push_back(DataChild(name));
  }
  fs::create_directory(DataChild("Folder"));
  selection.push_back(DataChild("Folder"));

  TProcessProfile& p = Context.Profile;
  test::RequestModified(p, kRequested);
  p.DateTime.Accessed.Date = p.DateTime.Accessed.Time = true;
  p.DateTime.Accessed.Value = kRequested;
  p.DateTime.Photo.Date = p.DateTime.Photo.Time = true;
  p.DateTime.Photo.Value = kRequested;
  p.DateTime.PhotoAddExif = true;
  p.Hidden = AttrSet;
  p.NameList = Code(TNameCode::NameLower);
  p.ProcessTarget = TProcessTarget::ptAll;
  if (OnNtfs()) {  // the one volume here that stores a created time
    p.DateTime.Created.Date = p.DateTime.Created.Time = true;
    p.DateTime.Created.Value = kRequested;
  }

  test::TFaultyFileSystem faulty;
  faulty.FailPath(test::EFsOp::Rename, DataChild("Fails.TXT"));
  Context.SetFileSystem(&faulty);
  test::Select(Context, selection);
  std::map<std::string, TJournalState> before;
  for (const std::string& path : selection) before[path] = DiskState(path);
  ProcessSelection(&Context);
  ASSERT_EQ(Context.Result.FilesFailed, 1);

  const std::vector<TJournalRun> runs = ReadRuns();
  ASSERT_EQ(runs.size(), 1u);
  const TJournalRun& run = runs[0];
  EXPECT_TRUE(run.Closed);
  EXPECT_FALSE(run.Cancelled);
  EXPECT_EQ(run.Selection, Context.Scope.Items());
  EXPECT_EQ(run.Modified, 6u);
  EXPECT_EQ(run.Failed, 1u);
  ASSERT_EQ(run.Entries.size(), selection.size());
  for (const TJournalEntry& entry : run.Entries) {
    SCOPED_TRACE(entry.Before.Path);
    ASSERT_TRUE(before.count(entry.Before.Path));
    EXPECT_EQ(entry.Before, before[entry.Before.Path]);
    ASSERT_TRUE(entry.HasAfter);
    const bool fails = entry.Before.Path == DataChild("Fails.TXT");
    EXPECT_EQ(entry.Failed, fails);
    // The name in lower case, its extension as it was.
    std::string lower = entry.Before.Path;
    size_t dot = lower.rfind('.');
    if (dot == std::string::npos || dot < Data().size()) dot = lower.size();
    for (size_t i = Data().size(); i < dot; ++i) lower[i] = static_cast<char>(std::tolower(lower[i]));
    EXPECT_EQ(entry.After.Path, fails ? entry.Before.Path : lower);
    // What an undo compares with the disk: exactly the disk's state now.
    EXPECT_EQ(entry.After, DiskState(entry.After.Path));
    // The failed item is rolled back: as it was in every field.
    if (fails) {
      EXPECT_EQ(entry.After, entry.Before);
    } else {
      EXPECT_NE(entry.After.Modified, entry.Before.Modified);
    }
  }

  const auto entryOf = [&](const std::string& name) {
    for (const TJournalEntry& e : run.Entries)
      if (e.Before.Path == DataChild(name)) return e;
    return TJournalEntry{};
  };
  // Patched in place: the date tags as they were are enough to give the bytes back.
  const TJournalEntry patched = entryOf("Patched.JPG");
  EXPECT_TRUE(patched.PhotoChange);
  EXPECT_TRUE(patched.BackupFile.empty());
  ASSERT_EQ(patched.DateTags[0].Type, 2);
  EXPECT_NE(files.at("Patched.JPG").find(patched.DateTags[0].Raw), std::string::npos);
  // Rewritten with a new block: no tags before, the whole original kept.
  const TJournalEntry rewritten = entryOf("Rewritten.JPG");
  EXPECT_TRUE(rewritten.PhotoChange);
  for (const TJournalDateTag& tag : rewritten.DateTags) EXPECT_EQ(tag.Type, 0);
  ASSERT_FALSE(rewritten.BackupFile.empty());
  EXPECT_TRUE(test::ReadFile(rewritten.BackupFile) == files.at("Rewritten.JPG"));
  EXPECT_NE(rewritten.After.Size, rewritten.Before.Size);
  // A date tag without room for the new date: the block grows, the whole original is kept.
  const TJournalEntry shortDate = entryOf("ShortDate.JPG");
  EXPECT_EQ(shortDate.DateTags[2].Raw.size(), 10u);
  EXPECT_NE(shortDate.After.Size, shortDate.Before.Size);
  ASSERT_FALSE(shortDate.BackupFile.empty());
  EXPECT_TRUE(test::ReadFile(shortDate.BackupFile) == files.at("ShortDate.JPG"));
  // A date text without its zero has room for the new one: written in place, the tags suffice.
  const TJournalEntry noZero = entryOf("NoZero.JPG");
  EXPECT_EQ(noZero.DateTags[0].Raw.size(), 19u);
  EXPECT_TRUE(noZero.BackupFile.empty());
  EXPECT_EQ(noZero.After.Size, noZero.Before.Size);
  EXPECT_FALSE(entryOf("Plain.TXT").PhotoChange);
}

INSTANTIATE_TEST_SUITE_P(Volumes, TRunJournalOnVolume, test::kEachVolume, test::VolumeName);

TEST_F(TRunJournalRun, APhotoDatePatchedIntoTheFileIsRecordedAsTheDiskHasIt) {
  // Only the photo date: the photos keep their attributes, the date goes into the file itself.
  for (const char* name : {"Canon_40D.jpg", "Kodak_CX7530.jpg", "Nikon_D70.jpg"})
    test::MakeFile(DataChild(name), Camera(name));
  TDateTimeProfile& dt = Context.Profile.DateTime;
  dt.Enabled = true;
  dt.Created.Date = dt.Created.Time = dt.Modified.Date = dt.Modified.Time = false;
  dt.Accessed.Date = dt.Accessed.Time = false;
  dt.Photo.Date = dt.Photo.Time = true;
  dt.Photo.Value = kRequested;
  Run({DataChild("Canon_40D.jpg"), DataChild("Kodak_CX7530.jpg"), DataChild("Nikon_D70.jpg")});
  ASSERT_EQ(Context.Result.FilesSucceeded, 3);
  const std::vector<TJournalRun> runs = ReadRuns();
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].Entries.size(), 3u);
  for (const TJournalEntry& entry : runs[0].Entries) {
    SCOPED_TRACE(entry.Before.Path);
    EXPECT_TRUE(entry.PhotoChange);
    EXPECT_EQ(entry.After, DiskState(entry.After.Path));
  }
}

TEST_F(TRunJournalRun, AWalkThatLeavesTheAttributesAloneRecordsWhatItRead) {
  // A hidden file in a folder walked for its modified time alone: the walk reads the permission
  // bits only, and says so, so that the disk read in full still counts as the same state.
  fs::create_directory(DataChild("tree"));
  test::MakeFile(DataChild("tree/hidden.txt"));
  test::SetUserXattr(DataChild("tree/hidden.txt"), "user.DOSATTRIB", "0x2");
  test::RequestModified(Context.Profile, kRequested);
  Context.Profile.SubDir = true;
  // A window that shows the names alone, as the command line without --details does.
  Context.OnProgress = [&](const TCurrentItemTexts&, TRunState state) {
    if (state == TRunState::Prepared) Context.CurrentDetail = TItemTextDetail::Names;
  };
  Run({DataChild("tree")});
  Context.OnProgress = nullptr;
  const std::vector<TJournalRun> runs = ReadRuns();
  ASSERT_EQ(runs.size(), 1u);
  bool sawFile = false;
  for (const TJournalEntry& entry : runs[0].Entries) {
    SCOPED_TRACE(entry.Before.Path);
    const TJournalState now = DiskState(entry.After.Path);
    EXPECT_TRUE(SameJournalState(entry.After, now));
    if (entry.Before.Path != DataChild("tree/hidden.txt")) continue;
    sawFile = true;
    EXPECT_TRUE(now.Attributes & attr::Hidden);
    EXPECT_FALSE(entry.Before.StoredAttributesRead);
    EXPECT_FALSE(entry.After == now);  // the bit the walk did not read
    // Another modified time is another state, read in full or not.
    TJournalState touched = now;
    touched.Modified.Nanoseconds ^= 1;
    EXPECT_FALSE(SameJournalState(entry.After, touched));
  }
  EXPECT_TRUE(sawFile);
}

TEST_F(TRunJournalRun, SimulationCancellationAndRetention) {
  for (int i = 0; i < 3; ++i) test::MakeFile(DataChild("f" + std::to_string(i)));
  const std::vector<std::string> all = {DataChild("f0"), DataChild("f1"), DataChild("f2")};
  test::RequestModified(Context.Profile, kRequested);

  Context.Profile.Simulation = true;
  Run(all);
  EXPECT_TRUE(ReadRuns().empty());
  EXPECT_FALSE(fs::exists(Runs()));
  Context.Profile.Simulation = false;

  int seen = 0;
  Context.OnProcessMessages = [&] {
    if (++seen == 3) Context.RunState = TRunState::CancelRequested;
  };
  Run(all);
  Context.OnProcessMessages = nullptr;
  std::vector<TJournalRun> runs = ReadRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0].Closed);
  EXPECT_TRUE(runs[0].Cancelled);
  EXPECT_GE(runs[0].Entries.size(), 1u);
  EXPECT_LT(runs[0].Entries.size(), 3u);
  // Only the modified time was written: the state after, known without a look-up, is the disk's.
  for (const TJournalEntry& entry : runs[0].Entries) EXPECT_EQ(entry.After, DiskState(entry.After.Path));

  Context.Global.JournalRunsKept = 2;
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    Run(all);
    ids.push_back(ListJournalRuns(Runs()).front().Id);
  }
  runs = ReadRuns();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].Id, ids[2]);
  EXPECT_EQ(runs[1].Id, ids[1]);

  Context.Global.JournalEnabled = false;
  Run(all);
  EXPECT_EQ(ListJournalRuns(Runs()).front().Id, ids[2]);
}

// A journal that refuses the records it is given.
class TRefusingJournal final : public TRunJournal {
 public:
  explicit TRefusingJournal(bool refuseBefore) : m_RefuseBefore(refuseBefore) {}
  const std::string& Id() const override { return m_Id; }
  bool Before(TJournalEntry& entry) override {
    entry.Sequence = 1;
    return !m_RefuseBefore;
  }
  bool PhotoTags(TJournalEntry&) override { return true; }
  bool KeepBackup(TJournalEntry&, const std::string&) override { return false; }
  void After(const TJournalEntry&, const TJournalState&, bool failed) override { Failed = failed; }
  void Close(bool) override {}
  bool Failed = false;

 private:
  bool m_RefuseBefore;
  std::string m_Id = "refusing";
};

TEST_F(TRunJournalRun, AnItemWhoseRecordsCannotBeWrittenIsLeftUntouched) {
  test::MakeFile(DataChild("plain.txt"));
  test::MakeFile(DataChild("new.jpg"), WithoutExif(Camera("Nikon_D70.jpg")));
  TProcessProfile& p = Context.Profile;
  test::RequestModified(p, kRequested);
  p.DateTime.Photo.Date = p.DateTime.Photo.Time = true;
  p.DateTime.Photo.Value = kRequested;
  p.DateTime.PhotoAddExif = true;
  struct TCase {
    const char* Name;
    bool RefuseBefore;
    const char* Reason;
  };
  for (const TCase& c : {TCase{"plain.txt", true, "not changed: the run journal could not be written"},
                         TCase{"new.jpg", false, "the run journal could not keep the photo's original"}}) {
    SCOPED_TRACE(c.Name);
    const std::string path = DataChild(c.Name);
    const TItemSnapshot before = Snapshot(path);
    auto* journal = new TRefusingJournal(c.RefuseBefore);
    Context.Journal.reset(journal);
    TItemData item(&Context);
    ASSERT_TRUE(item.Read(path));
    ASSERT_TRUE(item.ApplyProfile());
    EXPECT_FALSE(item.Write());
    EXPECT_NE(item.Reason.find(c.Reason), std::string::npos) << item.Reason;
    EXPECT_EQ(Snapshot(path), before);
    // A photo whose original could not be kept was rolled back: its After says it failed.
    if (!c.RefuseBefore) {
      EXPECT_TRUE(journal->Failed);
    }
  }
  Context.Journal.reset();
}

}  // namespace
}  // namespace fennrow

// The run journal through its public interface: what is written reads back equal, a damaged,
// torn, foreign or linked journal gives its sound records and says what it dropped, and old runs
// go with their backups.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "item/URunJournal.h"
#include "item/URunJournalFormat.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

namespace fs = std::filesystem;

TJournalState State(const std::string& path, uint64_t inode, uint32_t nanos) {
  TJournalState s;
  s.Path = path;
  s.Id = TFileId{0x801, inode};
  s.Attributes = attr::ReadOnly | attr::Hidden;
  s.Native = TNativeState{0100444, 0x22, true, true};
  s.Created = TFileTime{-11644473600, nanos};  // before 1970: negative seconds survive
  s.Accessed = TFileTime{1700000000, 999'999'999};
  s.Modified = TFileTime{1600000000, nanos + 1};
  s.HasBirthTime = true;
  s.Size = 1ull << 40;
  return s;
}

struct TWritten {
  std::string Id;
  std::vector<TJournalEntry> Entries;
};

class TRunJournalTest : public ::testing::Test {
 protected:
  TJournalSettings Settings(int keep = 20) {
    TJournalSettings settings;
    settings.Folder = m_Dir.Child("runs");
    settings.Keep = keep;
    return settings;
  }

  std::unique_ptr<TRunJournal> Open(int keep = 20, const std::string& undoOf = {}) {
    std::string error;
    auto journal = TRunJournal::Create(Settings(keep), {"/photos/a", "/photos/b c"}, 45000.5, undoOf, error);
    EXPECT_TRUE(journal) << error;
    return journal;
  }

  // A run of three items: a folder renamed, a photo whose tags were patched, a photo rewritten
  // with a backup that failed and was rolled back, and a fourth item cut short before its After.
  TWritten WriteRun(bool close = true) {
    auto journal = Open();
    TWritten run{journal->Id(), {}};
    TJournalEntry folder;
    folder.Before = State("/photos/a/Folder", 10, 1);
    folder.Before.IsFolder = true;
    EXPECT_TRUE(journal->Before(folder));
    TJournalState renamed = folder.Before;
    renamed.Path = "/photos/a/folder";
    journal->After(folder, renamed, false);
    folder.HasAfter = true;
    folder.After = renamed;

    TJournalEntry patched;
    patched.Before = State("/photos/a/x.jpg", 11, 2);
    patched.PhotoChange = true;
    patched.DateTags[0] = {2, std::string("2001:02:03 04:05:06\0", 20)};
    patched.DateTags[2] = {2, std::string("0000:00:00 00:00:00\0", 20)};
    EXPECT_TRUE(journal->Before(patched));
    TJournalState after = patched.Before;
    after.Modified.Seconds += 86400;
    after.StoredAttributesRead = false;
    journal->After(patched, after, false);
    patched.HasAfter = true;
    patched.After = after;

    TJournalEntry rewritten;
    rewritten.Before = State("/photos/b c/y.jpg", 12, 3);
    rewritten.PhotoChange = true;
    EXPECT_TRUE(journal->Before(rewritten));
    EXPECT_TRUE(journal->KeepBackup(rewritten, std::string("\xFF\xD8\0original\xFF\xD9", 13)));
    journal->After(rewritten, rewritten.Before, true);
    rewritten.HasAfter = true;
    rewritten.Failed = true;
    rewritten.After = rewritten.Before;

    TJournalEntry cut;
    cut.Before = State("/photos/b c/z", 13, 4);
    cut.Before.StoredAttributesRead = false;
    EXPECT_TRUE(journal->Before(cut));
    if (close) journal->Close(false);
    run.Entries = {folder, patched, rewritten, cut};
    return run;
  }

  TJournalRun Read(const std::string& id, bool expectOk = true) {
    TJournalRun run;
    EXPECT_EQ(ReadJournalRun(Settings().Folder, id, run), expectOk);
    return run;
  }

  std::string FileOf(const std::string& id) const { return m_Dir.Child("runs/" + id + ".journal"); }

  test::TTempDir m_Dir;
};

void ExpectEntriesEqual(const std::vector<TJournalEntry>& read, const std::vector<TJournalEntry>& written,
                        size_t count) {
  ASSERT_EQ(read.size(), count);
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(written[i].Before.Path);
    EXPECT_EQ(read[i].Sequence, i + 1);
    EXPECT_EQ(read[i].Before, written[i].Before);
    EXPECT_EQ(read[i].PhotoChange, written[i].PhotoChange);
    for (int t = 0; t < 3; ++t) {
      EXPECT_EQ(read[i].DateTags[t].Type, written[i].DateTags[t].Type);
      EXPECT_EQ(read[i].DateTags[t].Raw, written[i].DateTags[t].Raw);
    }
    EXPECT_EQ(read[i].BackupFile, written[i].BackupFile);
    EXPECT_EQ(read[i].HasAfter, written[i].HasAfter);
    if (written[i].HasAfter) {
      EXPECT_EQ(read[i].After, written[i].After);
    }
    EXPECT_EQ(read[i].Failed, written[i].Failed);
  }
}

TEST_F(TRunJournalTest, RoundTripKeepsEveryFieldAndTheBackup) {
  const TWritten written = WriteRun();
  const TJournalRun run = Read(written.Id);
  EXPECT_EQ(run.Id, written.Id);
  EXPECT_EQ(run.File, FileOf(written.Id));
  EXPECT_EQ(run.Started, 45000.5);
  EXPECT_EQ(run.Selection, (std::vector<std::string>{"/photos/a", "/photos/b c"}));
  EXPECT_TRUE(run.UndoOf.empty());
  EXPECT_TRUE(run.Closed);
  EXPECT_FALSE(run.Cancelled);
  EXPECT_EQ(run.Modified, 2u);
  EXPECT_EQ(run.Failed, 1u);
  EXPECT_TRUE(run.Problems.empty()) << run.Problems.front();
  ExpectEntriesEqual(run.Entries, written.Entries, 4);
  ASSERT_FALSE(run.Entries[2].BackupFile.empty());
  EXPECT_EQ(test::ReadFile(run.Entries[2].BackupFile), std::string("\xFF\xD8\0original\xFF\xD9", 13));

  // Owner-only, and the file cut to what was written.
  struct stat st {};
  ASSERT_EQ(::stat(Settings().Folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(run.File.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(run.Entries[2].BackupFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Bit by bit, as the polynomials are defined: what the fast checksums must agree with.
uint32_t BitwiseCrc(std::string_view data, uint32_t polynomial) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    c ^= byte;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? polynomial ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

TEST(TRunJournalChecksum, AgreesWithThePolynomialsAtEveryLength) {
  EXPECT_EQ(journal::Crc32c("123456789"), 0xE3069283u);
  EXPECT_EQ(journal::Crc32("123456789"), 0xCBF43926u);
  std::string data;
  for (int i = 0; i < 300; ++i) data.push_back(static_cast<char>(i * 131 + 7));
  for (size_t offset : {0u, 1u, 3u}) {
    for (size_t size = 0; size + offset <= 80; ++size) {
      const std::string_view part = std::string_view(data).substr(offset, size);
      ASSERT_EQ(journal::Crc32c(part), BitwiseCrc(part, 0x82F63B78u)) << offset << " " << size;
      ASSERT_EQ(journal::Crc32(part), BitwiseCrc(part, 0xEDB88320u)) << offset << " " << size;
    }
  }
}

// A journal written before records were checked with CRC-32C: its version in the header, each
// record's checksum CRC-32.
std::string AsFirstVersion(std::string journal) {
  constexpr size_t kVersionAt = 4 + 1 + 1 + 19;  // size, type, the magic's length and text
  journal[kVersionAt] = static_cast<char>(journal::kCrc32Version);
  for (size_t at = 0; at + 8 <= journal.size();) {
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i) size |= uint32_t{static_cast<unsigned char>(journal[at + i])} << (8 * i);
    const uint32_t crc = journal::Crc32(std::string_view(journal).substr(at + 4, size));
    for (int i = 0; i < 4; ++i) journal[at + 4 + size + i] = static_cast<char>(crc >> (8 * i));
    at += size + 8;
  }
  return journal;
}

TEST_F(TRunJournalTest, AJournalOfTheFirstVersionStillReads) {
  const TWritten written = WriteRun();
  const std::string current = test::ReadFile(FileOf(written.Id));
  test::WriteFile(FileOf(written.Id), AsFirstVersion(current));
  const TJournalRun run = Read(written.Id);
  EXPECT_TRUE(run.Problems.empty()) << run.Problems.front();
  EXPECT_TRUE(run.Closed);
  ExpectEntriesEqual(run.Entries, written.Entries, 4);
  ASSERT_EQ(ListJournalRuns(Settings().Folder).size(), 1u);
  EXPECT_EQ(ListJournalRuns(Settings().Folder)[0].Modified, 2u);

  // A header of one version with the checksums of the other is no journal.
  std::string mixed = current;
  mixed[4 + 1 + 1 + 19] = static_cast<char>(journal::kCrc32Version);
  const size_t headerSize = static_cast<unsigned char>(mixed[0]);  // a header this small
  const uint32_t crc = journal::Crc32c(std::string_view(mixed).substr(4, headerSize));
  for (int i = 0; i < 4; ++i) mixed[4 + headerSize + i] = static_cast<char>(crc >> (8 * i));
  test::WriteFile(FileOf(written.Id), mixed);
  EXPECT_FALSE(Read(written.Id, false).Problems.empty());
}

TEST_F(TRunJournalTest, UndoRunCancelledRunAndListing) {
  const TWritten first = WriteRun();
  auto undo = Open(20, first.Id);
  const std::string undoId = undo->Id();
  undo->Close(true);

  const TJournalRun run = Read(undoId);
  EXPECT_EQ(run.UndoOf, first.Id);
  EXPECT_TRUE(run.Closed);
  EXPECT_TRUE(run.Cancelled);

  const std::vector<TJournalRun> runs = ListJournalRuns(Settings().Folder);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].Id, undoId);  // newest first
  EXPECT_EQ(runs[1].Id, first.Id);
  EXPECT_TRUE(runs[1].Entries.empty());
  EXPECT_EQ(runs[1].Modified, 2u);
  EXPECT_EQ(runs[1].Failed, 1u);
}

TEST_F(TRunJournalTest, RunKilledHalfWayReadsWithoutProblems) {
  // Not closed: the file keeps the zeros it was grown with, and the last entry has no After.
  std::string id;
  {
    const TWritten written = WriteRun(false);
    id = written.Id;
    // The journal object is dropped without Close, as a killed process would leave it (minus
    // the cut to length, which a kill never makes).
  }
  TJournalRun run = Read(id);
  EXPECT_FALSE(run.Closed);
  ASSERT_EQ(run.Entries.size(), 4u);
  EXPECT_FALSE(run.Entries[3].HasAfter);
  EXPECT_TRUE(run.Problems.empty());
}

// Every entry read says what was written, as far as its records were read.
size_t ExpectSoundPrefix(const std::vector<TJournalEntry>& read, const std::vector<TJournalEntry>& written) {
  EXPECT_LE(read.size(), written.size());
  size_t facts = 0;
  for (size_t i = 0; i < read.size() && i < written.size(); ++i) {
    EXPECT_EQ(read[i].Sequence, i + 1);
    EXPECT_EQ(read[i].Before, written[i].Before);
    if (read[i].PhotoChange) {
      ++facts;
      for (int t = 0; t < 3; ++t) EXPECT_EQ(read[i].DateTags[t].Raw, written[i].DateTags[t].Raw);
    }
    if (!read[i].BackupFile.empty()) {
      ++facts;
      EXPECT_EQ(read[i].BackupFile, written[i].BackupFile);
    }
    if (read[i].HasAfter) {
      ++facts;
      EXPECT_EQ(read[i].After, written[i].After);
      EXPECT_EQ(read[i].Failed, written[i].Failed);
    }
    ++facts;
  }
  return facts;
}

TEST_F(TRunJournalTest, ListingALargeJournalTakesTheCountsOfItsClosingRecord) {
  const auto writeRun = [&](bool close) {
    auto journal = Open();
    for (int i = 0; i < 3000; ++i) {
      TJournalEntry entry;
      entry.Before = State("/photos/a/file" + std::to_string(i), 100 + i, 5);
      EXPECT_TRUE(journal->Before(entry));
      journal->After(entry, State(entry.Before.Path, 100 + i, 6), i % 3 == 0);
    }
    const std::string id = journal->Id();
    if (close) journal->Close(true);
    return id;
  };
  const std::string closed = writeRun(true);
  const std::string open = writeRun(false);
  auto running = Open();
  ASSERT_GT(fs::file_size(FileOf(closed)), 64u << 10);
  // Damage inside a closed journal: the listing, which reads its ends, does not see it.
  std::string bytes = test::ReadFile(FileOf(closed));
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
  test::WriteFile(FileOf(closed), bytes);

  std::vector<TJournalRun> runs = ListJournalRuns(Settings().Folder);
  ASSERT_EQ(runs.size(), 3u);
  // The run still going: its journal says so; the one cut short (no longer held) does not.
  EXPECT_EQ(runs[0].Id, running->Id());
  EXPECT_TRUE(runs[0].InUse);
  runs.erase(runs.begin());
  for (const TJournalRun& run : runs) {
    SCOPED_TRACE(run.Id);
    EXPECT_FALSE(run.InUse);
    EXPECT_EQ(run.Closed, run.Id == closed);
    EXPECT_EQ(run.Cancelled, run.Id == closed);
    EXPECT_EQ(run.Modified, 2000u);
    EXPECT_EQ(run.Failed, 1000u);
    EXPECT_EQ(run.Selection.size(), 2u);
    EXPECT_TRUE(run.Problems.empty());
  }
  EXPECT_FALSE(Read(closed).Problems.empty());
  EXPECT_EQ(Read(open).Entries.size(), 3000u);
}

TEST_F(TRunJournalTest, TruncatedAnywhereGivesTheCompleteRecords) {
  const TWritten written = WriteRun();
  const std::string whole = test::ReadFile(FileOf(written.Id));
  // Each cut inside the last records loses the record it cuts alone and says so; a cut between
  // two records loses nothing else. The same with the zeros a grown file has after its records.
  size_t facts = 0;
  for (size_t cut = whole.size() - 200; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    for (const std::string& tail : {std::string(), std::string(4096, '\0')}) {
      test::WriteFile(FileOf(written.Id), whole.substr(0, cut) + tail);
      const TJournalRun run = Read(written.Id);
      EXPECT_FALSE(run.Closed);
      EXPECT_LE(run.Problems.size(), 1u);
      const size_t now = ExpectSoundPrefix(run.Entries, written.Entries);
      EXPECT_GE(now, facts);
      if (tail.empty()) facts = now;
      EXPECT_GE(run.Entries.size(), 2u);
    }
  }
  EXPECT_EQ(facts, 10u);  // everything: only the closing record is cut
  test::WriteFile(FileOf(written.Id), whole);
  EXPECT_TRUE(Read(written.Id).Closed);
}

TEST_F(TRunJournalTest, DamagedRecordEndsTheReadablePart) {
  const TWritten written = WriteRun();
  const std::string whole = test::ReadFile(FileOf(written.Id));
  const size_t middle = whole.size() / 2;
  std::string flipped = whole;
  flipped[middle] = static_cast<char>(flipped[middle] ^ 0x5A);
  const std::string garbage = whole.substr(0, middle) + std::string(40, '\x7F') + whole.substr(middle + 40);
  for (const std::string& damaged : {flipped, garbage}) {
    test::WriteFile(FileOf(written.Id), damaged);
    const TJournalRun run = Read(written.Id);
    EXPECT_LT(run.Entries.size(), written.Entries.size());
    EXPECT_GE(run.Entries.size(), 1u);
    (void)ExpectSoundPrefix(run.Entries, written.Entries);
    ASSERT_EQ(run.Problems.size(), 1u);
    EXPECT_NE(run.Problems[0].find("record "), std::string::npos) << run.Problems[0];
    EXPECT_FALSE(run.Closed);
  }
  test::WriteFile(FileOf(written.Id), "garbage, not a journal");
  EXPECT_FALSE(Read(written.Id, false).Problems.empty());
}

TEST_F(TRunJournalTest, RefusesWhatIsNotTheUsersOwnOrIsALink) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  const TWritten written = WriteRun();
  const std::string file = FileOf(written.Id);
  const std::string folder = Settings().Folder;

  // Another user's journal.
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  TJournalRun run = Read(written.Id, false);
  ASSERT_EQ(run.Problems.size(), 1u);
  EXPECT_NE(run.Problems[0].find("another user"), std::string::npos);
  EXPECT_TRUE(run.Entries.empty());
  ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);

  // A journal that is a link to a sound one.
  const std::string moved = m_Dir.Child("elsewhere.journal");
  fs::rename(file, moved);
  fs::create_symlink(moved, file);
  run = Read(written.Id, false);
  ASSERT_EQ(run.Problems.size(), 1u);
  EXPECT_NE(run.Problems[0].find("link"), std::string::npos);
  fs::remove(file);
  fs::rename(moved, file);

  // A folder that is a link, or another user's: nothing is read, listed or written there.
  const std::string realFolder = m_Dir.Child("real-runs");
  fs::rename(folder, realFolder);
  fs::create_symlink(realFolder, folder);
  run = Read(written.Id, false);
  ASSERT_EQ(run.Problems.size(), 1u);
  EXPECT_NE(run.Problems[0].find("link"), std::string::npos);
  std::vector<std::string> problems;
  EXPECT_TRUE(ListJournalRuns(folder, problems).empty());
  EXPECT_EQ(problems.size(), 1u);
  std::string error;
  EXPECT_FALSE(TRunJournal::Create(Settings(), {}, 0, {}, error));
  EXPECT_NE(error.find("link"), std::string::npos);
  fs::remove(folder);
  fs::rename(realFolder, folder);

  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(TRunJournal::Create(Settings(), {}, 0, {}, error));
  EXPECT_NE(error.find("another user"), std::string::npos);
  EXPECT_TRUE(ListJournalRuns(folder, problems).empty());
  EXPECT_EQ(problems.size(), 1u);
  ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
  EXPECT_TRUE(Read(written.Id).Problems.empty());

  // An id that leads out of the folder.
  EXPECT_FALSE(ReadJournalRun(folder, "../elsewhere", run));
}

TEST_F(TRunJournalTest, RetentionKeepsTheNewestRunsAndTheirBackupsOnly) {
  // The oldest run is still going (a long run beside short ones): its journal stays meanwhile.
  auto running = Open(3);
  const std::string runningFile = FileOf(running->Id());
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) {
    auto journal = Open(3);
    TJournalEntry entry;
    entry.Before = State("/p/" + std::to_string(i) + ".jpg", 20 + i, 0);
    ASSERT_TRUE(journal->Before(entry));
    ASSERT_TRUE(journal->KeepBackup(entry, "bytes"));
    ids.push_back(journal->Id());
    journal->Close(false);
  }
  // The oldest "run" is a link, and so is its backups folder: the links go, what they lead to stays.
  const std::string outside = m_Dir.Child("outside");
  fs::create_directory(outside);
  test::WriteFile(outside + "/keep", "x");
  fs::create_symlink(outside, Settings().Folder + "/00000000-000000-000000-0000.files");
  fs::create_symlink(outside + "/keep", Settings().Folder + "/00000000-000000-000000-0000.journal");
  auto last = Open(3);
  ids.push_back(last->Id());
  last->Close(false);

  EXPECT_TRUE(fs::exists(runningFile));
  running->Close(false);
  EXPECT_FALSE(fs::exists(runningFile));

  const std::vector<TJournalRun> runs = ListJournalRuns(Settings().Folder);
  ASSERT_EQ(runs.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(runs[i].Id, ids[ids.size() - 1 - i]);
  for (size_t i = 0; i < ids.size(); ++i) {
    const bool kept = i + 3 >= ids.size();
    EXPECT_EQ(fs::exists(Settings().Folder + "/" + ids[i] + ".files"), kept && i < 5) << i;
  }
  EXPECT_TRUE(fs::exists(outside + "/keep"));
  EXPECT_FALSE(fs::is_symlink(Settings().Folder + "/00000000-000000-000000-0000.files"));
}

}  // namespace
}  // namespace fennrow

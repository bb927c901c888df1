// The repair of photo rewrites that were cut short, on leftovers as a killed rewrite leaves them:
// what is restored, what is removed, and what is left alone because it cannot be told safe.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fcntl.h>

#include <functional>

#include "core/UPlatform.h"
#include "platform/UVolumeFixture.h"
#include "support/URewriteLeftovers.h"
#include "support/UTestSupport.h"
#include "support/UTestVolume.h"

namespace fennrow {
namespace {

using test::TOnEachVolume;

std::string Pattern(const std::string& text, size_t size) {
  std::string out;
  while (out.size() < size) out += text;
  out.resize(size);
  return out;
}

// Old and new contents larger than the comparison's chunk; the torn one is what a copy of the new
// over the old that stopped half-way leaves.
const std::string kOld = Pattern("old photo bytes ", 300 * 1024);
const std::string kNew = Pattern("NEW photo bytes!", 300 * 1024 + 70);
const std::string kTorn = kNew.substr(0, 150 * 1024) + kOld.substr(150 * 1024);
constexpr struct timespec kTimes[2] = {{1500000000, 111}, {1400000000, 222}};

class TRewriteRecovery : public TOnEachVolume {
 protected:
  std::string Photo() const { return Child("photo.jpg"); }
  std::string Leftover(const std::string& name) const { return Child(name); }

  // The photo with its old contents and times, and the leftovers of a rewrite of it.
  void ArrangeRewriteOf(const std::string& contentsNow) {
    test::WriteFile(Photo(), kOld);
    ASSERT_EQ(::utimensat(AT_FDCWD, Photo().c_str(), kTimes, 0), 0);
    m_Names = test::WriteRewriteLeftovers(Root(), "photo.jpg", kOld, kNew);
    if (contentsNow != kOld) test::WriteFile(Photo(), contentsNow);
  }

  std::vector<TRecoveredRewrite> Recover(const std::string& path) {
    std::vector<TRecoveredRewrite> found;
    EXPECT_TRUE(SystemFileSystem().RecoverRewrite(path, found)) << path;
    return found;
  }

  test::TRewriteLeftovers m_Names;
};

struct TCase {
  const char* Name;
  std::string Now;                  // the photo's contents when the run is killed
  std::function<void()> Disturb;    // what happened since, if anything
  std::function<std::string()> At;  // the path the repair is asked about
  TRecoveryOutcome Outcome;
  std::string After;  // the photo's contents afterwards
  bool LeftoversGone;
};

TEST_P(TRewriteRecovery, RestoresATornPhotoAndRemovesTheLeftoversOfAnIntactOne) {
  auto none = [] {};
  auto photo = [this] { return Photo(); };
  auto intent = [this] { return Leftover(m_Names.Intent); };
  auto backup = [this] { return Leftover(m_Names.Old); };
  const TCase cases[] = {
      {"torn, asked about the photo", kTorn, none, photo, TRecoveryOutcome::Restored, kOld, true},
      {"torn, asked about the backup", kTorn, none, backup, TRecoveryOutcome::Restored, kOld, true},
      {"completely new", kNew, none, intent, TRecoveryOutcome::Cleaned, kNew, true},
      {"not yet overwritten", kOld, none, intent, TRecoveryOutcome::Cleaned, kOld, true},
      {"torn, with a different size", kTorn + "tail", none, intent, TRecoveryOutcome::Restored, kOld, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ArrangeRewriteOf(c.Now);
    c.Disturb();
    const auto found = Recover(c.At());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Path, Photo());
    EXPECT_EQ(found[0].Outcome, c.Outcome) << found[0].Detail;
    EXPECT_EQ(test::ReadFile(Photo()), c.After);
    EXPECT_EQ(test::LeftoversIn(Root()).empty(), c.LeftoversGone);
    if (c.Outcome == TRecoveryOutcome::Restored) {
      struct stat st {};
      ASSERT_EQ(::stat(Photo().c_str(), &st), 0);
      EXPECT_EQ(st.st_mtim.tv_sec, kTimes[1].tv_sec);
      EXPECT_EQ(st.st_mtim.tv_nsec, kTimes[1].tv_nsec) << "the times the photo had before the rewrite";
    }
    for (const std::string& left : test::LeftoversIn(Root())) ::unlink(left.c_str());
  }
}

// Nothing found is taken on trust: a record acts only on the file it names, when its writer could
// have written the photo anyway, and never while its writer still runs.
TEST_P(TRewriteRecovery, LeavesAloneWhatItCannotTellSafe) {
  auto intent = [this] { return Leftover(m_Names.Intent); };
  auto chownAll = [this](bool photoToo) {
    for (const std::string& name : {m_Names.Intent, m_Names.Old, m_Names.New}) {
      ASSERT_EQ(::chown(Leftover(name).c_str(), 4321, 4321), 0);
    }
    if (photoToo) {
      ASSERT_EQ(::chown(Photo().c_str(), 4321, 4321), 0);
    }
  };
  int held = -1;
  const TCase cases[] = {
      {"the backup is gone", kTorn, [this] { ::unlink(Leftover(m_Names.Old).c_str()); }, intent,
       TRecoveryOutcome::Kept, kTorn, false},
      {"another file took the photo's name", kTorn,
       [this] {
         test::WriteFile(Child("other"), "someone else's");
         ::rename(Child("other").c_str(), Photo().c_str());
       },
       intent, TRecoveryOutcome::Kept, "someone else's", false},
      {"the photo's name is a link now", kTorn,
       [this] {
         test::WriteFile(Child("victim"), "victim");
         ::unlink(Photo().c_str());
         ::symlink("victim", Photo().c_str());
       },
       intent, TRecoveryOutcome::Kept, "victim", false},
      {"the photo is gone", kTorn, [this] { ::unlink(Photo().c_str()); }, intent, TRecoveryOutcome::Kept, "",
       false},
      {"the record is another user's", kTorn, [&] { chownAll(false); }, intent, TRecoveryOutcome::Kept, kTorn,
       false},
      {"the record is the photo owner's", kTorn, [&] { chownAll(true); }, intent, TRecoveryOutcome::Restored,
       kOld, true},
      {"the record is of a user who may write the photo", kTorn,
       [&] {
         chownAll(false);
         ASSERT_EQ(::chmod(Photo().c_str(), 0666), 0);
       },
       intent, TRecoveryOutcome::Restored, kOld, true},
      {"its writer still runs", kTorn,
       [&] {
         held = ::open(Leftover(m_Names.Intent).c_str(), O_RDONLY);
         ASSERT_EQ(::flock(held, LOCK_EX), 0);
       },
       intent, TRecoveryOutcome::Busy, kTorn, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ArrangeRewriteOf(c.Now);
    c.Disturb();
    const auto found = Recover(c.At());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Outcome, c.Outcome) << found[0].Detail;
    EXPECT_FALSE(found[0].Detail.empty());
    if (!c.After.empty()) {
      EXPECT_EQ(test::ReadFile(Photo()), c.After);
    }
    EXPECT_EQ(test::LeftoversIn(Root()).empty(), c.LeftoversGone);
    if (held >= 0) ::close(held);
    held = -1;
    for (const std::string& left : test::LeftoversIn(Root())) ::unlink(left.c_str());
    for (const char* name : {"photo.jpg", "victim"}) ::unlink(Child(name).c_str());
  }
}

TEST_P(TRewriteRecovery, RemovesARecordCutShortButNotAFileThatIsNoRecord) {
  struct TRecordCase {
    const char* Name;
    std::string Text;
    TRecoveryOutcome Outcome;
  };
  const TRecordCase cases[] = {
      {"empty", "", TRecoveryOutcome::Cleaned},
      {"cut in its first line", "fennrow photo rew", TRecoveryOutcome::Cleaned},
      {"cut before its end", "fennrow photo rewrite 1\nphoto 61\nold", TRecoveryOutcome::Cleaned},
      {"someone's notes", "my notes", TRecoveryOutcome::Kept},
      {"a damaged record", "fennrow photo rewrite 1\nphoto zz\nend\n", TRecoveryOutcome::Kept},
  };
  for (const TRecordCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::WriteFile(Photo(), kTorn);
    m_Names = test::WriteRewriteLeftovers(Root(), "photo.jpg", kOld, kNew, &c.Text);
    const auto found = Recover(Leftover(m_Names.Intent));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Outcome, c.Outcome) << found[0].Detail;
    EXPECT_EQ(platform::PathExists(Leftover(m_Names.Intent)), c.Outcome == TRecoveryOutcome::Kept);
    EXPECT_EQ(test::ReadFile(Photo()), kTorn) << "a record that names nothing touches nothing";
    for (const std::string& left : test::LeftoversIn(Root())) ::unlink(left.c_str());
  }
}

// A temporary file no record names: a replacement's new file, or the files of a rewrite in place
// that was killed before its record was complete. The photo was never touched.
TEST_P(TRewriteRecovery, RemovesAnUnusedTemporaryFileBesideItsPhotoOnly) {
  const std::string temp = Child(".photo.jpg.fw-k2j4h6g8.tmp");
  struct TOrphanCase {
    const char* Name;
    std::function<void()> Arrange;
    TRecoveryOutcome Outcome;
  };
  int held = -1;
  const TOrphanCase cases[] = {
      {"beside its photo", [&] { test::WriteFile(temp, kNew); }, TRecoveryOutcome::Cleaned},
      {"its photo is not there (an item moved aside by an interrupted rename)",
       [&] {
         ::unlink(Photo().c_str());
         test::WriteFile(temp, kOld);
       },
       TRecoveryOutcome::Kept},
      {"a folder of that name", [&] { ASSERT_EQ(::mkdir(temp.c_str(), 0755), 0); }, TRecoveryOutcome::Kept},
      {"still being written",
       [&] {
         test::WriteFile(temp, kNew);
         held = ::open(temp.c_str(), O_RDONLY);
         ASSERT_EQ(::flock(held, LOCK_EX), 0);
       },
       TRecoveryOutcome::Busy},
  };
  for (const TOrphanCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::WriteFile(Photo(), kOld);
    c.Arrange();
    const auto found = Recover(temp);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Path, temp);
    EXPECT_EQ(found[0].Outcome, c.Outcome) << found[0].Detail;
    EXPECT_EQ(platform::PathExists(temp), c.Outcome != TRecoveryOutcome::Cleaned);
    if (held >= 0) ::close(held);
    held = -1;
    ::rmdir(temp.c_str());
    ::unlink(temp.c_str());
  }

  // A record of the same photo that cannot be settled keeps every file it may need.
  test::WriteFile(Photo(), kTorn);
  const std::string notes = "my notes";
  m_Names = test::WriteRewriteLeftovers(Root(), "photo.jpg", kOld, kNew, &notes);
  const auto found = Recover(Leftover(m_Names.Old));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Outcome, TRecoveryOutcome::Kept);
  EXPECT_EQ(test::LeftoversIn(Root()).size(), 3u);
}

TEST_P(TRewriteRecovery, FindsNothingBesideAPhotoWithoutLeftovers) {
  test::WriteFile(Photo(), kOld);
  EXPECT_TRUE(Recover(Photo()).empty());
  EXPECT_TRUE(Recover(Child("missing.jpg")).empty());
  EXPECT_EQ(test::ReadFile(Photo()), kOld);
}

INSTANTIATE_TEST_SUITE_P(Volumes, TRewriteRecovery, test::kEachLinuxVolume, test::VolumeName);

// Telling an intact photo needs only to read it: one its user may not write still loses the
// leftovers beside it, and only a torn one, which needs writing, is left as found.
TEST(TRewriteRecoveryOfAPhotoNotWritable, RemovesTheLeftoversOfAnIntactOneAndKeepsATornOne) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to recover as another user";
  struct TUnwritableCase {
    const char* Name;
    std::string Now;
    TRecoveryOutcome Outcome;
  };
  const TUnwritableCase cases[] = {
      {"not yet overwritten", kOld, TRecoveryOutcome::Cleaned},
      {"completely new", kNew, TRecoveryOutcome::Cleaned},
      {"torn", kTorn, TRecoveryOutcome::Kept},
  };
  for (const TUnwritableCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TTempDir dir;
    ASSERT_EQ(::chmod(dir.Str().c_str(), 0777), 0);  // the leftovers may go, the photo is root's
    const std::string photo = dir.Child("photo.jpg");
    test::WriteFile(photo, kOld);
    const test::TRewriteLeftovers names = test::WriteRewriteLeftovers(dir.Str(), "photo.jpg", kOld, kNew);
    if (c.Now != kOld) test::WriteFile(photo, c.Now);
    ASSERT_EQ(::chmod(photo.c_str(), 0644), 0);
    const int outcome = test::AsUnprivilegedChild([&] {
      std::vector<TRecoveredRewrite> found;
      if (!SystemFileSystem().RecoverRewrite(dir.Child(names.Intent), found) || found.size() != 1) return 90;
      return static_cast<int>(found[0].Outcome);
    });
    EXPECT_EQ(outcome, static_cast<int>(c.Outcome));
    EXPECT_EQ(test::ReadFile(photo), c.Now);
    EXPECT_EQ(test::LeftoversIn(dir.Str()).empty(), c.Outcome == TRecoveryOutcome::Cleaned);
  }
}

// ntfs-3g keeps times set with futimens after a created time was set through its field in memory
// only: the times a repair puts back must be in the record the volume stores, its times field.
TEST(TRewriteRecoveryOnNtfs, StoresThePutBackTimesInTheVolumesTimesField) {
  FENNROW_REQUIRE_VOLUME(dir, "ntfs");
  const std::string photo = dir.Child("photo.jpg");
  const std::string patched = std::string(kOld).replace(5000, 10, "2021:03:04");
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"a torn rewrite",
       [&] {
         (void)test::WriteRewriteLeftovers(dir.Str(), "photo.jpg", kOld, kNew);
         test::WriteFile(photo, kTorn);
       }},
      {"a patch cut short",
       [&] {
         (void)test::WritePatchRecord(dir.Str(), "photo.jpg", {{5000, kOld.substr(5000, 10), "2021:03:04"}});
         test::WriteFile(photo, patched);
       }},
  };
  for (const auto& [name, interrupt] : cases) {
    SCOPED_TRACE(name);
    test::WriteFile(photo, kOld);
    // As a save through a new file leaves the photo: its created time (2010) copied through that field.
    const unsigned char created[8] = {0x01, 0xca, 0x8a, 0x75, 0x5c, 0x6e, 0x00, 0x00};
    ASSERT_EQ(::setxattr(photo.c_str(), "system.ntfs_crtime_be", created, sizeof created, 0), 0);
    const TFileTime accessed{1500000000, 100}, modified{1400000000, 200};
    const struct timespec times[2] = {{1500000000, 100}, {1400000000, 200}};
    ASSERT_EQ(::utimensat(AT_FDCWD, photo.c_str(), times, 0), 0);
    interrupt();
    std::vector<TRecoveredRewrite> found;
    ASSERT_TRUE(SystemFileSystem().RecoverRewrite(photo, found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Outcome, TRecoveryOutcome::Restored) << found[0].Detail;
    EXPECT_EQ(test::ReadFile(photo), kOld);
    unsigned char stored[32] = {};
    ASSERT_EQ(::getxattr(photo.c_str(), "system.ntfs_times_be", stored, sizeof stored), 32);
    const auto field = [&](int i) {
      uint64_t ticks = 0;
      for (int b = 0; b < 8; ++b) ticks = ticks << 8 | stored[i * 8 + b];
      return ticks;
    };
    const auto ticksOf = [](const TFileTime& t) {
      constexpr uint64_t kEpoch = 116444736000000000ull, kSecond = 10000000ull;  // 1601 to 1970, in 100 ns
      return kEpoch + static_cast<uint64_t>(t.Seconds) * kSecond + t.Nanoseconds / 100;
    };
    EXPECT_EQ(field(1), ticksOf(modified)) << "modified";
    EXPECT_EQ(field(2), ticksOf(accessed)) << "accessed";
    for (const std::string& left : test::LeftoversIn(dir.Str())) ::unlink(left.c_str());
  }
}

class TPatchAt : public TOnEachVolume {};

// A photo opened through its folder's handle is changed in that folder, whatever its path leads to
// by the time the change lands: each route, after the folder was moved and a link to another
// folder took its path.
TEST_P(TPatchAt, ChangesThePhotoInTheFolderItWasOpenedThrough) {
  struct TCase {
    const char* Name;
    std::string Data;  // in place of "0123456789"
    bool Linked;
  };
  const TCase cases[] = {
      {"in place", "abcdefghij", false},
      {"new file", "abcdefghijKLM", false},
      {"journaled", "abcdefghijKLM", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = Child(c.Name), moved = Child(std::string(c.Name) + "-moved");
    const std::string elsewhere = Child(std::string(c.Name) + "-elsewhere");
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(elsewhere);
    test::WriteFile(folder + "/photo.jpg", "0123456789");
    test::WriteFile(elsewhere + "/photo.jpg", "0123456789");
    if (c.Linked) {
      ASSERT_EQ(::link((folder + "/photo.jpg").c_str(), (folder + "/link.jpg").c_str()), 0);
    }
    std::shared_ptr<IFolderHandle> handle;
    ASSERT_TRUE(SystemFileSystem().OpenFolderAt(TItemLocation::ByPath(folder), handle));
    TFindData found;
    ASSERT_TRUE(SystemFileSystem().FindItem(folder + "/photo.jpg", found));
    std::unique_ptr<IPatchFile> file;
    ASSERT_TRUE(SystemFileSystem().OpenPatchAt({handle, "photo.jpg", found.Id}, file));

    ASSERT_EQ(::rename(folder.c_str(), moved.c_str()), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
    bool matched = false;
    ASSERT_TRUE(file->Patch(0, "0123456789", c.Data, matched));
    EXPECT_TRUE(matched);
    EXPECT_EQ(test::ReadFile(moved + "/photo.jpg"), c.Data);
    EXPECT_EQ(test::ReadFile(elsewhere + "/photo.jpg"), "0123456789");
    if (c.Linked) {
      EXPECT_EQ(test::ReadFile(moved + "/link.jpg"), c.Data);
    }
    EXPECT_TRUE(test::LeftoversIn(moved).empty());
    EXPECT_TRUE(test::LeftoversIn(elsewhere).empty());
  }

  // Another file under the name it was found by is not opened.
  test::WriteFile(Child("a.jpg"), "a");
  TFindData found;
  ASSERT_TRUE(SystemFileSystem().FindItem(Child("a.jpg"), found));
  test::WriteFile(Child("b.jpg"), "b");
  ASSERT_EQ(::rename(Child("b.jpg").c_str(), Child("a.jpg").c_str()), 0);
  std::shared_ptr<IFolderHandle> handle;
  ASSERT_TRUE(SystemFileSystem().OpenFolderAt(TItemLocation::ByPath(Root()), handle));
  std::unique_ptr<IPatchFile> file;
  EXPECT_EQ(SystemFileSystem().OpenPatchAt({handle, "a.jpg", found.Id}, file).Code, oserr::ItemChanged);
}

INSTANTIATE_TEST_SUITE_P(Volumes, TPatchAt, test::kEachVolume, test::VolumeName);

TEST(TRewriteLeftover, IsRecognisedByItsNameAlone) {
  const std::pair<const char*, bool> cases[] = {
      {".photo.jpg.fw-intent.tmp", true},
      {".photo.jpg.fw-a1b2c3d4.tmp", true},
      {".a name with .fw- inside.jpg.fw-zzzzzzzz.tmp", true},
      {"photo.jpg", false},
      {"photo.jpg.fw-a1b2c3d4.tmp", false},   // not hidden
      {".photo.jpg.fw-A1B2C3D4.tmp", false},  // the random part is lower case
      {".photo.jpg.fw-a1b2c3d.tmp", false},   // seven characters
      {".photo.jpg.fw-a1b2c3d4.tmp.jpg", false},
      {".fw-a1b2c3d4.tmp", false},  // no photo name
      {".photo.jpg.fw-.tmp", false},
  };
  for (const auto& [name, leftover] : cases) EXPECT_EQ(IsRewriteLeftover(name), leftover) << name;
}

}  // namespace
}  // namespace fennrow

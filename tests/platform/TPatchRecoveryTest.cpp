// A same-size change over several pages is patched into the file itself under a record of its
// spans. A write that fails takes the change back at once; a patch that was cut short (killed,
// power lost) is taken back from its record by the next look at the photo.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "core/UPlatform.h"
#include "platform/UVolumeFixture.h"
#include "support/UFaultyFileSystem.h"
#include "support/URewriteLeftovers.h"

namespace fennrow {
namespace {

using test::TOnEachVolume;
using test::TPatchSpanText;

std::string ThreePages() {
  std::string bytes;
  for (int i = 0; i < 3 * 4096; ++i) bytes += static_cast<char>('a' + i % 23);
  return bytes;
}

// Two spans: one across the first page boundary, one on the third page.
const std::string kOld = ThreePages();
const std::vector<TPatchSpanText> kSpans = {{4090, kOld.substr(4090, 12), "2021:03:04 0"},
                                            {9000, kOld.substr(9000, 20), "2021:03:04 05:06:07!"}};

std::string With(std::string bytes, const TPatchSpanText& span, size_t count) {
  bytes.replace(span.Offset, count, span.New.substr(0, count));
  return bytes;
}
const std::string kNew = With(With(kOld, kSpans[0], 12), kSpans[1], 20);
constexpr struct timespec kTimes[2] = {{1500000000, 111}, {1400000000, 222}};

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

class TPatchRecovery : public TOnEachVolume {
 protected:
  std::string Photo() const { return Child("photo.jpg"); }
  std::string Record() const { return Child(".photo.jpg.fw-intent.tmp"); }

  // The photo as the interrupted patch found it, its record, and the photo as the patch left it.
  void ArrangePatchOf(const std::string& contentsNow, const std::vector<TPatchSpanText>& spans = kSpans) {
    test::WriteFile(Photo(), kOld);
    ASSERT_EQ(::utimensat(AT_FDCWD, Photo().c_str(), kTimes, 0), 0);
    (void)test::WritePatchRecord(Root(), "photo.jpg", spans);
    if (contentsNow != kOld) test::WriteFile(Photo(), contentsNow);  // the same file: its inode stays
  }

  std::vector<TRecoveredRewrite> Recover(const std::string& path) {
    std::vector<TRecoveredRewrite> found;
    EXPECT_TRUE(SystemFileSystem().RecoverRewrite(path, found)) << path;
    return found;
  }

  void Clean() {
    for (const std::string& left : test::LeftoversIn(Root())) ::unlink(left.c_str());
    ::unlink(Photo().c_str());
  }
};

struct TCase {
  const char* Name;
  std::string Now;                // the photo's contents when the patch was cut short
  std::function<void()> Disturb;  // what happened since, if anything
  TRecoveryOutcome Outcome;
  std::string After;  // the photo's contents afterwards ("": not looked at)
  bool RecordGone;
};

TEST_P(TPatchRecovery, TakesBackAPatchCutShortAndLeavesAPhotoChangedSinceAlone) {
  auto none = [] {};
  const std::string otherwise = std::string(kNew).replace(9010, 3, "XYZ");
  const TCase cases[] = {
      {"cut before the first write", kOld, none, TRecoveryOutcome::Cleaned, kOld, true},
      {"cut after the last write", kNew, none, TRecoveryOutcome::Restored, kOld, true},
      {"cut between two spans", With(kOld, kSpans[0], 12), none, TRecoveryOutcome::Restored, kOld, true},
      {"cut inside a span", With(With(kOld, kSpans[0], 12), kSpans[1], 7), none, TRecoveryOutcome::Restored,
       kOld, true},
      {"changed at a span since", otherwise, none, TRecoveryOutcome::Kept, otherwise, false},
      {"grown since", kNew + "tail", none, TRecoveryOutcome::Kept, kNew + "tail", false},
      {"the photo is gone", kNew, [this] { ::unlink(Photo().c_str()); }, TRecoveryOutcome::Cleaned, "", true},
      {"another file has the photo's name", kNew,
       [this] {
         test::WriteFile(Child("other"), kNew);
         ::rename(Child("other").c_str(), Photo().c_str());
       },
       TRecoveryOutcome::Cleaned, kNew, true},
  };
  for (bool askPhoto : {true, false}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (askPhoto ? ", asked about the photo" : ", met by a walk"));
      ArrangePatchOf(c.Now);
      c.Disturb();
      const auto found = Recover(askPhoto ? Photo() : Record());
      ASSERT_EQ(found.size(), 1u);
      EXPECT_EQ(found[0].Path, Photo());
      EXPECT_EQ(found[0].Outcome, c.Outcome) << found[0].Detail;
      if (!c.After.empty()) {
        EXPECT_EQ(test::ReadFile(Photo()), c.After);
      }
      EXPECT_EQ(!platform::PathExists(Record()), c.RecordGone) << found[0].Detail;
      if (c.Outcome == TRecoveryOutcome::Restored || c.Now == kOld) {
        const struct stat st = StatOf(Photo());
        EXPECT_EQ(st.st_mtim.tv_sec, kTimes[1].tv_sec);
        EXPECT_EQ(st.st_mtim.tv_nsec, kTimes[1].tv_nsec) << "the times the photo had before the patch";
      }
      Clean();
    }
  }
}

// A record acts on the photo only when its writer could have written the photo anyway, and never
// while its writer still runs.
TEST_P(TPatchRecovery, HonoursARecordOnlyFromAWriterWhoMayWriteThePhoto) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
  const std::string torn = With(kOld, kSpans[0], 12);
  int held = -1;
  const TCase cases[] = {
      {"another user's record over a photo not theirs", torn,
       [this] { ASSERT_EQ(::chown(Record().c_str(), 4321, 4321), 0); }, TRecoveryOutcome::Kept, torn, false},
      {"the record of the photo's owner", torn,
       [this] {
         ASSERT_EQ(::chown(Record().c_str(), 4321, 4321), 0);
         ASSERT_EQ(::chown(Photo().c_str(), 4321, 4321), 0);
       },
       TRecoveryOutcome::Restored, kOld, true},
      {"another user's record over a world-writable photo", torn,
       [this] {
         ASSERT_EQ(::chown(Record().c_str(), 4321, 4321), 0);
         ASSERT_EQ(::chmod(Photo().c_str(), 0666), 0);
       },
       TRecoveryOutcome::Restored, kOld, true},
      {"its writer still runs", torn,
       [&] {
         held = ::open(Record().c_str(), O_RDONLY);
         ASSERT_EQ(::flock(held, LOCK_EX), 0);
       },
       TRecoveryOutcome::Busy, torn, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ArrangePatchOf(c.Now);
    c.Disturb();
    const auto found = Recover(Photo());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Outcome, c.Outcome) << found[0].Detail;
    EXPECT_EQ(test::ReadFile(Photo()), c.After);
    EXPECT_EQ(!platform::PathExists(Record()), c.RecordGone);
    if (held >= 0) ::close(held);
    held = -1;
    Clean();
  }
}

// A photo the recovering user may not write is read to tell its state: an untouched one loses the
// record, a patched one, which needs writing, keeps it.
TEST(TPatchRecoveryOfAPhotoNotWritable, RemovesTheRecordOfAnUntouchedOneAndKeepsAPatchedOne) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to recover as another user";
  const std::pair<std::string, TRecoveryOutcome> cases[] = {{kOld, TRecoveryOutcome::Cleaned},
                                                            {kNew, TRecoveryOutcome::Kept}};
  for (const auto& [now, expected] : cases) {
    SCOPED_TRACE(now == kOld ? "untouched" : "patched");
    test::TTempDir dir;
    ASSERT_EQ(::chmod(dir.Str().c_str(), 0777), 0);  // the record may go, the photo is root's
    const std::string photo = dir.Child("photo.jpg");
    test::WriteFile(photo, kOld);
    const std::string record = test::WritePatchRecord(dir.Str(), "photo.jpg", kSpans);
    if (now != kOld) test::WriteFile(photo, now);
    const int outcome = test::AsUnprivilegedChild([&] {
      std::vector<TRecoveredRewrite> found;
      if (!SystemFileSystem().RecoverRewrite(photo, found) || found.size() != 1) return 90;
      return static_cast<int>(found[0].Outcome);
    });
    EXPECT_EQ(outcome, static_cast<int>(expected));
    EXPECT_EQ(test::ReadFile(photo), now);
    EXPECT_EQ(platform::PathExists(dir.Child(record)), expected != TRecoveryOutcome::Cleaned);
  }
}

TEST_P(TPatchRecovery, RemovesARecordCutShortButActsOnNoDamagedOne) {
  struct TRecordCase {
    const char* Name;
    std::vector<TPatchSpanText> Spans;  // empty with Text: the text as it stands
    std::string Text;
    TRecoveryOutcome Outcome;
  };
  const TRecordCase cases[] = {
      {"cut in its first line", {}, "fennrow photo pat", TRecoveryOutcome::Cleaned},
      {"cut before its end",
       {},
       "fennrow photo patch 1\nphoto 70686f746f2e6a7067\nidentity 1",
       TRecoveryOutcome::Cleaned},
      {"no span", {}, "", TRecoveryOutcome::Kept},
      {"spans that overlap", {kSpans[0], {4095, kOld.substr(4095, 4), "####"}}, "", TRecoveryOutcome::Kept},
      {"a span past the end",
       {{12280, kOld.substr(12280, 8), "########"}, {12288, "x", "y"}},
       "",
       TRecoveryOutcome::Kept},
      {"old and new bytes of different sizes",
       {{4090, kOld.substr(4090, 2), "###"}},
       "",
       TRecoveryOutcome::Kept},
  };
  const std::string torn = With(kOld, kSpans[0], 12);
  for (const TRecordCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ArrangePatchOf(torn, c.Spans);
    if (!c.Text.empty()) test::WriteFile(Record(), c.Text);
    const auto found = Recover(Record());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Outcome, c.Outcome) << found[0].Detail;
    EXPECT_EQ(platform::PathExists(Record()), c.Outcome == TRecoveryOutcome::Kept);
    EXPECT_EQ(test::ReadFile(Photo()), torn) << "a record that names nothing touches nothing";
    Clean();
  }
}

INSTANTIATE_TEST_SUITE_P(Volumes, TPatchRecovery, test::kEachLinuxVolume, test::VolumeName);

// A step of the patch that fails: a write takes back what was written, a record that could not be
// flushed leaves the file untouched. Either way the file keeps its inode and nothing is left.
class TPatchFaults : public TOnEachVolume {};

TEST_P(TPatchFaults, AFailedStepLeavesTheFileAsItWas) {
  // Three spans, on three pages.
  std::string fresh = kOld;
  for (size_t at : {100, 5000, 9000}) fresh.replace(at, 10, "2021:03:04");
  struct TFaultCase {
    const char* Name;
    TFaultPoint Point;
    int Nth;
  };
  const TFaultCase cases[] = {
      {"the first span's write", TFaultPoint::PatchSpanWrite, 1},
      {"the second span's write", TFaultPoint::PatchSpanWrite, 2},
      {"the last span's write", TFaultPoint::PatchSpanWrite, 3},
      {"the record's flush", TFaultPoint::PatchRecordFlush, 1},
  };
  const std::string path = Child("photo.jpg");
  for (bool linked : {false, true}) {
    for (bool byPatch : {true, false}) {
      for (const TFaultCase& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + (byPatch ? ", patched" : ", replaced") +
                     (linked ? ", hard-linked" : ""));
        test::WriteFile(path, kOld);
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), kTimes, 0), 0);
        if (linked) {
          ASSERT_EQ(::link(path.c_str(), Child("link.jpg").c_str()), 0);
        }
        const struct stat before = StatOf(path);
        test::TFaultyFileSystem faulty;
        faulty.FailNthInside(c.Point, c.Nth);
        bool matched = false;
        const TOsResult r = byPatch ? faulty.PatchFileContents(path, 0, kOld, fresh, matched)
                                    : faulty.ReplaceFileContents(path, fresh);
        EXPECT_FALSE(r);
        EXPECT_EQ(test::ReadFile(path), kOld);
        const struct stat after = StatOf(path);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_nlink, before.st_nlink);
        if (c.Point == TFaultPoint::PatchRecordFlush) {
          EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << "not written at all";
          EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        }
        EXPECT_TRUE(test::LeftoversIn(Root()).empty());

        faulty.ClearFailures();
        ASSERT_TRUE(byPatch ? faulty.PatchFileContents(path, 0, kOld, fresh, matched)
                            : faulty.ReplaceFileContents(path, fresh));
        EXPECT_EQ(test::ReadFile(path), fresh);
        EXPECT_EQ(StatOf(path).st_ino, before.st_ino);
        EXPECT_TRUE(test::LeftoversIn(Root()).empty());
        ::unlink(Child("link.jpg").c_str());
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Volumes, TPatchFaults, test::kEachVolume, test::VolumeName);

}  // namespace
}  // namespace fennrow

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "core/UPlatform.h"
#include "platform/UVolumeFixture.h"

namespace fennrow {
namespace {

using test::TOnEachVolume;

class TSetTimes : public TOnEachVolume {
protected:
  // NTFS keeps 100 ns units.
  [[nodiscard]] TFileTime Stored(TFileTime t) const {
    if (OnNtfs()) t.Nanoseconds -= t.Nanoseconds % 100;
    return t;
  }
};

TEST_P(TSetTimes, SetsAccessedAndModifiedExactlyAndKeepsAnOmittedOne) {
  test::WriteFile(Child("file"), "x");
  ASSERT_EQ(::mkdir(Child("folder").c_str(), 0755), 0);
  for (const char* name : {"file", "folder"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<IItemHandle> item;
    ASSERT_TRUE(SystemFileSystem().OpenItem(Child(name), item));
    const TFileTime accessed{1600000000, 123456789};
    const TFileTime modified{946684799, 999999999};
    ASSERT_TRUE(SystemFileSystem().SetTimes(*item, nullptr, &accessed, &modified));
    TFindData data;
    ASSERT_TRUE(SystemFileSystem().FindItem(Child(name), data));
    EXPECT_EQ(data.Accessed, Stored(accessed));
    EXPECT_EQ(data.Modified, Stored(modified));

    const TFileTime later{1700000000, 1};
    ASSERT_TRUE(SystemFileSystem().SetTimes(*item, nullptr, nullptr, &later));
    ASSERT_TRUE(SystemFileSystem().FindItem(Child(name), data));
    EXPECT_EQ(data.Accessed, Stored(accessed));
    EXPECT_EQ(data.Modified, Stored(later));
  }
}

TEST_P(TSetTimes, RestoresTheTimesItReadExactly) {
  test::WriteFile(Child("file"), "x");
  TFindData before;
  ASSERT_TRUE(SystemFileSystem().FindItem(Child("file"), before));
  std::unique_ptr<IItemHandle> item;
  ASSERT_TRUE(SystemFileSystem().OpenItem(Child("file"), item));
  const TFileTime other{1000000000, 500};
  ASSERT_TRUE(SystemFileSystem().SetTimes(*item, nullptr, &other, &other));
  // A rollback hands back what was read, created time included: that must always work.
  ASSERT_TRUE(SystemFileSystem().SetTimes(*item, &before.Created, &before.Accessed, &before.Modified));
  TFindData after;
  ASSERT_TRUE(SystemFileSystem().FindItem(Child("file"), after));
  EXPECT_EQ(after.Created, before.Created);
  EXPECT_EQ(after.Accessed, before.Accessed);
  EXPECT_EQ(after.Modified, before.Modified);
}

// Whether the volume keeps a birth time that FindItem reports (statx, or the NTFS field through
// ntfs-3g); the machine's disk is not listed, it depends on the machine.
const std::map<std::string, bool> kKeepsBirthTime = {
    {"ntfs", true}, {"btrfs", true}, {"xfs", true}, {"tmpfs", true},
};

TEST_P(TSetTimes, WritesTheCreatedTimeOnNtfsAndRefusesItClearlyElsewhere) {
  test::WriteFile(Child("file"), "x");
  std::unique_ptr<IItemHandle> item;
  ASSERT_TRUE(SystemFileSystem().OpenItem(Child("file"), item));
  TFindData before;
  ASSERT_TRUE(SystemFileSystem().FindItem(Child("file"), before));
  if (auto keeps = kKeepsBirthTime.find(Volume()); keeps != kKeepsBirthTime.end()) {
    EXPECT_EQ(before.HasBirthTime, keeps->second);
  }
  const TFileTime created{1262304000, 123456700};  // 2010-01-01
  const TFileTime modified{1300000000, 0};
  TOsResult r = SystemFileSystem().SetTimes(*item, &created, nullptr, &modified);
  TFindData after;
  ASSERT_TRUE(SystemFileSystem().FindItem(Child("file"), after));
  if (OnNtfs()) {
    ASSERT_TRUE(r) << r.Describe();
    EXPECT_TRUE(after.HasBirthTime);
    EXPECT_EQ(after.Created, created);
    EXPECT_EQ(after.Modified, modified);
  } else {
    EXPECT_EQ(r.Code, oserr::NotSupported);
    EXPECT_NE(r.Describe().find("set created time"), std::string::npos) << r.Describe();
    EXPECT_EQ(after.Created, before.Created);
    EXPECT_EQ(after.Modified, before.Modified) << "a refused call changes nothing";
  }
}

// ntfs-3g shows utimensat's times after the created time was set through its field, but keeps
// them in memory only: the record the volume stores (its times field) must hold them too.
TEST_P(TSetTimes, StoresEveryTimeInTheNtfsRecordAfterTheCreatedTime) {
  if (!OnNtfs()) GTEST_SKIP() << "NTFS only";
  test::WriteFile(Child("file"), "x");
  std::unique_ptr<IItemHandle> item;
  ASSERT_TRUE(SystemFileSystem().OpenItem(Child("file"), item));
  const TFileTime created{1262304000, 123456700}, first{1300000000, 0}, second{1400000000, 987654300};
  ASSERT_TRUE(SystemFileSystem().SetTimes(*item, &created, &first, &first));
  ASSERT_TRUE(SystemFileSystem().SetTimes(*item, nullptr, &second, &second));  // as after a photo write
  unsigned char stored[32] = {};
  ASSERT_EQ(::getxattr(Child("file").c_str(), "system.ntfs_times_be", stored, sizeof stored), 32);
  const auto field = [&](int i) {
    uint64_t ticks = 0;
    for (int b = 0; b < 8; ++b) ticks = ticks << 8 | stored[i * 8 + b];
    return ticks;
  };
  const uint64_t kEpoch = 116444736000000000ull, kSecond = 10000000ull;  // 1601 to 1970, in 100 ns
  const uint64_t secondTicks = kEpoch + static_cast<uint64_t>(second.Seconds) * kSecond + second.Nanoseconds / 100;
  EXPECT_EQ(field(0), kEpoch + static_cast<uint64_t>(created.Seconds) * kSecond + created.Nanoseconds / 100);
  EXPECT_EQ(field(1), secondTicks) << "modified";
  EXPECT_EQ(field(2), secondTicks) << "accessed";
}

INSTANTIATE_TEST_SUITE_P(Volumes, TSetTimes, test::kEachVolume, test::VolumeName);

// The handle is the item it was opened on: what happens to its name afterwards changes nothing.
TEST(TOpenItem, StaysOnTheItemItOpenedAndRefusesAnotherOrAMissingOne) {
  test::TTempDir dir;
  test::WriteFile(dir.Child("a"), "first");
  TFindData first;
  ASSERT_TRUE(SystemFileSystem().FindItem(dir.Child("a"), first));
  std::unique_ptr<IItemHandle> item;
  ASSERT_TRUE(SystemFileSystem().OpenItem(dir.Child("a"), item));
  ASSERT_EQ(::rename(dir.Child("a").c_str(), dir.Child("b").c_str()), 0);
  test::WriteFile(dir.Child("a"), "second");
  const TFileTime t{1500000000, 0};
  ASSERT_TRUE(SystemFileSystem().SetTimes(*item, nullptr, &t, &t));
  TFindData b, a;
  ASSERT_TRUE(SystemFileSystem().FindItem(dir.Child("b"), b));
  ASSERT_TRUE(SystemFileSystem().FindItem(dir.Child("a"), a));
  EXPECT_EQ(b.Modified, t);
  EXPECT_NE(a.Modified, t);

  TItemLocation at = TItemLocation::ByPath(dir.Child("a"));
  at.Id = first.Id;
  EXPECT_EQ(SystemFileSystem().OpenItemAt(at, item).Code, oserr::ItemChanged);
  EXPECT_EQ(SystemFileSystem().OpenItem(dir.Child("missing"), item).Code, oserr::FileNotFound);
}

}  // namespace
}  // namespace fennrow

// Random trees × random profiles → a real run → its undo: every item must be as it was, byte for
// byte and to the nanosecond (contents, times, attributes in their stored form, names), on the
// machine's disk and on the NTFS test volume. A failing case prints its seed:
// FENNROW_UNDO_SEED=<seed> runs that case alone.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

#include "engine/TUndoSupport.h"
#include "engine/UProcess.h"
#include "support/UTestVolume.h"

namespace fennrow {
namespace {

namespace fs = std::filesystem;
using test::Snapshot;
using test::TItemSnapshot;

const char* const kPhotos[] = {"Canon_40D.jpg",    "Nikon_D70.jpg",    "Pentax_K10D.jpg",
                               "Sony_HDR-HC3.jpg", "Kodak_CX7530.jpg", "corrupted.jpg"};
const int32_t kNameCodes[] = {0, 30, 31, 32, 33, 34, 35, 36, 37, 38};

class TCase {
 public:
  TCase(uint32_t seed, std::string root, bool ntfs) : m_Random(seed), m_Root(std::move(root)), m_Ntfs(ntfs) {}

  void MakeTree() { MakeFolder(m_Root, 0); }

  void RandomProfile(TProcessProfile& p) {
    p.Clear();
    p.SubDir = true;
    p.ProcessTarget = static_cast<TProcessTarget>(Pick(3));
    for (int32_t* request : {&p.ReadOnly, &p.Hidden, &p.Archive, &p.System, &p.Index}) *request = Pick(3);
    p.NameList = kNameCodes[Pick(std::size(kNameCodes))];
    TDateTimeProfile& dt = p.DateTime;
    dt.Enabled = Pick(4) != 0;
    RandomTimestamp(dt.Modified, false);
    RandomTimestamp(dt.Accessed, false);
    if (m_Ntfs) {
      RandomTimestamp(dt.Created, false);
    } else {
      dt.Created.Date = dt.Created.Time = false;  // ext4 cannot set birth times
    }
    RandomTimestamp(dt.Photo, true);
    dt.PhotoAddExif = Pick(2) != 0;
    dt.OffsetDay = Pick(5) - 2;
    dt.OffsetHour = Pick(24);
    dt.OffsetSecond = Pick(60);
    dt.RandomDateMin = EncodeDateTime(1995, 1, 1);
    dt.RandomDateMax = EncodeDateTime(2030, 1, 1);
    dt.SequenceValue = EncodeDateTime(2011, 5, 6, 7, 8, 9);
    dt.SequenceMinute = 1;
  }

  [[nodiscard]] const std::vector<std::string>& Items() const { return m_Items; }

 private:
  int32_t Pick(size_t n) { return static_cast<int32_t>(m_Random() % n); }

  void RandomTimestamp(TTimestampProfile& t, bool photo) {
    const TTimestampMode modes[] = {
        TTimestampMode::Offset,           TTimestampMode::Random,          TTimestampMode::Now,
        TTimestampMode::ModifiedFromItem, TTimestampMode::CreatedFromItem, TTimestampMode::NewestFile,
        TTimestampMode::OldestFolder,     TTimestampMode::Sequence,        TTimestampMode::PhotoFromJPEG};
    t.Advanced = false;
    t.Date = t.Time = false;
    switch (Pick(3)) {
      case 0:
        break;
      case 1:
        t.Date = t.Time = true;
        t.Value = EncodeDateTime(2000 + Pick(30), 1 + Pick(12), 1 + Pick(28), Pick(24), Pick(60), Pick(60));
        break;
      default:
        t.Advanced = true;
        t.List = Code(photo ? (Pick(2) ? TTimestampMode::Offset : TTimestampMode::ModifiedFromItem)
                            : modes[Pick(std::size(modes))]);
    }
  }

  std::string Name(const char* stem, int i) {
    static const char* const kCases[] = {"%s_%d.TxT", "%s%d.txt", "%s-%d.DAT", "%s %d"};
    char name[64];
    std::snprintf(name, sizeof name, kCases[Pick(std::size(kCases))], stem, i);
    return name;
  }

  void Times(const std::string& path) {
    const auto t = [&] { return test::TNsTime{1000000000 + Pick(700000000), Pick(1000000000)}; };
    test::SetTimesNs(path, t(), t());
    if (m_Ntfs) {
      std::unique_ptr<IItemHandle> handle;
      ASSERT_TRUE(SystemFileSystem().OpenItem(path, handle));
      const TFileTime created{1000000000 + Pick(700000000), static_cast<uint32_t>(Pick(10000000) * 100)};
      ASSERT_TRUE(SystemFileSystem().SetTimes(*handle, &created, nullptr, nullptr));
    }
  }

  void Attributes(const std::string& path) {
    const uint32_t choices[] = {0,
                                0,
                                attr::ReadOnly,
                                attr::Hidden,
                                attr::Archive | attr::System,
                                attr::ReadOnly | attr::Hidden | attr::NotContentIndexed};
    const uint32_t chosen = choices[Pick(std::size(choices))];
    if (chosen != 0) {
      ASSERT_TRUE(SystemFileSystem().SetAttributes(path, chosen));
    }
    if (!m_Ntfs && Pick(3) == 0) {
      ASSERT_EQ(::chmod(path.c_str(), chosen & attr::ReadOnly ? 0440 : 0664), 0);
    }
  }

  void MakeFolder(const std::string& folder, int depth) {
    if (depth > 0) {
      ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0) << folder;
    }
    const int files = 1 + Pick(4);
    for (int i = 0; i < files; ++i) {
      const std::string path = folder + "/" + Name("File", i);
      std::string contents(static_cast<size_t>(Pick(3000)), '\0');
      for (char& c : contents) c = static_cast<char>(m_Random());
      test::WriteFile(path, contents);
      Add(path);
    }
    if (Pick(2) == 0) {
      const std::string photo = folder + "/" + (Pick(2) ? "IMG_0001.JPG" : "Photo.jpg");
      fs::copy_file(test::CameraJpegDir() / kPhotos[Pick(std::size(kPhotos))], photo);
      Add(photo);
    }
    if (Pick(3) == 0) {
      const std::string link = folder + "/Link_" + std::to_string(depth);
      ASSERT_EQ(::symlink("File_0.TxT", link.c_str()), 0);
      test::SetTimesNs(link, {1200000000, 1}, {1200000000, 3});
      m_Items.push_back(link);
    }
    if (depth < 2) {
      for (int i = Pick(3); i > 0; --i) MakeFolder(folder + "/" + Name("Sub", i), depth + 1);
    }
    Times(folder);
    if (depth > 0) Attributes(folder);
    m_Items.push_back(folder);
  }

  void Add(const std::string& path) {
    Times(path);
    Attributes(path);
    m_Items.push_back(path);
  }

  std::mt19937 m_Random;
  std::string m_Root;
  bool m_Ntfs;
  std::vector<std::string> m_Items;
};

// What the snapshots' printed form leaves out: whether the bytes differ, and each attribute's value.
std::string Difference(const TItemSnapshot& now, const TItemSnapshot& was) {
  std::string text = now.Content == was.Content ? "" : "\ncontents differ";
  const auto hex = [](const std::string& v) {
    std::string h;
    for (unsigned char c : v) h += "0123456789abcdef"[c >> 4], h += "0123456789abcdef"[c & 15];
    return h;
  };
  for (const auto& [name, value] : now.Xattrs) {
    const auto it = was.Xattrs.find(name);
    if (it == was.Xattrs.end() || it->second != value)
      text +=
          "\n" + name + ": " + hex(value) + " was " + (it == was.Xattrs.end() ? "absent" : hex(it->second));
  }
  return text;
}

struct TTreeState {
  std::vector<TItemSnapshot> Items;
  std::vector<uint64_t> Inodes;
};

std::string WithoutFuseHidden(const std::string& names) {
  std::string kept;
  for (size_t start = 0, end; (end = names.find('\n', start)) != std::string::npos; start = end + 1) {
    if (names.compare(start, 12, ".fuse_hidden") != 0) kept += names.substr(start, end - start + 1);
  }
  return kept;
}

TTreeState Capture(const std::vector<std::string>& items) {
  TTreeState state;
  for (const std::string& path : items) {
    state.Items.push_back(Snapshot(path));
    // ntfs-3g moves the access time of a file that is read, whatever the open asks: put it back.
    TItemSnapshot& s = state.Items.back();
    if (s.Exists && S_ISREG(s.Mode)) test::SetTimesNs(path, s.Accessed, s.Modified);
    // FUSE keeps a file that is still open under a hidden name of its own for a while.
    if (S_ISDIR(s.Mode)) s.Content = WithoutFuseHidden(s.Content);
    struct stat st {};
    state.Inodes.push_back(::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0);
  }
  return state;
}

// One case: tree, profile, run, undo, comparison. Returns false (with failures) when an item differs.
void ClosePendingHandles();

void RunCase(uint32_t seed, const std::string& root, bool ntfs) {
  SCOPED_TRACE("seed " + std::to_string(seed) + (ntfs ? " on ntfs" : " on disk") +
               " (FENNROW_UNDO_SEED=" + std::to_string(seed) + " repeats it)");
  TCase c(seed, root, ntfs);
  c.MakeTree();
  if (::testing::Test::HasFatalFailure()) return;
  const TTreeState before = Capture(c.Items());
  test::TTempDir journals;

  TAppContext context;
  c.RandomProfile(context.Profile);
  context.JournalSettings.Folder = journals.Str();
  test::Select(context, {root});
  ProcessSelection(&context);
  const bool folders = context.Profile.ProcessFolders();
  const TJournalRun run = test::NewestRun(journals.Str());
  std::string left;
  const test::TUndoOutcome undo = [&] {
    // What made the undo leave an item alone is in its log.
    test::TLogCapture log;
    test::TUndoOutcome outcome = test::RunUndo(run, journals.Str());
    std::istringstream lines(log.Text());
    for (std::string line; std::getline(lines, line);) {
      if (line.find("Changed since the run") != std::string::npos) left += "\n" + line;
    }
    return outcome;
  }();
  EXPECT_TRUE(undo.FailureReasons.empty()) << undo << left;

  const TTreeState after = Capture(c.Items());
  for (size_t i = 0; i < c.Items().size(); ++i) {
    TItemSnapshot now = after.Items[i];
    // A volume without settable birth times gives a photo put back through a new file a new one.
    if (!ntfs && after.Inodes[i] != before.Inodes[i]) now.Born = before.Items[i].Born;
    // A walk classifies a link by looking through it, which reads the link and so moves its access
    // time; a run that leaves links alone has no record of them to put that back.
    if (S_ISLNK(now.Mode)) now.Accessed = before.Items[i].Accessed;
    // A run that leaves folders alone still renames their entries: such a folder is no item of it.
    if (S_ISDIR(now.Mode) && !folders) now.Modified = before.Items[i].Modified;
    EXPECT_EQ(now, before.Items[i]) << c.Items()[i] << Difference(now, before.Items[i]);
  }
}

// A listing that opens its entries ahead closes the handles an earlier one left for later. On a
// FUSE volume a file still open when its name goes is kept under a hidden name, which would stop
// the test folder's removal.
void ClosePendingHandles() {
  test::TTempDir scratch;
  test::WriteFile(scratch.Child("entry"), "");
  std::shared_ptr<IFolderHandle> folder;
  std::unique_ptr<IFolderEnum> entries;
  TFindData entry;
  if (SystemFileSystem().OpenFolderAt(TItemLocation::ByPath(scratch.Str()), folder) &&
      SystemFileSystem().ListFolder(*folder, TListing::ReadAheadOpened, entries) && entries) {
    while (entries->Next(entry)) {
    }
  }
}

std::vector<uint32_t> Seeds(uint32_t base, int count) {
  if (const char* only = std::getenv("FENNROW_UNDO_SEED"))
    return {static_cast<uint32_t>(std::strtoul(only, nullptr, 10))};
  std::vector<uint32_t> seeds;
  for (int i = 0; i < count; ++i) seeds.push_back(base + static_cast<uint32_t>(i));
  return seeds;
}

TEST(TUndoProperty, EveryItemOfARandomTreeIsBackAfterARandomRunOnDisk) {
  for (uint32_t seed : Seeds(1000, test::StressRounds(24, 400))) {
    test::TTempDir dir;
    RunCase(seed, dir.Str(), false);
    if (HasFailure()) break;
  }
}

TEST(TUndoProperty, EveryItemOfARandomTreeIsBackAfterARandomRunOnNtfs) {
  for (uint32_t seed : Seeds(5000, test::StressRounds(10, 150))) {
    FENNROW_REQUIRE_VOLUME(dir, "ntfs");
    RunCase(seed, dir.Str(), true);
    ClosePendingHandles();
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace fennrow

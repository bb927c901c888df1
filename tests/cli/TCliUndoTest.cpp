// fennrow-cli --undo and --list-runs end to end: real runs of the built program, their journals,
// and the undo checked from outside, item by item, to the nanosecond.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "UCliTestFixture.h"
#include "core/UPlatform.h"
#include "engine/TProcessFixtures.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

namespace fs = std::filesystem;

using test::Snapshot;
using test::TItemSnapshot;

// Created times cannot be set on ext4: the runs below leave them alone.
const std::vector<std::string> kRun = {
    "--recursive",   "--modified", "2024-06-01 12:00:00", "--accessed", "2024-06-02 12:00:00",
    "--case",        "upper",      "--attributes",        "+HR",        "--set",
    "CreatedDate=0", "--set",      "CreatedTime=0"};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class CliUndoTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    if (IsSkipped()) return;
    fs::copy_file(test::CameraJpegDir() / "Canon_40D.jpg", Data("sub/photo.jpg"));
    test::SetTimesNs(Data("a.txt"), {1500000000, 123456789}, {1400000000, 987654321});
    ASSERT_EQ(::chmod(Data("a.txt").c_str(), 0664), 0);
  }
  // Every item of the tree under its original names.
  [[nodiscard]] std::vector<std::string> Originals() const {
    return {DataDir(), Data("a.txt"), Data("sub"), Data("sub/b.txt"), Data("sub/photo.jpg")};
  }
  // The selected folder is renamed too.
  [[nodiscard]] std::string Upper(const std::string& name = {}) const {
    return (m_Dir.Path() / "DATA" / name).string();
  }
  [[nodiscard]] std::vector<std::string> Renamed() const {
    return {m_Dir.Child("DATA"), Upper("A.TXT"), Upper("SUB"), Upper("SUB/B.TXT"), Upper("SUB/PHOTO.JPG")};
  }
  static std::vector<TItemSnapshot> Snapshots(const std::vector<std::string>& paths) {
    std::vector<TItemSnapshot> all;
    for (const std::string& p : paths) all.push_back(Snapshot(p));
    return all;
  }
  void ExpectSnapshots(const std::vector<std::string>& paths, const std::vector<TItemSnapshot>& expected) {
    for (size_t i = 0; i < paths.size(); ++i) {
      EXPECT_TRUE(expected[i].Exists) << paths[i];
      EXPECT_EQ(Snapshot(paths[i]), expected[i]) << paths[i];
    }
  }
  // The journal's lines of --list-runs, header left out.
  std::vector<std::vector<std::string>> ListRuns() {
    const TRun listed = Run({"--list-runs"});
    EXPECT_EQ(listed.Status, 0) << listed.Err;
    std::vector<std::vector<std::string>> rows;
    size_t start = listed.Out.find('\n') + 1;
    for (size_t end; start < listed.Out.size() && (end = listed.Out.find('\n', start)) != std::string::npos;
         start = end + 1) {
      std::vector<std::string> cells;
      const std::string line = listed.Out.substr(start, end - start);
      for (size_t a = 0, b;; a = b + 1) {
        b = line.find('\t', a);
        cells.push_back(line.substr(a, b == std::string::npos ? std::string::npos : b - a));
        if (b == std::string::npos) break;
      }
      rows.push_back(cells);
    }
    return rows;
  }
};

TEST_F(CliUndoTest, UndoesTheNewestRunAndAnUndoOfTheUndoRedoesIt) {
  const std::vector<TItemSnapshot> original = Snapshots(Originals());
  const TRun ran = Run(kRun + std::vector<std::string>{"--photo", "2020-01-02 03:04:05", DataDir()});
  ASSERT_EQ(ran.Status, 0) << ran.Out << ran.Err;
  const std::vector<TItemSnapshot> afterRun = Snapshots(Renamed());

  const TRun undone = Run({"--undo"});
  EXPECT_EQ(undone.Status, 0) << undone.Out << undone.Err;
  EXPECT_NE(undone.Out.find("3 file(s) modified"), std::string::npos) << undone.Out;
  ExpectSnapshots(Originals(), original);

  const std::vector<std::vector<std::string>> runs = ListRuns();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0][5], runs[1][0]);  // the newest undid the first
  EXPECT_EQ(runs[0][2], "closed");
  EXPECT_EQ(runs[1][3], "5");
  EXPECT_EQ(runs[1][6], DataDir());

  const TRun redone = Run({"--undo", runs[0][0]});
  EXPECT_EQ(redone.Status, 0) << redone.Out << redone.Err;
  ExpectSnapshots(Renamed(), afterRun);
}

// A run that only sets times takes its items from their listing alone, without their stored
// attribute form: its journal has none to compare.
TEST_F(CliUndoTest, ARunThatOnlySetsTheModifiedTimeIsUndone) {
  // A mark such a run never reads, and so must not lose.
  ASSERT_TRUE(SystemFileSystem().SetAttributes(Data("sub/b.txt"), attr::Hidden));
  const std::vector<TItemSnapshot> original = Snapshots(Originals());
  ASSERT_EQ(Run({"--recursive", "--modified", "2024-06-01 12:00:00", DataDir()}).Status, 0);
  const TRun undone = Run({"--undo"});
  EXPECT_EQ(undone.Status, 0) << undone.Out;
  ExpectSnapshots(Originals(), original);
}

TEST_F(CliUndoTest, ASimulatedUndoTouchesNothingAndShowsWhatItWouldRestore) {
  ASSERT_EQ(Run(kRun + std::vector<std::string>{DataDir()}).Status, 0);
  const std::vector<TItemSnapshot> afterRun = Snapshots(Renamed());
  fs::create_directories(m_Dir.Path() / "reports");
  const TRun simulated = Run({"--undo", "--simulate", "--details", "--export", m_Dir.Child("reports")});
  EXPECT_EQ(simulated.Status, 0) << simulated.Err;
  ExpectSnapshots(Renamed(), afterRun);
  EXPECT_NE(simulated.Out.find("A.TXT\ta.txt\t"), std::string::npos) << simulated.Out;
  EXPECT_NE(simulated.Out.find("PHOTO.JPG\tphoto.jpg\t"), std::string::npos) << simulated.Out;
  EXPECT_GE(std::distance(fs::directory_iterator(m_Dir.Path() / "reports"), fs::directory_iterator()), 2);
  EXPECT_EQ(ListRuns().size(), 1u);  // a simulation writes no journal
}

TEST_F(CliUndoTest, AnItemChangedSinceTheRunStaysAsThePersonLeftItAndFails) {
  ASSERT_EQ(Run(kRun + std::vector<std::string>{DataDir()}).Status, 0);
  test::SetTimesNs(Upper("SUB/B.TXT"), {1700000000, 1}, {1700000000, 2});
  const TItemSnapshot personLeft = Snapshot(Upper("SUB/B.TXT"));
  const TRun undone = Run({"--undo"});
  EXPECT_EQ(undone.Status, 1);
  EXPECT_NE(undone.Out.find("B.TXT failed: changed since the run, not undone"), std::string::npos)
      << undone.Out;
  // Its folders got their names back; it kept the one the run gave it.
  EXPECT_EQ(Snapshot(Data("sub/B.TXT")), personLeft);
  EXPECT_TRUE(fs::exists(Data("a.txt")));
}

// The journal's records are framed: one cut short, or garbage after the sound ones, costs only
// those records. The sound ones are undone and the rest said on standard error.
TEST_F(CliUndoTest, ADamagedJournalHasItsSoundRecordsUndoneAndTheRestReported) {
  ASSERT_EQ(Run(kRun + std::vector<std::string>{DataDir()}).Status, 0);
  const std::vector<std::vector<std::string>> runs = ListRuns();
  ASSERT_EQ(runs.size(), 1u);
  const std::string journal = JournalDir() + "/" + runs[0][0] + ".journal";
  ASSERT_TRUE(fs::exists(journal));
  const std::string whole = test::ReadFile(journal);
  struct TCase {
    const char* Name;
    std::string Contents;
  };
  const TCase cases[] = {
      {"cut short", whole.substr(0, whole.size() * 2 / 3)},
      {"garbage after two thirds", whole.substr(0, whole.size() * 2 / 3) + std::string(200, '\x5a')},
      {"nothing but a header's start", whole.substr(0, 9)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::WriteFile(journal, c.Contents);
    const TRun undone = Run({"--undo", "--simulate", runs[0][0]});
    EXPECT_TRUE(undone.Status == 0 || undone.Status == 1) << undone.Status << undone.Err;
    EXPECT_FALSE(undone.Err.empty());
  }
  test::WriteFile(journal, whole.substr(0, whole.size() * 2 / 3));
  const TRun undone = Run({"--undo", runs[0][0]});
  EXPECT_EQ(undone.Status, 1) << undone.Err;
  EXPECT_NE(undone.Err.find("run " + runs[0][0] + ": "), std::string::npos) << undone.Err;
  // The folder and its last entries came last in the run: their records are the ones lost.
  EXPECT_TRUE(fs::exists(Upper("A.TXT")) || fs::exists(Upper("a.txt")));
}

TEST_F(CliUndoTest, ErrorsAreOneLineOnStandardErrorWithStatusOne) {
  const TRun none = Run({"--undo"});
  EXPECT_EQ(none.Status, 1);
  EXPECT_EQ(std::count(none.Err.begin(), none.Err.end(), '\n'), 1) << none.Err;

  ASSERT_EQ(Run(kRun + std::vector<std::string>{DataDir()}).Status, 0);
  for (const char* id : {"no-such-run", "../../etc/passwd"}) {
    const TRun unknown = Run({"--undo", id});
    EXPECT_EQ(unknown.Status, 1) << id;
    EXPECT_NE(unknown.Err.find("there is no run"), std::string::npos) << unknown.Err;
  }
  if (::geteuid() == 0) {
    const std::string id = ListRuns().at(0).at(0);
    ASSERT_EQ(::chown((JournalDir() + "/" + id + ".journal").c_str(), 65534, 65534), 0);
    const TRun foreign = Run({"--undo", id});
    EXPECT_EQ(foreign.Status, 1);
    EXPECT_EQ(std::count(foreign.Err.begin(), foreign.Err.end(), '\n'), 1) << foreign.Err;
    EXPECT_TRUE(fs::exists(Upper("A.TXT")));  // nothing was undone
  }

  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--undo", "a", "b"},
                                             {"--undo", "--modified", "now"},
                                             {"--list-runs", DataDir()},
                                             {"--undo", "--list-runs"}}) {
    EXPECT_EQ(Run(args).Status, 2) << args[1];
  }
}

}  // namespace
}  // namespace fennrow

// A real fennrow-cli run killed (SIGKILL) at random moments: every item it changed on disk has
// its record in the journal, with the state the item had before the run.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>

#include "engine/TProcessFixtures.h"
#include "item/URunJournal.h"
#include "support/UTestSupport.h"

// Runs the real command-line program on a tree of small files, kills it at a random moment and
// compares the disk with the journal left behind. The fixture builds the tree once per test; each
// round then resets the times and the home folder, starts a child, kills it, reaps it and only
// then looks at the files. SIGKILL cannot be caught, so the child gets no chance to finish or
// close its journal. An undisturbed first run supplies the time span from which the kill delays
// are drawn.
extern char** environ;

namespace fennrow {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 3;
constexpr int kFilesPerFolder = 700;

class TRunJournalKill : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(Program())) GTEST_SKIP() << "fennrow-cli is not built";
    for (int f = 0; f < kFolders; ++f) {
      fs::create_directories(Tree() + "/d" + std::to_string(f));
      for (int i = 0; i < kFilesPerFolder; ++i) {
        const std::string path = Tree() + "/d" + std::to_string(f) + "/file" + std::to_string(i);
        test::WriteFile(path, "x");
        // Each file gets its own second, 1400000000 and up, so a record holding another file's
        // time fails the comparison.
        m_Original[path] = {1400000000 + static_cast<int64_t>(m_Original.size()), 123456789};
      }
    }
    Restore();
  }

  static std::string Program() { return std::string(FENNROW_BINARY_DIR) + "/fennrow-cli"; }
  std::string Tree() const { return m_Dir.Child("tree"); }
  std::string Home() const { return m_Dir.Child("home"); }
  std::string Runs() const { return Home() + "/Fennrow/runs"; }

  // Needs the previous child reaped, or it could still write here. Emptying Home() also removes
  // the last journal, which is why ReadTheRun can expect at most one.
  void Restore() {
    for (const auto& [path, modified] : m_Original)
      test::SetTimesNs(path, {1500000000, 0}, {modified.Seconds, modified.Nanoseconds});
    fs::remove_all(Home());
    fs::create_directories(Home());
  }

  // fennrow-cli setting the modified time of every file, its state and settings under Home().
  pid_t Start() const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string var = *e;
      // rfind with position 0 matches only at the start, so this drops inherited settings that
      // would otherwise compete with the three added below.
      if (var.rfind("XDG_", 0) != 0 && var.rfind("TEMP=", 0) != 0) env.push_back(var);
    }
    for (const char* name : {"XDG_CONFIG_HOME=", "XDG_STATE_HOME=", "TEMP="}) env.push_back(name + Home());
    const std::string program = Program();
    std::vector<std::string> args = {program,      "--recursive",         "--files-only",
                                     "--modified", "2020-01-01 12:00:00", Tree()};
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::vector<char*> argv, envp;
      // The pointers lead into args and env, which must not change until execve has copied them.
      for (std::string& a : args) argv.push_back(a.data());
      for (std::string& e : env) envp.push_back(e.data());
      argv.push_back(nullptr);
      envp.push_back(nullptr);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    // Only the parent gets here: the child becomes the program or exits with 127. A failed fork
    // gives -1, which the callers' ASSERT_GT catches.
    return pid;
  }

  // The files whose modified time the run changed.
  std::vector<std::string> Changed() const {
    std::vector<std::string> changed;
    for (const auto& [path, modified] : m_Original) {
      struct stat st {};
      EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
      // Compared with the original time, not the requested one, so a wrongly written time counts
      // as a change too.
      if (st.st_mtim.tv_sec != modified.Seconds || st.st_mtim.tv_nsec != modified.Nanoseconds)
        changed.push_back(path);
    }
    return changed;
  }

  // The run's journal, if it got as far as creating one.
  bool ReadTheRun(TJournalRun& run) const {
    const std::vector<TJournalRun> runs = ListJournalRuns(Runs());
    EXPECT_LE(runs.size(), 1u);
    if (runs.empty()) return false;
    EXPECT_TRUE(ReadJournalRun(Runs(), runs[0].Id, run));
    return true;
  }

  // Every changed file has a Before record, and every record says what the file was.
  void ExpectJournalCovers(const std::vector<std::string>& changed) const {
    TJournalRun run;
    // A kill before the journal exists is fine as long as no file was changed yet.
    if (!ReadTheRun(run)) {
      EXPECT_TRUE(changed.empty()) << changed.size() << " files changed without a journal";
      return;
    }
    std::map<std::string, const TJournalEntry*> recorded;
    for (const TJournalEntry& entry : run.Entries) {
      recorded[entry.Before.Path] = &entry;
      auto original = m_Original.find(entry.Before.Path);
      ASSERT_NE(original, m_Original.end()) << entry.Before.Path;
      EXPECT_EQ(entry.Before.Modified, original->second) << entry.Before.Path;
    }
    // Checked in this direction only: a kill between record and change leaves a record for an
    // untouched file.
    for (const std::string& path : changed) EXPECT_TRUE(recorded.count(path)) << "no record of " << path;
  }

  test::TTempDir m_Dir;
  std::map<std::string, TFileTime> m_Original;
};

TEST_F(TRunJournalKill, EveryItemChangedBeforeTheKillHasItsRecord) {
  const Clock::time_point start = Clock::now();
  pid_t pid = Start();
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  // Every file must differ after a full run, otherwise Changed() would miss files in the rounds
  // below.
  ASSERT_EQ(Changed().size(), m_Original.size());
  TJournalRun whole;
  ASSERT_TRUE(ReadTheRun(whole));
  EXPECT_TRUE(whole.Closed);
  EXPECT_EQ(whole.Entries.size(), m_Original.size());
  ExpectJournalCovers(Changed());

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // From a tenth of the measured time up to all of it: a run of 500000 us gives delays of 50000 to
  // 500000 us.
  std::uniform_int_distribution<long> delay(runTime.count() / 10, runTime.count());
  const int rounds = test::StressRounds(4, 40);
  int midway = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Restore();
    pid = Start();
    ASSERT_GT(pid, 0);
    const long us = delay(random);
    // Split because tv_nsec must stay below one second: 1250000 us becomes 1 s and 250000000 ns.
    timespec wait{us / 1000000, (us % 1000000) * 1000};
    ::nanosleep(&wait, nullptr);
    ::kill(pid, SIGKILL);
    // Until this call a child that ended by itself keeps its pid, so the kill cannot hit another
    // process; after it nothing writes to the tree any more.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::vector<std::string> changed = Changed();
    // Some files changed but not all, here 1 to 2099 of 2100.
    if (!changed.empty() && changed.size() < m_Original.size()) ++midway;
    ExpectJournalCovers(changed);
  }
  std::cout << rounds << " rounds (" << runTime.count() << " us per undisturbed run), " << midway
            << " killed midway\n";
  // With few rounds every kill may by chance land before the first change or after the last.
  if (rounds >= 20) {
    EXPECT_GT(midway, 0) << "no kill landed during the run";
  }
}

}  // namespace
}  // namespace fennrow

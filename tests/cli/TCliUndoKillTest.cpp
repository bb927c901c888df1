// A real fennrow-cli run killed (SIGKILL) at a random moment, then fennrow-cli --undo: every item
// must be back as it was, contents, times to the nanosecond, attributes and names.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "UCliTestFixture.h"
#include "engine/TProcessFixtures.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

namespace fs = std::filesystem;
using test::Snapshot;
using test::TItemSnapshot;

const char* const kPhotos[] = {"Canon_40D.jpg", "Nikon_D70.jpg", "Kodak_CX7530.jpg", "Pentax_K10D.jpg"};

class CliUndoKillTest : public CliTest {
 protected:
  // Folders of small files with odd times and attributes, and photos, under data/.
  std::vector<std::string> MakeTree(std::mt19937& random) {
    std::vector<std::string> items = {DataDir()};
    for (int f = 0; f < 3; ++f) {
      const std::string folder = Data("Folder" + std::to_string(f));
      fs::create_directories(folder);
      for (int i = 0; i < 60; ++i) {
        const std::string file = folder + "/file" + std::to_string(i) + ".Txt";
        test::WriteFile(file, std::string(random() % 500, static_cast<char>('a' + i % 26)));
        items.push_back(file);
      }
      const std::string photo = folder + "/photo.jpg";
      fs::copy_file(test::CameraJpegDir() / kPhotos[f], photo);
      items.push_back(photo);
      items.push_back(folder);
    }
    for (const std::string& item : items) {
      const auto at = [&](int64_t from) {
        const auto seconds = from + static_cast<int64_t>(random() % 100000000);
        return test::TNsTime{seconds, static_cast<int64_t>(random() % 1000000000)};
      };
      test::SetTimesNs(item, at(1400000000), at(1300000000));
    }
    return items;
  }

  // Starts fennrow-cli on the tree, kills it after `delay`, and waits for it.
  void RunAndKill(const std::vector<std::string>& args, std::chrono::microseconds delay) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string command = "exec " + Command(args, "killed-out.txt", "killed-err.txt");
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
};

TEST_F(CliUndoKillTest, AKilledRunIsUndoneWhole) {
  const std::vector<std::string> run = {
      "--recursive",   "--modified", "2024-06-01 12:00:00", "--case", "upper-ext",      "--attributes",
      "+HR",           "--photo",    "2020-01-02 03:04:05", "--set",  "PhotoAddExif=1", "--set",
      "CreatedDate=0", "--set",      "CreatedTime=0",       DataDir()};
  std::mt19937 random(77);
  const int rounds = test::StressRounds(3, 20);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(m_Dir.Path() / "data");
    fs::remove_all(m_Dir.Path() / "state");
    fs::create_directories(m_Dir.Path() / "data");
    const std::vector<std::string> items = MakeTree(random);
    std::vector<TItemSnapshot> before;
    for (const std::string& item : items) before.push_back(Snapshot(item));

    // A whole run takes about 0.1 s here (start-up included): some rounds kill it before its
    // journal exists, most during its items, a few after its end.
    RunAndKill(run, std::chrono::microseconds(random() % 150000));
    const TRun undone = Run({"--undo"});
    // A run killed before its journal existed changed nothing.
    if (undone.Status != 0) {
      EXPECT_NE(undone.Err.find("there is no run to undo"), std::string::npos) << undone.Out << undone.Err;
    }
    for (size_t i = 0; i < items.size(); ++i) {
      TItemSnapshot now = Snapshot(items[i]);
      // ext4 gives a photo put back through a new file a new birth time; nothing can set it.
      if (i > 0 && items[i].ends_with(".jpg")) now.Born = before[i].Born;
      EXPECT_EQ(now, before[i]) << items[i] << "\n" << undone.Out;
    }
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace fennrow

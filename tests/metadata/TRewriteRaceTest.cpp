// Photos deleted or renamed by another program while a run writes their dates: nothing comes
// back. The racer watches the folder and acts on a photo the moment its rewrite has begun (its
// first temporary file appears), which is when a rewrite that does not check the name before
// replacing it brings the photo back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>

#include "UMetadataFixtures.h"
#include "core/UPlatform.h"
#include "support/URewriteLeftovers.h"
#include "support/UTestSupport.h"

extern char** environ;

namespace fennrow {
namespace {

namespace fs = std::filesystem;

constexpr char kDateText[] = "2021:06:15 12:30:45";

// A photo without EXIF data: the run adds a block, so every photo is replaced through a new file
// (or, with a second link, rewritten in place).
std::string PhotoBytes(size_t i) {
  std::string trailing(32 * 1024, '\0');
  for (size_t k = 0; k < trailing.size(); ++k) trailing[k] = static_cast<char>(k * 31 + i);
  return test::Jpeg({test::Segment(0xE0, std::string("JFIF\0\x01\x02\x01\x00\x48\x00\x48\x00\x00", 14))},
                    trailing);
}

bool OldOrRewritten(const std::string& now, const std::string& old) {
  return now == old || (now.size() > old.size() && now.find(kDateText) != std::string::npos &&
                        now.compare(now.size() - (old.size() - 20), old.size() - 20, old, 20) == 0);
}

// Which photo a leftover's name belongs to: ".<photo>.fw-….tmp".
std::string PhotoOfLeftover(const std::string& name) {
  const size_t marker = name.rfind(".fw-");
  if (name.size() < 2 || name[0] != '.' || marker == std::string::npos || marker < 2) return {};
  return name.substr(1, marker - 1);
}

pid_t StartRun(const std::string& home, const std::string& folder) {
  const std::string program = std::string(FENNROW_BINARY_DIR) + "/fennrow-cli";
  std::vector<std::string> args = {program,       "--set",         "DateTime=1",
                                   "--set",       "PhotoDate=1",   "--set",
                                   "PhotoTime=1", "--set",         "PhotoValue=2021-06-15 12:30:45",
                                   "--set",       "PhotoAddExif=1"};
  for (const char* kind : {"Created", "Modified", "Accessed"}) {
    for (const char* part : {"Date", "Time"})
      args.insert(args.end(), {"--set", std::string(kind) + part + "=0"});
  }
  args.insert(args.end(), {"--set", "SubDir=1", "--set", "ProcessFile=1", folder});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = {"XDG_CONFIG_HOME=" + home, "TEMP=" + home, "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, (home + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

TEST(TRewriteRace, ADeletedOrRenamedPhotoNeverComesBack) {
  const std::string program = std::string(FENNROW_BINARY_DIR) + "/fennrow-cli";
  if (!fs::exists(program)) GTEST_SKIP() << "fennrow-cli is not built";
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  constexpr size_t kPhotos = 120;
  const int rounds = test::StressRounds(2, 20);
  int deleted = 0, renamed = 0, deletedLinked = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test::TTempDir dir;
    const std::string folder = dir.Child("photos"), links = dir.Child("links"), home = dir.Child("home");
    for (const std::string& f : {folder, links, home}) fs::create_directories(f);
    std::map<std::string, std::string> photos;  // name -> old contents
    std::set<std::string> targets;              // the racer acts on these, the others are left alone
    for (size_t i = 0; i < kPhotos; ++i) {
      const std::string name = "p" + std::to_string(i) + ".jpg";
      photos[name] = PhotoBytes(i);
      if (i % 3 != 2) targets.insert(name);
      test::WriteFile(folder + "/" + name, photos[name]);
      if (i % 4 == 0) {
        ASSERT_EQ(::link((folder + "/" + name).c_str(), (links + "/" + name).c_str()), 0);
      }
    }

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);
    const pid_t run = StartRun(home, folder);
    ASSERT_GT(run, 0);

    // The photos acted on (name -> deleted) and how many of its files to let appear first.
    std::map<std::string, bool> acted;
    std::map<std::string, int> seen;
    std::uniform_int_distribution<int> which(1, 3);
    int status = 0;
    for (;;) {
      pollfd p{watch, POLLIN, 0};
      ::poll(&p, 1, 20);
      alignas(inotify_event) char buffer[16384];
      ssize_t n;
      while ((n = ::read(watch, buffer, sizeof buffer)) > 0) {
        for (char* at = buffer; at < buffer + n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(at);
          at += sizeof(inotify_event) + event->len;
          const std::string photo = event->len ? PhotoOfLeftover(event->name) : std::string();
          if (!targets.count(photo) || acted.count(photo)) continue;
          if (++seen[photo] < which(random)) continue;
          const bool remove = random() % 2 == 0;
          const std::string path = folder + "/" + photo;
          if (remove ? ::unlink(path.c_str()) == 0
                     : ::rename(path.c_str(), (folder + "/moved-" + photo).c_str()) == 0) {
            acted[photo] = remove;
          }
        }
      }
      if (::waitpid(run, &status, WNOHANG) == run) break;
    }
    ::close(watch);

    for (const auto& [name, old] : photos) {
      const std::string path = folder + "/" + name;
      const auto it = acted.find(name);
      if (it == acted.end()) {
        EXPECT_TRUE(OldOrRewritten(test::ReadFile(path), old)) << name;
        continue;
      }
      EXPECT_FALSE(fs::exists(fs::symlink_status(path)))
          << name << (it->second ? " was deleted" : " was renamed") << " and came back";
      if (!it->second) {
        EXPECT_TRUE(OldOrRewritten(test::ReadFile(folder + "/moved-" + name), old)) << name;
      }
      const std::string link = links + "/" + name;
      if (fs::exists(fs::symlink_status(link))) {
        EXPECT_TRUE(OldOrRewritten(test::ReadFile(link), old)) << "the other name of " << name;
      }
      deleted += it->second;
      renamed += !it->second;
      deletedLinked += it->second && fs::exists(fs::symlink_status(link));
    }
    const std::vector<std::string> leftovers = test::LeftoversIn(dir.Str());
    for (const std::string& leftover : leftovers) ADD_FAILURE() << "left behind: " << leftover;
    if (!leftovers.empty()) std::cout << test::ReadFile(home + "/out.txt");
  }
  std::cout << rounds << " rounds of " << kPhotos << " photos: " << deleted << " deleted (" << deletedLinked
            << " with a second name), " << renamed << " renamed during their rewrite\n";
  EXPECT_GT(deleted + renamed, 0);
}

}  // namespace
}  // namespace fennrow

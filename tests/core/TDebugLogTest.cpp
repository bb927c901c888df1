#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "core/UDebugLog.h"
#include "core/UExceptions.h"
#include "core/URegistry.h"
#include "support/UTestSupport.h"

namespace fennrow {

namespace {

constexpr char kBanner[] =
    "\r\n---------------------------\r\nnew instance started\r\n---------------------------\r\n\r\n";

// Points the user's registry store and the temporary folder into a fresh folder for one test.
class TDebugLogEnv {
public:
  TDebugLogEnv() {
    Save("XDG_CONFIG_HOME");
    Save("TEMP");
    setenv("XDG_CONFIG_HOME", m_Dir.Child("config").c_str(), 1);
    setenv("TEMP", m_Dir.Child("temp").c_str(), 1);
  }
  ~TDebugLogEnv() {
    DebugLogInitializeForTest({});
    for (const auto& [name, value] : m_Saved) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  [[nodiscard]] std::string LogPath() const { return m_Dir.Child("temp") + "/Fennrow/fwmain-debug.txt"; }
  [[nodiscard]] const test::TTempDir& Dir() const { return m_Dir; }
  [[nodiscard]] TRegistryStore& Store() { return TRegistryStore::User(); }

private:
  void Save(const char* name) {
    const char* v = std::getenv(name);
    m_Saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  test::TTempDir m_Dir;
  std::vector<std::pair<std::string, std::optional<std::string>>> m_Saved;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0, next;
  while ((next = text.find("\r\n", pos)) != std::string::npos) {
    lines.push_back(text.substr(pos, next - pos));
    pos = next + 2;
  }
  return lines;
}

const std::regex kStamp(R"(^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d )");

// The lines after the time stamp, for the lines that carry one.
std::vector<std::string> Entries(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& line : Lines(text)) {
    if (std::regex_search(line, kStamp)) out.push_back(line.substr(20));
  }
  return out;
}

}  // namespace

TEST(TDebugLog, AnAbsentSwitchLeavesTheLogOffAndWritesNothing) {
  TDebugLogEnv env;
  DebugLogInitialize();
  EXPECT_FALSE(DebugLogEnabled());
  EXPECT_EQ(DebugLogPath(), "");
  LogWarning("not written", "Test");
  // A start creates neither the settings file nor the log.
  EXPECT_FALSE(std::filesystem::exists(env.Dir().Child("config")));
  EXPECT_FALSE(std::filesystem::exists(env.Dir().Child("temp")));
  DebugLogFinalize();
}

TEST(TDebugLog, AppendsAfterANewBannerWithContextAndLevelForms) {
  TDebugLogEnv env;
  ASSERT_EQ(env.Store().WriteDWord("Software\\Fennrow", "DebugEnabled", 1), regerr::Success);
  std::filesystem::create_directories(env.Dir().Child("temp") + "/Fennrow");
  test::WriteFile(env.LogPath(), "earlier run\r\n");

  DebugLogInitialize();
  ASSERT_TRUE(DebugLogEnabled());
  EXPECT_EQ(DebugLogPath(), env.LogPath());
  LogInfo("Processing item: /photos/\xC3\xA9t\xC3\xA9.jpg", "ProcessPath");
  LogWarning("Unable to enumerate folder: /x", "ScanFolder");
  LogInfo("no context");
  LogWarning("warning without context");
  const EArgument ours("index out of range");
  LogError("Date/time calculation failed for /a", &ours, "ApplyProfile");
  const std::invalid_argument theirs("bad value");
  LogError("Failed", &theirs, "Op");
  LogError("Failed", nullptr);
  DebugLogFinalize();
  EXPECT_FALSE(DebugLogEnabled());
  LogInfo("after the end", "Late");

  const std::string text = test::ReadFile(env.LogPath());
  EXPECT_EQ(text.rfind(std::string("earlier run\r\n") + kBanner, 0), 0u);
  const std::vector<std::string> expected = {
      "DebugLogInitialize: Debug logging initialized",
      "DebugLogInitialize: Process ID: " + std::to_string(getpid()),
      "DebugLogInitialize: Log file: " + env.LogPath(),
      "ProcessPath: Processing item: /photos/\xC3\xA9t\xC3\xA9.jpg",
      "ScanFolder: WARNING Unable to enumerate folder: /x",
      "no context",
      "WARNING warning without context",
      "ApplyProfile: ERROR Date/time calculation failed for /a: EArgumentException - index out of range",
      "Op: ERROR Failed: std::invalid_argument - bad value",
      "ERROR Failed: unknown exception",
      "DebugLogFinalize: Debug logging finalized",
  };
  EXPECT_EQ(Entries(text), expected);
  EXPECT_EQ(text.size(), text.rfind("\r\n") + 2);  // every line ends with CR LF

  // A second start appends after another banner.
  DebugLogInitialize();
  DebugLogFinalize();
  const std::string again = test::ReadFile(env.LogPath());
  EXPECT_EQ(again.rfind(text + kBanner, 0), 0u);
}

TEST(TDebugLog, DoesNotFollowASymbolicLinkPlantedAtTheLogPath) {
  TDebugLogEnv env;
  ASSERT_EQ(env.Store().WriteDWord("Software\\Fennrow", "DebugEnabled", 1), regerr::Success);
  const std::string victim = env.Dir().Child("victim.txt");
  test::WriteFile(victim, "precious");
  std::filesystem::create_directories(env.Dir().Child("temp") + "/Fennrow");
  std::filesystem::create_symlink(victim, env.LogPath());

  DebugLogInitialize();
  LogWarning("must not reach the link's target", "Test");
  DebugLogFinalize();
  EXPECT_EQ(test::ReadFile(victim), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(env.LogPath()));
}

TEST(TDebugLog, LinesFromConcurrentThreadsNeverInterleave) {
  test::TTempDir dir;
  const std::string path = dir.Child("log.txt");
  DebugLogInitializeForTest(path);
  ASSERT_TRUE(DebugLogEnabled());
  constexpr int kThreads = 8, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      const std::string payload(100 + t * 37, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) LogInfo(payload, std::string("T").append(std::to_string(t)));
    });
  }
  for (auto& th : threads) th.join();
  DebugLogInitializeForTest({});
  EXPECT_FALSE(DebugLogEnabled());

  std::vector<int> counts(kThreads);
  const std::regex line(R"(^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d T(\d): ([a-h]+)$)");
  for (const auto& l : Lines(test::ReadFile(path))) {
    std::smatch m;
    if (l.empty() || l[0] == '-' || l.find("DebugLogInitialize") != std::string::npos || l == "new instance started")
      continue;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    const int t = std::stoi(m[1]);
    EXPECT_EQ(m[2].str(), std::string(100 + t * 37, static_cast<char>('a' + t)));
    ++counts[t];
  }
  EXPECT_EQ(counts, std::vector<int>(kThreads, kLines));
}

TEST(TDebugLog, AFailedWriteTurnsTheLogOffForTheRestOfTheProcess) {
  test::TTempDir dir;
  const std::string mountPoint = dir.Child("small");
  std::filesystem::create_directory(mountPoint);
  if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=16k") != 0) GTEST_SKIP() << "cannot mount a small tmpfs";
  const std::string path = mountPoint + "/log.txt";
  DebugLogInitializeForTest(path);
  EXPECT_TRUE(DebugLogEnabled());
  const std::string payload(200, 'x');
  int written = 0;
  while (DebugLogEnabled() && written < 10'000) {
    LogWarning(payload, "Fill");
    ++written;
  }
  EXPECT_FALSE(DebugLogEnabled());
  EXPECT_LT(written, 10'000);
  const auto size = std::filesystem::file_size(path);
  LogWarning("silently dropped", "Fill");
  EXPECT_EQ(std::filesystem::file_size(path), size);
  DebugLogInitializeForTest({});
  EXPECT_EQ(umount(mountPoint.c_str()), 0);
}

TEST(TDebugLog, BuildsADebugLineOnlyWhileTheLogIsOn) {
  int built = 0;
  auto line = [&built] { return "built " + std::to_string(++built); };
  LogDebug(line, "Test");  // no log set up
  EXPECT_EQ(built, 0);
  test::TTempDir dir;
  DebugLogInitializeForTest(dir.Child("log.txt"));
  LogDebug(line, "Test");
  LogDebug("plain text", "Test");
  DebugLogFinalize();
  EXPECT_EQ(built, 1);
  const std::string text = test::ReadFile(dir.Child("log.txt"));
  EXPECT_NE(text.find("Test: built 1"), std::string::npos) << text;
  EXPECT_NE(text.find("Test: plain text"), std::string::npos) << text;
}

TEST(TDebugLog, NamesExceptionClasses) {
  struct Case {
    std::exception_ptr error;
    const char* name;
  };
  const Case cases[] = {
      {std::make_exception_ptr(EFennrow("x")), "Exception"},
      {std::make_exception_ptr(EArgument("x")), "EArgumentException"},
      {std::make_exception_ptr(std::invalid_argument("x")), "std::invalid_argument"},
      {std::make_exception_ptr(std::out_of_range("x")), "std::out_of_range"},
      {std::make_exception_ptr(std::bad_alloc()), "std::bad_alloc"},
      {std::make_exception_ptr(std::ios_base::failure("x")), "std::ios_base::failure"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      std::rethrow_exception(c.error);
    } catch (const std::exception& e) {
      EXPECT_EQ(ExceptionClassName(e), c.name);
    }
  }
}

}  // namespace fennrow

// fennrow-shell and a stand-in program (fennrow-handoff-probe) as a real pair of processes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/UAppContext.h"
#include "app/UShellHandoff.h"
#include "core/UPlatform.h"
#include "support/UTestSupport.h"

extern char** environ;

namespace fennrow {
namespace {

const std::string kShell = std::string(FENNROW_BINARY_DIR) + "/fennrow-shell";
const std::string kProbe = std::string(FENNROW_BINARY_DIR) + "/fennrow-handoff-probe";

struct TRun {
  int ExitCode = -1;
  std::string StdErr;
};

// Runs a program with extra environment entries, standard error captured; killed after 60 s so a
// broken hand-off fails the test instead of hanging it.
TRun RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& errFile) {
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
  envStrings.insert(envStrings.end(), env.begin(), env.end());
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  TRun run;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.StdErr = test::ReadFile(errFile);
  return run;
}

// The probe's report: map=…\nevent=…\npayload=…
struct TProbeOut {
  std::string MapSwitch, EventSwitch, Payload;
};

TProbeOut ReadProbeOut(const std::string& path) {
  std::string text = test::ReadFile(path);
  TProbeOut out;
  size_t a = text.find('\n');
  size_t b = a == std::string::npos ? a : text.find('\n', a + 1);
  if (b == std::string::npos) return out;
  out.MapSwitch = text.substr(4, a - 4);
  out.EventSwitch = text.substr(a + 7, b - a - 7);
  out.Payload = text.substr(b + 9);
  return out;
}

// Waits (up to 10 s) for the report, which the probe writes (atomically) after it has signalled.
void AwaitFile(const std::string& path) {
  for (int i = 0; i < 1000 && !platform::PathExists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void ExpectObjectsRemoved(const TProbeOut& out) {
  ASSERT_EQ(out.MapSwitch.rfind("--fw-ipc-map=Local\\FWDATA_Map_{", 0), 0u) << out.MapSwitch;
  ASSERT_EQ(out.EventSwitch.rfind("--fw-ipc-event=Local\\FWDATA_Event_{", 0), 0u) << out.EventSwitch;
  std::unique_ptr<platform::ISharedMemory> memory;
  std::unique_ptr<platform::INamedEvent> event;
  EXPECT_FALSE(platform::OpenSharedMemoryReadOnly(out.MapSwitch.substr(13), memory));
  EXPECT_FALSE(platform::OpenNamedEvent(out.EventSwitch.substr(15), event));
}

class TShellHandoffProcess : public ::testing::Test {
protected:
  void SetUp() override {
    if (!platform::PathExists(kShell) || !platform::PathExists(kProbe))
      GTEST_SKIP() << "fennrow-shell or fennrow-handoff-probe not built";
  }
  std::string Out() const { return m_Dir.Child("probe.txt"); }
  std::string Err() const { return m_Dir.Child("stderr.txt"); }
  TRun Shell(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), {kShell, "--program", kProbe});
    env.push_back("FENNROW_PROBE_OUT=" + Out());
    return RunProgram(args, env, Err());
  }

  test::TTempDir m_Dir;
};

TEST_F(TShellHandoffProcess, DeliversThePayloadUnchangedAndRemovesBothObjects) {
  struct TCase {
    std::vector<std::string> Args;
    std::string Payload;
  } cases[] = {
      {{"/home/u/one"}, "-99999|-99999|0|/home/u/one"},
      {{"--verb", "1", "--position", "-10,20", "/m.jpg", "/a b/c", "/raw\xff\xfe\x80name"},
       "-10|20|1|/m.jpg|/a b/c|/raw\xff\xfe\x80name"},
      // Relative paths (a Nautilus script is given bare names) are made absolute.
      {{"--verb=2", "--", "--not-an-option", "./x y", "/abs"},
       "-99999|-99999|2|" + platform::CurrentFolder() + "/--not-an-option|" + platform::CurrentFolder() +
           "/x y|/abs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Payload);
    std::remove(Out().c_str());
    const std::string log = m_Dir.Child("probe-log.txt");
    std::remove(log.c_str());
    TRun run = Shell(c.Args, {"FENNROW_PROBE_LOG=" + log});
    EXPECT_EQ(run.ExitCode, 0) << run.StdErr;
    AwaitFile(Out());
    TProbeOut out = ReadProbeOut(Out());
    EXPECT_EQ(out.Payload, c.Payload);
    ExpectObjectsRemoved(out);
    const std::string logText = test::ReadFile(log);
    EXPECT_NE(logText.find(", text length=" + std::to_string(c.Payload.size())), std::string::npos) << logText;
    EXPECT_NE(logText.find("Shell extension unlock event signaled"), std::string::npos) << logText;
  }
}

TEST_F(TShellHandoffProcess, CarriesEveryByteOfAFileNameIntoTheSelection) {
  // One file per byte value; "/" alone cannot be part of a name.
  std::vector<std::string> paths;
  for (int byte = 1; byte < 256; ++byte) {
    if (byte == '/') continue;
    paths.push_back(m_Dir.Child(std::string("n") + static_cast<char>(byte) + "n"));
    test::WriteFile(paths.back(), "x");
  }
  std::vector<std::string> args = {"--"};
  args.insert(args.end(), paths.begin(), paths.end());
  TRun run = Shell(args);
  ASSERT_EQ(run.ExitCode, 0) << run.StdErr;
  AwaitFile(Out());
  const TProbeOut out = ReadProbeOut(Out());
  EXPECT_EQ(out.Payload.rfind(std::string(PayloadEscapeMarker) + "|-99999|-99999|0|", 0), 0u);

  TAppContext context;
  context.ShellProcessItems(out.Payload);
  EXPECT_EQ(context.Scope.Items(), paths);
}

TEST_F(TShellHandoffProcess, TimesOutOnAProgramThatNeverSignalsAndCleansUp) {
  TRun run = Shell({"--timeout-ms", "300", "/x"}, {"FENNROW_PROBE_MODE=hang", "FENNROW_PROBE_HANG_MS=3000"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.StdErr.find("fennrow-shell: timed out after 300 ms"), std::string::npos) << run.StdErr;
  AwaitFile(Out());
  ExpectObjectsRemoved(ReadProbeOut(Out()));
}

TEST_F(TShellHandoffProcess, StopsWaitingWhenTheProgramEndsWithoutSignalling) {
  TRun run = Shell({"/x"}, {"FENNROW_PROBE_MODE=exit"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.StdErr.find("ended (exit code 3) without reading the selection"), std::string::npos) << run.StdErr;
}

TEST_F(TShellHandoffProcess, FailsClearlyWhenTheProgramCannotStart) {
  const std::string missing = m_Dir.Child("no-such-program");
  TRun run = RunProgram({kShell, "--program", missing, "--timeout-ms", "5000", "/x"}, {}, Err());
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.StdErr.find(missing), std::string::npos) << run.StdErr;
}

// Thunar and the Nautilus scripts cannot ask for two selected items.
TEST_F(TShellHandoffProcess, UseCurrentWithOneItemIsRefusedWithoutStartingTheProgram) {
  TRun run = Shell({"--verb", "1", "/only"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.StdErr.find("Change Attributes / Use Current needs at least two selected items"), std::string::npos)
      << run.StdErr;
  EXPECT_FALSE(platform::PathExists(Out()));
}

TEST_F(TShellHandoffProcess, AUsageErrorExitsWithTwoAndTheUsageText) {
  TRun run = RunProgram({kShell, "--verb", "3", "/x"}, {}, Err());
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_NE(run.StdErr.find("--verb must be 0, 1 or 2"), std::string::npos) << run.StdErr;
  EXPECT_NE(run.StdErr.find("usage: fennrow-shell"), std::string::npos);
}

}  // namespace
}  // namespace fennrow

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/UIPC.h"
#include "app/UShellHandoff.h"
#include "app/UStartup.h"
#include "core/UPlatform.h"
#include "core/URegistry.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

// Start-up with its debug log switched on, against a private registry and temporary folder.
// The registry folder lives for the whole test program: the user's store is process-wide.
class TStartup : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    s_Config = new test::TTempDir;
    setenv("XDG_CONFIG_HOME", s_Config->Str().c_str(), 1);
    TRegistryStore store(s_Config->Str() + "/Fennrow/registry.reg");
    ASSERT_EQ(store.WriteDWord("Software\\Fennrow", "DebugEnabled", 1), regerr::Success);
  }
  static void TearDownTestSuite() {
    delete s_Config;
    s_Config = nullptr;
  }
  void SetUp() override {
    setenv("TEMP", m_Dir.Child("temp").c_str(), 1);
    m_Hooks.LoadMessages = false;
    m_Hooks.CheckSystem = [] { return true; };
    m_Hooks.RunApplication = [this](const std::string& payload) {
      m_Payload = payload;
      ++m_Runs;
      return 0;
    };
  }
  std::string LogPath() const { return m_Dir.Child("temp") + "/Fennrow/fwmain-debug.txt"; }
  std::string Log() const { return test::ReadFile(LogPath()); }
  // Position of a line in the log, npos when absent.
  size_t Find(const std::string& text) const { return Log().find(text); }

  test::TTempDir m_Dir;
  TStartupHooks m_Hooks;
  std::string m_Payload = "not called";
  int m_Runs = 0;
  static test::TTempDir* s_Config;
};
test::TTempDir* TStartup::s_Config = nullptr;

TEST_F(TStartup, AnUnsupportedSystemShowsTheErrorAndEndsWithCodeOne) {
  std::string text, caption;
  m_Hooks.CheckSystem = [] { return false; };
  m_Hooks.ShowError = [&](const std::string& t, const std::string& c) {
    text = t;
    caption = c;
  };
  EXPECT_EQ(RunStartup({}, m_Hooks), 1);
  EXPECT_EQ(text, "Fennrow is only supported on 64-bit Windows 10 and newer.");
  EXPECT_EQ(caption, "Fennrow");
  EXPECT_EQ(m_Runs, 0);
  EXPECT_FALSE(platform::PathExists(LogPath()));
}

TEST_F(TStartup, PortableModeRunsTheWindowWithAnEmptyPayloadAndLogsTheMainLines) {
  EXPECT_EQ(RunStartup({}, m_Hooks), 0);
  EXPECT_EQ(m_Runs, 1);
  EXPECT_EQ(m_Payload, "");
  const size_t startup = Find("$main: Fennrow startup");
  const size_t exe = Find("$main: Executable: " + platform::ExecutablePath());
  const size_t count = Find("$main: Command line parameter count: 0");
  const size_t shutdown = Find("$main: Fennrow shutdown");
  const size_t finalized = Find("Debug logging finalized");
  ASSERT_NE(startup, std::string::npos) << Log();
  ASSERT_NE(exe, std::string::npos) << Log();
  ASSERT_NE(count, std::string::npos);
  ASSERT_NE(shutdown, std::string::npos);
  ASSERT_NE(finalized, std::string::npos);
  EXPECT_LT(startup, exe);
  EXPECT_LT(exe, count);
  EXPECT_LT(count, shutdown);
  EXPECT_LT(shutdown, finalized);
  EXPECT_EQ(Find("Ignored invalid IPC command line"), std::string::npos);
  EXPECT_EQ(Find("Reading shell parameters from IPC"), std::string::npos);
}

TEST_F(TStartup, InvalidSwitchesAreIgnoredWithAWarning) {
  EXPECT_EQ(RunStartup({"--fw-ipc-map=Local\\FWDATA_Map_{x}"}, m_Hooks), 0);
  EXPECT_EQ(m_Payload, "");
  EXPECT_NE(Find("$main: WARNING Ignored invalid IPC command line"), std::string::npos) << Log();
  EXPECT_NE(Find("$main: Command line parameter count: 1"), std::string::npos);
}

TEST_F(TStartup, AValidHandOffIsReadAndSignalledBeforeTheWindowRuns) {
  const std::string suffix = *MakeRegistryGuid();
  const std::string mapping = IpcMappingName(suffix), eventName = IpcEventName(suffix);
  const std::string block = EncodeIpcBlock("5|6|2|/tmp/a|");
  std::unique_ptr<platform::ISharedMemory> memory;
  std::unique_ptr<platform::INamedEvent> event;
  ASSERT_TRUE(platform::CreateSharedMemory(mapping, block.size(), memory));
  std::memcpy(memory->MutableData(), block.data(), block.size());
  ASSERT_TRUE(platform::CreateNamedEvent(eventName, event));

  bool signalledBeforeWindow = false;
  m_Hooks.RunApplication = [&](const std::string& payload) {
    m_Payload = payload;
    signalledBeforeWindow = event->Wait(0);
    return 0;
  };
  EXPECT_EQ(RunStartup({"--fw-ipc-map=" + mapping, "--fw-ipc-event=" + eventName}, m_Hooks), 0);
  EXPECT_EQ(m_Payload, "5|6|2|/tmp/a|");
  EXPECT_TRUE(signalledBeforeWindow);
  EXPECT_EQ(Find("Ignored invalid IPC command line"), std::string::npos);
  memory.reset();
  event.reset();
  (void)platform::RemoveSharedMemory(mapping);
  (void)platform::RemoveNamedEvent(eventName);
}

TEST_F(TStartup, AnExceptionFromTheWindowIsLoggedAndFinalisationStillRuns) {
  m_Hooks.RunApplication = [](const std::string&) -> int { throw std::runtime_error("boom"); };
  EXPECT_EQ(RunStartup({}, m_Hooks), ExitUnhandledException);
  const size_t error = Find("$main: ERROR Unhandled application exception: ");
  ASSERT_NE(error, std::string::npos) << Log();
  EXPECT_NE(Log().find(" - boom", error), std::string::npos);
  EXPECT_EQ(Find("Fennrow shutdown"), std::string::npos);
  EXPECT_NE(Find("Debug logging finalized"), std::string::npos);

  m_Hooks.RunApplication = [](const std::string&) -> int { throw 42; };
  EXPECT_EQ(RunStartup({}, m_Hooks), ExitUnhandledException);
  EXPECT_NE(Find("Unhandled application exception: unknown exception"), std::string::npos);
}

}  // namespace
}  // namespace fennrow

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/UIPC.h"
#include "app/UShellHandoff.h"
#include "core/UDebugLog.h"
#include "core/UPlatform.h"
#include "support/UTestSupport.h"

namespace fennrow {
namespace {

const std::string kSuffix = "{0F8FAD5B-D9CB-469F-A165-70867728950E}";

TEST(ValidateIpcSwitches, AcceptsOnlyTheExactSwitchPair) {
  const std::string map = "--fw-ipc-map=Local\\FWDATA_Map_";
  const std::string event = "--fw-ipc-event=Local\\FWDATA_Event_";
  const std::string s37 = "{0F8FAD5B-D9CB-469F-A165-70867728950}";
  const std::string s39 = "{0F8FAD5B-D9CB-469F-A165-70867728950EE}";
  const std::string noBraces = "00F8FAD5B-D9CB-469F-A165-70867728950E0";
  const std::string lower = "{0f8fad5b-d9cb-469f-a165-70867728950e}";
  struct TCase {
    const char* Name;
    std::vector<std::string> Params;
    bool Valid;
  } cases[] = {
      {"valid", {map + kSuffix, event + kSuffix}, true},
      {"no parameters", {}, false},
      {"one parameter", {map + kSuffix}, false},
      {"three parameters", {map + kSuffix, event + kSuffix, "x"}, false},
      {"swapped order", {event + kSuffix, map + kSuffix}, false},
      {"switch in upper case", {"--FW-IPC-MAP=Local\\FWDATA_Map_" + kSuffix, event + kSuffix}, false},
      {"event switch in other case", {map + kSuffix, "--fw-ipc-Event=Local\\FWDATA_Event_" + kSuffix}, false},
      {"single dash", {"-fw-ipc-map=Local\\FWDATA_Map_" + kSuffix, event + kSuffix}, false},
      {"mapping prefix wrong", {"--fw-ipc-map=Global\\FWDATA_Map_" + kSuffix, event + kSuffix}, false},
      {"mapping prefix case", {"--fw-ipc-map=local\\FWDATA_Map_" + kSuffix, event + kSuffix}, false},
      {"event prefix wrong", {map + kSuffix, "--fw-ipc-event=Local\\FWDATA_Evt_" + kSuffix}, false},
      {"event name uses mapping prefix", {map + kSuffix, "--fw-ipc-event=Local\\FWDATA_Map_" + kSuffix}, false},
      {"suffix of 37", {map + s37, event + s37}, false},
      {"suffix of 39", {map + s39, event + s39}, false},
      {"no braces", {map + noBraces, event + noBraces}, false},
      {"closing brace missing", {map + kSuffix.substr(0, 37) + "0", event + kSuffix.substr(0, 37) + "0"}, false},
      {"suffixes differ", {map + kSuffix, event + "{1F8FAD5B-D9CB-469F-A165-70867728950E}"}, false},
      {"suffixes differ only in case", {map + kSuffix, event + lower}, false},
      {"empty suffixes", {map, event}, false},
      {"bare switches", {"--fw-ipc-map=", "--fw-ipc-event="}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string mappingName = "stale", eventName = "stale";
    EXPECT_EQ(ValidateIpcSwitches(c.Params, mappingName, eventName), c.Valid);
    if (c.Valid) {
      EXPECT_EQ(mappingName, "Local\\FWDATA_Map_" + kSuffix);
      EXPECT_EQ(eventName, "Local\\FWDATA_Event_" + kSuffix);
    } else {
      EXPECT_EQ(mappingName, "");
      EXPECT_EQ(eventName, "");
    }
  }
}

std::string Block(uint32_t n, const std::string& text) {
  std::string b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return b + text;
}

TEST(DecodeIpcBlock, RejectsBlocksThatLieAboutTheirSize) {
  struct TCase {
    const char* Name;
    std::string Data;
    bool Ok;
    std::string Payload;
  } cases[] = {
      {"empty region", "", false, ""},
      {"one byte", std::string(1, '\0'), false, ""},
      {"three bytes", std::string(3, '\0'), false, ""},
      {"count zero", Block(0, ""), true, ""},
      {"count zero with slack", Block(0, "junk"), true, ""},
      {"exact", Block(3, "abc"), true, "abc"},
      {"rest of region ignored", Block(2, "abc"), true, "ab"},
      {"count one beyond", Block(4, "abc"), false, ""},
      {"count far beyond", Block(0x7FFFFFFF, "abc"), false, ""},
      {"negative as signed", Block(0x80000000u, "abc"), false, ""},
      {"minus one", Block(0xFFFFFFFFu, "abc"), false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string payload = "untouched";
    bool ok = DecodeIpcBlock(reinterpret_cast<const uint8_t*>(c.Data.data()), c.Data.size(), payload);
    EXPECT_EQ(ok, c.Ok);
    EXPECT_EQ(payload, c.Ok ? c.Payload : "untouched");
  }
}

// A mapping and event of the kind the launcher leaves, removed again at the end.
class TIpcObjects {
public:
  explicit TIpcObjects(const std::string& block, bool withEvent = true) {
    std::optional<std::string> suffix = MakeRegistryGuid();
    EXPECT_TRUE(suffix);
    Mapping = IpcMappingName(*suffix);
    Event = IpcEventName(*suffix);
    if (!block.empty()) {
      EXPECT_TRUE(platform::CreateSharedMemory(Mapping, block.size(), m_Memory));
      if (m_Memory) std::memcpy(m_Memory->MutableData(), block.data(), block.size());
    }
    if (withEvent) {
      EXPECT_TRUE(platform::CreateNamedEvent(Event, EventHandle));
    }
  }
  ~TIpcObjects() {
    m_Memory.reset();
    EventHandle.reset();
    (void)platform::RemoveSharedMemory(Mapping);
    (void)platform::RemoveNamedEvent(Event);
  }
  [[nodiscard]] size_t RegionSize() const { return m_Memory ? m_Memory->Size() : 0; }
  [[nodiscard]] bool Signalled() { return EventHandle && EventHandle->Wait(0); }

  std::string Mapping;
  std::string Event;
  std::unique_ptr<platform::INamedEvent> EventHandle;

private:
  std::unique_ptr<platform::ISharedMemory> m_Memory;
};

class TReadShellParams : public ::testing::Test {
protected:
  void SetUp() override { DebugLogInitializeForTest(m_Dir.Child("log.txt")); }
  void TearDown() override { DebugLogFinalize(); }
  std::string Log() { return test::ReadFile(m_Dir.Child("log.txt")); }
  bool Logged(const std::string& line) { return Log().find(line) != std::string::npos; }

  test::TTempDir m_Dir;
};

TEST_F(TReadShellParams, ReadsThePayloadAndSignalsTheEvent) {
  const std::string payload = "10|20|0|/home/u/a \xff\xfe.jpg|/home/u/b|";
  TIpcObjects objects(EncodeIpcBlock(payload));
  TPageFileStream probe(objects.Mapping);
  EXPECT_EQ(probe.Flags(), TPageFileStream::FlagMappingOpened | TPageFileStream::FlagViewReadable);
  EXPECT_EQ(probe.Size(), objects.RegionSize());
  EXPECT_EQ(probe.Size() % 4096, 0u);
  probe.Free();
  EXPECT_EQ(probe.Flags() & TPageFileStream::FlagViewReadable, 0);

  EXPECT_EQ(ReadShellParamsFromIPC(objects.Mapping, objects.Event), payload);
  EXPECT_TRUE(objects.Signalled());
  EXPECT_TRUE(Logged("ReadShellParamsFromIPC: Reading shell parameters from IPC"));
  EXPECT_TRUE(Logged("ReadShellParamsFromIPC: IPC payload read, byte size=" + std::to_string(objects.RegionSize()) +
                     ", text length=" + std::to_string(payload.size())));
  EXPECT_TRUE(Logged("UnlockShellExtension: Shell extension unlock event signaled"));
}

TEST_F(TReadShellParams, CountZeroIsASuccessfulEmptyRead) {
  TIpcObjects objects(EncodeIpcBlock(""));
  EXPECT_EQ(ReadShellParamsFromIPC(objects.Mapping, objects.Event), "");
  EXPECT_TRUE(objects.Signalled());
  EXPECT_TRUE(Logged(", text length=0"));
  EXPECT_FALSE(Logged("Rejected malformed IPC payload"));
}

TEST_F(TReadShellParams, RejectsABlockLargerThanItsRegionAndStillSignals) {
  for (uint32_t n : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(n);
    TIpcObjects objects(Block(n, "1|2|0|/x"));
    EXPECT_EQ(ReadShellParamsFromIPC(objects.Mapping, objects.Event), "");
    EXPECT_TRUE(objects.Signalled());
  }
  // A count one beyond the region's end.
  TIpcObjects sized(Block(0, ""));
  TIpcObjects objects(Block(static_cast<uint32_t>(sized.RegionSize() - 3), "abc"));
  EXPECT_EQ(ReadShellParamsFromIPC(objects.Mapping, objects.Event), "");
  EXPECT_TRUE(Logged("ReadShellParamsFromIPC: WARNING Rejected malformed IPC payload"));
  EXPECT_FALSE(Logged("IPC payload read"));
}

TEST_F(TReadShellParams, AMissingMappingLeavesTheEventAlone) {
  TIpcObjects objects("");
  EXPECT_EQ(ReadShellParamsFromIPC(objects.Mapping, objects.Event), "");
  EXPECT_FALSE(objects.Signalled());
  EXPECT_TRUE(Logged("ReadShellParamsFromIPC: No valid IPC payload found"));
  EXPECT_FALSE(Logged("UnlockShellExtension"));
}

TEST_F(TReadShellParams, AMissingEventIsLoggedAndThePayloadKept) {
  TIpcObjects objects(EncodeIpcBlock("1|2|0|/x"), /*withEvent=*/false);
  EXPECT_EQ(ReadShellParamsFromIPC(objects.Mapping, objects.Event), "1|2|0|/x");
  EXPECT_TRUE(Logged("UnlockShellExtension: WARNING Shell extension unlock event was not available"));
}

// Plants an object under the per-user POSIX name the platform layer derives from "Local\NAME",
// the way another local user could, with the given owner and mode.
bool PlantForeignObject(const std::string& localName, const std::string& contents, uid_t owner, mode_t mode) {
  const std::string posixName = "/fennrow-" + std::to_string(geteuid()) + "-" + localName.substr(6);
  int fd = shm_open(posixName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  bool ok = write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size()) &&
            fchmod(fd, mode) == 0 && fchown(fd, owner, static_cast<gid_t>(-1)) == 0;
  close(fd);
  return ok;
}

TEST_F(TReadShellParams, AMappingThatOpensButCannotBeMappedStillReleasesTheLauncher) {
  TIpcObjects objects("");
  ASSERT_TRUE(PlantForeignObject(objects.Mapping, "", geteuid(), 0600));  // ours, but empty
  EXPECT_EQ(ReadShellParamsFromIPC(objects.Mapping, objects.Event), "");
  EXPECT_TRUE(objects.Signalled());
  EXPECT_TRUE(Logged("ReadShellParamsFromIPC: WARNING IPC mapping opened but could not be read"));
  EXPECT_TRUE(Logged("UnlockShellExtension: Shell extension unlock event signaled"));
}

TEST_F(TReadShellParams, TreatsObjectsThatAreNotOwnerOnlyOrNotOursAsMissing) {
  struct TCase {
    const char* Name;
    mode_t Mode;
    bool OtherOwner;
  } cases[] = {{"readable by others", 0644, false}, {"owned by another user", 0600, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.OtherOwner && geteuid() != 0) continue;  // only root can hand an object to someone else
    const uid_t owner = c.OtherOwner ? 65534 : geteuid();

    TIpcObjects foreignMap("");
    ASSERT_TRUE(PlantForeignObject(foreignMap.Mapping, EncodeIpcBlock("1|2|0|/evil"), owner, c.Mode));
    EXPECT_EQ(ReadShellParamsFromIPC(foreignMap.Mapping, foreignMap.Event), "");
    EXPECT_FALSE(foreignMap.Signalled());

    TIpcObjects foreignEvent(EncodeIpcBlock("1|2|0|/x"), /*withEvent=*/false);
    ASSERT_TRUE(PlantForeignObject(foreignEvent.Event, std::string(64, '\0'), owner, c.Mode));
    EXPECT_EQ(ReadShellParamsFromIPC(foreignEvent.Mapping, foreignEvent.Event), "1|2|0|/x");
  }
  EXPECT_TRUE(Logged("ReadShellParamsFromIPC: No valid IPC payload found"));
  EXPECT_FALSE(Logged("/evil"));
  EXPECT_TRUE(Logged("UnlockShellExtension: WARNING Shell extension unlock event was not available"));
  EXPECT_FALSE(Logged("Shell extension unlock event signaled"));
}

}  // namespace
}  // namespace fennrow

// fennrow-handoff-probe: a stand-in for the GUI program in the hand-off tests. It runs the
// start-up's hand-off part and writes what it received to $FENNROW_PROBE_OUT:
//   map=<mapping switch>\nevent=<event switch>\npayload=<payload bytes>
// FENNROW_PROBE_MODE: "read" (default); "hang" (never reads or signals, sleeps
// FENNROW_PROBE_HANG_MS, default 5000); "exit" (ends at once with code 3 without signalling).
// FENNROW_PROBE_LOG: a debug-log file for the run.

#include <chrono>
#include <thread>

#include "app/UStartup.h"
#include "core/UDebugLog.h"
#include "core/UPlatform.h"

namespace {

void WriteOut(const std::vector<std::string>& params, const std::string& payload) {
  const std::string path = fennrow::platform::GetEnv("FENNROW_PROBE_OUT");
  if (path.empty()) return;
  // Atomic, so that a test never sees half a report.
  (void)fennrow::platform::WriteFileAtomic(path, "map=" + (params.size() > 0 ? params[0] : std::string()) + "\n" +
                                                     "event=" + (params.size() > 1 ? params[1] : std::string()) +
                                                     "\npayload=" + payload);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace fennrow;
  const std::vector<std::string> params = CommandLineParams(argc, argv);
  const std::string mode = platform::GetEnv("FENNROW_PROBE_MODE");
  if (mode == "exit") return 3;
  if (mode == "hang") {
    WriteOut(params, {});
    const std::string ms = platform::GetEnv("FENNROW_PROBE_HANG_MS");
    std::this_thread::sleep_for(std::chrono::milliseconds(ms.empty() ? 5000 : std::stoi(ms)));
    return 0;
  }

  const std::string log = platform::GetEnv("FENNROW_PROBE_LOG");
  if (!log.empty()) DebugLogInitializeForTest(log);
  const std::string payload = ReceiveShellPayload(params);
  if (!log.empty()) DebugLogFinalize();
  WriteOut(params, payload);
  return 0;
}

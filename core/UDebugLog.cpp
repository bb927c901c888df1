#include "core/UDebugLog.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <typeinfo>

#if defined(__GNUG__)
#include <cxxabi.h>

#include <cstdlib>
#endif

#include "core/UDateTime.h"
#include "core/UExceptions.h"
#include "core/UPlatform.h"
#include "core/URegistry.h"

namespace fennrow {

namespace {

constexpr char kKey[] = "Software\\Fennrow";
constexpr char kSwitch[] = "DebugEnabled";
constexpr char kBanner[] =
    "\r\n---------------------------\r\nnew instance started\r\n---------------------------\r\n\r\n";

// The process-wide state. The flag is read without the lock so that a disabled log costs nothing;
// every change of the state happens under the lock.
std::mutex g_Mutex;
std::atomic<bool> g_Enabled{false};
std::string g_Path;
std::unique_ptr<platform::IAppendFile> g_File;

void CloseLocked() {
  g_Enabled.store(false);
  g_Path.clear();
  g_File.reset();
}

void WriteLocked(const std::string& text, bool flush) {
  if (!g_Enabled.load() || !g_File) return;
  if (!g_File->Write(text)) {
    // A log that cannot be written stays off for the rest of the process, silently.
    g_Enabled.store(false);
    g_File.reset();
    return;
  }
  if (flush) (void)g_File->Flush();
}

void WriteLine(const std::string& level, const std::string& message, const std::string& context) {
  if (!g_Enabled.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> guard(g_Mutex);
  if (!g_Enabled.load()) return;
  std::string line = FormatLogDateTime(Now());
  if (!context.empty()) line += " " + context + ":";
  if (!level.empty()) line += " " + level;
  line += " " + message + "\r\n";
  WriteLocked(line, !level.empty());
}

// Opens the file and announces the new instance; false leaves the log off.
void OpenLog(const std::string& path) {
  {
    std::lock_guard<std::mutex> guard(g_Mutex);
    CloseLocked();
    if (path.empty()) return;
    const size_t slash = path.rfind(platform::PathDelimiter);
    if (slash != std::string::npos && slash > 0 && !platform::CreateDirectories(path.substr(0, slash), true)) return;
    std::unique_ptr<platform::IAppendFile> file;
    if (!platform::OpenAppendFile(path, file) || !file) return;
    g_File = std::move(file);
    g_Path = path;
    g_Enabled.store(true);
    WriteLocked(kBanner, true);
  }
  LogInfo("Debug logging initialized", "DebugLogInitialize");
  LogInfo("Process ID: " + std::to_string(platform::ProcessId()), "DebugLogInitialize");
  LogInfo("Log file: " + path, "DebugLogInitialize");
}

// The switch, read without writing: a start must not create the settings file (a save writes the
// switch as 0 where it is missing). The registry is read outside the log's lock: its own warnings
// go to this log.
bool SwitchIsOn() {
  uint32_t value = 0;
  return TRegistryStore::User().ReadDWord(kKey, kSwitch, value) == regerr::Success && value != 0;
}

std::string LogFilePath() {
  std::string temp = platform::TempFolder();
  if (temp.empty()) return {};
  if (temp.back() != platform::PathDelimiter) temp += platform::PathDelimiter;
  return temp + "Fennrow" + platform::PathDelimiter + "fwmain-debug.txt";
}

// "std::ios_base::failure[abi:cxx11]" -> "std::ios_base::failure".
std::string WithoutAbiTags(std::string name) {
  for (size_t pos; (pos = name.find("[abi:")) != std::string::npos;) {
    const size_t end = name.find(']', pos);
    name.erase(pos, end == std::string::npos ? std::string::npos : end - pos + 1);
  }
  return name;
}

}  // namespace

void DebugLogInitialize() {
  {
    std::lock_guard<std::mutex> guard(g_Mutex);
    CloseLocked();
  }
  if (!SwitchIsOn()) return;
  OpenLog(LogFilePath());
}

void DebugLogInitializeForTest(const std::string& path) { OpenLog(path); }

void DebugLogFinalize() {
  LogInfo("Debug logging finalized", "DebugLogFinalize");
  std::lock_guard<std::mutex> guard(g_Mutex);
  CloseLocked();
}

bool DebugLogEnabled() { return g_Enabled.load(); }

std::string DebugLogPath() {
  std::lock_guard<std::mutex> guard(g_Mutex);
  return g_Path;
}

void LogInfo(const std::string& message, const std::string& context) { WriteLine({}, message, context); }

void LogWarning(const std::string& message, const std::string& context) { WriteLine("WARNING", message, context); }

void LogError(const std::string& message, const std::exception* error, const std::string& context) {
  if (!g_Enabled.load(std::memory_order_relaxed)) return;
  if (!error) {
    WriteLine("ERROR", message + ": unknown exception", context);
    return;
  }
  WriteLine("ERROR", message + ": " + ExceptionClassName(*error) + " - " + error->what(), context);
}

std::string ExceptionClassName(const std::exception& error) {
  if (const auto* own = dynamic_cast<const EFennrow*>(&error)) return own->ClassName();
  const char* raw = typeid(error).name();
#if defined(__GNUG__)
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
  if (status == 0 && demangled) return WithoutAbiTags(demangled.get());
#endif
  return raw;
}

}  // namespace fennrow

#include "app/UShellHandoff.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "app/UIPC.h"
#include "core/UPlatform.h"
#include "i18n/UMessages.h"

namespace fennrow {

std::string EncodeIpcBlock(const std::string& payload) {
  const auto n = static_cast<uint32_t>(payload.size());
  std::string block;
  block.reserve(4 + payload.size());
  for (int shift = 0; shift < 32; shift += 8) block.push_back(static_cast<char>((n >> shift) & 0xFF));
  block += payload;
  return block;
}

std::string FormatRegistryGuid(const uint8_t (&bytes)[16]) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string guid = "{";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) guid += '-';
    guid += kHex[bytes[i] >> 4];
    guid += kHex[bytes[i] & 0x0F];
  }
  guid += '}';
  return guid;
}

std::optional<std::string> MakeRegistryGuid() {
  uint8_t bytes[16];
  if (!platform::RandomBytes(bytes, sizeof bytes)) return std::nullopt;
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4: random
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return FormatRegistryGuid(bytes);
}

std::string IpcMappingName(const std::string& suffix) { return std::string(IpcMapPrefix) + suffix; }
std::string IpcEventName(const std::string& suffix) { return std::string(IpcEventPrefix) + suffix; }

namespace {

constexpr uint32_t kPollSliceMs = 50;

bool ParseInt(const std::string& text, long long low, long long high, long long& value) {
  if (text.empty()) return false;
  size_t i = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    if (v > 10'000'000'000LL) return false;
  }
  value = negative ? -v : v;
  return value >= low && value <= high;
}

// "--name VALUE" or "--name=VALUE"; advances i past the value.
bool TakeValue(const std::vector<std::string>& args, size_t& i, const std::string& name, std::string& value,
               bool& matched, std::string& error) {
  const std::string& arg = args[i];
  matched = false;
  if (arg == name) {
    matched = true;
    if (i + 1 >= args.size()) {
      error = name + " needs a value";
      return false;
    }
    value = args[++i];
    return true;
  }
  if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 && arg[name.size()] == '=') {
    matched = true;
    value = arg.substr(name.size() + 1);
    return true;
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind(platform::PathDelimiter);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Both hand-off objects go away on every path out of the launcher.
class TObjectsGuard {
public:
  TObjectsGuard(std::string mapping, std::string event) : m_Mapping(std::move(mapping)), m_Event(std::move(event)) {}
  ~TObjectsGuard() {
    if (m_HasMapping) (void)platform::RemoveSharedMemory(m_Mapping);
    if (m_HasEvent) (void)platform::RemoveNamedEvent(m_Event);
  }
  TObjectsGuard(const TObjectsGuard&) = delete;
  TObjectsGuard& operator=(const TObjectsGuard&) = delete;
  void MappingCreated() { m_HasMapping = true; }
  void EventCreated() { m_HasEvent = true; }

private:
  std::string m_Mapping;
  std::string m_Event;
  bool m_HasMapping = false;
  bool m_HasEvent = false;
};

// The options of the menu commands; `command` names the one given, for the messages.
bool TakeMenuOption(const std::vector<std::string>& args, size_t& i, TShellOptions& options, std::string& command,
                    bool& matched, std::string& error) {
  const std::string& arg = args[i];
  matched = true;
  if (arg == "--at-login") {
    options.AtLogin = true;
    return true;
  }
  TShellCommand given = TShellCommand::HandOff;
  std::string folder;
  if (arg == "--install-menus") {
    given = TShellCommand::InstallMenus;
  } else if (arg == "--uninstall-menus") {
    given = TShellCommand::UninstallMenus;
  } else {
    if (!TakeValue(args, i, "--export-menus", folder, matched, error)) return false;
    if (!matched) return true;
    if (folder.empty()) {
      error = "--export-menus needs a folder";
      return false;
    }
    given = TShellCommand::ExportMenus;
  }
  if (!command.empty()) {
    error = "only one of --install-menus, --uninstall-menus and --export-menus can be given";
    return false;
  }
  command = given == TShellCommand::ExportMenus ? "--export-menus" : arg;
  options.Command = given;
  options.ExportFolder = folder;
  return true;
}

// A menu command takes no paths and no hand-off options; --at-login belongs to --install-menus.
bool CheckCommand(const TShellOptions& options, const std::string& command, bool handOffOptions, std::string& error) {
  if (options.AtLogin && options.Command != TShellCommand::InstallMenus) {
    error = "--at-login goes with --install-menus";
    return false;
  }
  if (command.empty()) {
    if (!options.Paths.empty()) return true;
    error = "no path given";
    return false;
  }
  if (!options.Paths.empty() || handOffOptions) {
    error = command + " takes no paths and no other options";
    return false;
  }
  return true;
}

}  // namespace

std::string ShellUsage() {
  return "usage: fennrow-shell [--verb 0|1|2] [--position X,Y] [--program PATH] PATH...\n"
         "       fennrow-shell --install-menus [--at-login] | --uninstall-menus | --export-menus DIR\n"
         "  Hands the paths to Fennrow and returns once it has read them.\n"
         "  --verb 0      open the window (default)\n"
         "  --verb 1      ready to run with the values of the first path, which is not itself changed\n"
         "  --verb 2      ready to run with the saved settings\n"
         "  --position    where the window should appear (screen coordinates)\n"
         "  --program     the program to start (default: fennrow beside fennrow-shell)\n"
         "  --install-menus    put the file-manager menu entries the stored settings ask for into\n"
         "                     this user's folders (--at-login: unless the user removed them)\n"
         "  --uninstall-menus  remove them again\n"
         "  --export-menus DIR write the system-wide menu files into DIR (for packaging)\n";
}

bool ParseShellArgs(const std::vector<std::string>& args, TShellOptions& options, std::string& error) {
  options = TShellOptions{};
  error.clear();
  bool optionsEnded = false;
  bool handOffOptions = false;
  std::string command;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      if (arg.empty()) {
        error = "an empty path cannot be handed over";
        return false;
      }
      options.Paths.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      options.ShowHelp = true;
      return true;
    }
    std::string value;
    bool matched = false;
    long long n = 0;
    if (!TakeMenuOption(args, i, options, command, matched, error)) return false;
    if (matched) continue;
    handOffOptions = true;
    if (!TakeValue(args, i, "--verb", value, matched, error)) return false;
    if (matched) {
      if (!ParseInt(value, 0, 2, n)) {
        error = "--verb must be 0, 1 or 2, not: " + value;
        return false;
      }
      options.Verb = static_cast<int>(n);
      continue;
    }
    if (!TakeValue(args, i, "--position", value, matched, error)) return false;
    if (matched) {
      size_t comma = value.find(',');
      long long x = 0, y = 0;
      if (comma == std::string::npos || !ParseInt(value.substr(0, comma), INT32_MIN, INT32_MAX, x) ||
          !ParseInt(value.substr(comma + 1), INT32_MIN, INT32_MAX, y)) {
        error = "--position must be X,Y (two whole numbers), not: " + value;
        return false;
      }
      options.X = static_cast<int>(x);
      options.Y = static_cast<int>(y);
      continue;
    }
    if (!TakeValue(args, i, "--program", value, matched, error)) return false;
    if (matched) {
      if (value.empty()) {
        error = "--program needs a path";
        return false;
      }
      options.Program = value;
      continue;
    }
    if (!TakeValue(args, i, "--timeout-ms", value, matched, error)) return false;
    if (matched) {
      if (!ParseInt(value, 1, UINT32_MAX, n)) {
        error = "--timeout-ms must be a positive whole number, not: " + value;
        return false;
      }
      options.TimeoutMs = static_cast<uint32_t>(n);
      continue;
    }
    error = "unknown option: " + arg;
    return false;
  }
  return CheckCommand(options, command, handOffOptions, error);
}

std::vector<std::string> AbsoluteShellPaths(const std::vector<std::string>& paths, const std::string& folder) {
  std::vector<std::string> absolute;
  absolute.reserve(paths.size());
  for (std::string path : paths) {
    if (path.front() != platform::PathDelimiter && !folder.empty()) {
      while (path.rfind("./", 0) == 0) path.erase(0, 2);
      path = path == "." ? folder : folder + (folder.back() == platform::PathDelimiter ? "" : "/") + path;
    }
    absolute.push_back(path);
  }
  return absolute;
}

int RunShellHandoff(const TShellOptions& options, std::string& error) {
  error.clear();
  if (options.Verb == 1 && options.Paths.size() < 2) {
    error = Messages().Text(TMessageId::MSG_GLMenuCurrent) +
            " needs at least two selected items: the first lends its values to the others.";
    return ShellExitFailed;
  }
  const std::vector<std::string> paths = AbsoluteShellPaths(options.Paths, platform::CurrentFolder());
  std::string program = options.Program.empty() ? FolderOf(platform::ExecutablePath()) + "fennrow" : options.Program;

  std::optional<std::string> suffix = MakeRegistryGuid();
  if (!suffix) {
    error = "the system's random source failed";
    return ShellExitFailed;
  }
  const std::string mappingName = IpcMappingName(*suffix);
  const std::string eventName = IpcEventName(*suffix);
  TObjectsGuard guard(mappingName, eventName);

  const std::string block = EncodeIpcBlock(BuildShellPayload(options.X, options.Y, options.Verb, paths));
  std::unique_ptr<platform::ISharedMemory> memory;
  TOsResult created = platform::CreateSharedMemory(mappingName, block.size(), memory);
  if (!created || !memory || memory->MutableData() == nullptr || memory->Size() < block.size()) {
    error = "cannot create the shared memory " + mappingName + ": " + created.Describe();
    if (created) guard.MappingCreated();
    return ShellExitFailed;
  }
  guard.MappingCreated();
  std::copy(block.begin(), block.end(), memory->MutableData());

  std::unique_ptr<platform::INamedEvent> event;
  created = platform::CreateNamedEvent(eventName, event);
  if (!created || !event) {
    error = "cannot create the event " + eventName + ": " + created.Describe();
    return ShellExitFailed;
  }
  guard.EventCreated();

  std::unique_ptr<platform::IProcess> process;
  TOsResult started = platform::StartProcess(
      program, {std::string(IpcMapSwitch) + mappingName, std::string(IpcEventSwitch) + eventName}, process);
  if (!started || !process) {
    error = "cannot start " + program + ": " + started.Describe();
    return ShellExitFailed;
  }

  const uint64_t begin = platform::TickCountMs();
  for (;;) {
    const uint64_t elapsed = platform::TickCountMs() - begin;
    if (elapsed >= options.TimeoutMs) {
      error = "timed out after " + std::to_string(options.TimeoutMs) + " ms waiting for " + program +
              " to read the selection";
      return ShellExitFailed;
    }
    const uint64_t left = options.TimeoutMs - elapsed;
    if (event->Wait(static_cast<uint32_t>(left < kPollSliceMs ? left : kPollSliceMs))) return ShellExitOk;
    int exitCode = 0;
    if (process->HasExited(exitCode)) {
      // It may have signalled just before it ended.
      if (event->Wait(0)) return ShellExitOk;
      error = program + " ended (exit code " + std::to_string(exitCode) + ") without reading the selection";
      return ShellExitFailed;
    }
  }
}

}  // namespace fennrow

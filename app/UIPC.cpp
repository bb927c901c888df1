#include "app/UIPC.h"

#include <cstring>

#include "core/UDebugLog.h"

namespace fennrow {

namespace {

constexpr const char* kReadContext = "ReadShellParamsFromIPC";
constexpr const char* kUnlockContext = "UnlockShellExtension";

bool StartsWith(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

bool ValidSuffix(const std::string& suffix) {
  return suffix.size() == IpcSuffixLength && suffix.front() == '{' && suffix.back() == '}';
}

}  // namespace

bool DecodeIpcBlock(const uint8_t* data, size_t size, std::string& payload) {
  if (data == nullptr || size < 4) return false;
  const uint32_t count = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                         static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
  // The count is a signed 32-bit value in the block format: the top bit set means negative.
  if (count > 0x7FFFFFFFu || count > size - 4) return false;
  payload.assign(reinterpret_cast<const char*>(data) + 4, count);
  return true;
}

bool ValidateIpcSwitches(const std::vector<std::string>& params, std::string& mappingName, std::string& eventName) {
  mappingName.clear();
  eventName.clear();
  if (params.size() != 2) return false;
  if (!StartsWith(params[0], IpcMapSwitch) || !StartsWith(params[1], IpcEventSwitch)) return false;
  std::string mapping = params[0].substr(IpcMapSwitch.size());
  std::string event = params[1].substr(IpcEventSwitch.size());
  if (!StartsWith(mapping, IpcMapPrefix) || !StartsWith(event, IpcEventPrefix)) return false;
  std::string mappingSuffix = mapping.substr(IpcMapPrefix.size());
  std::string eventSuffix = event.substr(IpcEventPrefix.size());
  if (mappingSuffix != eventSuffix || !ValidSuffix(mappingSuffix)) return false;
  mappingName = std::move(mapping);
  eventName = std::move(event);
  return true;
}

TPageFileStream::TPageFileStream(const std::string& mappingName) {
  m_OpenResult = platform::OpenSharedMemoryReadOnly(mappingName, m_Memory);
  if (!m_OpenResult || !m_Memory) {
    m_Memory.reset();
    return;
  }
  m_Flags |= FlagMappingOpened;
  if (m_Memory->Data() != nullptr) {
    m_Data = m_Memory->Data();
    m_Size = m_Memory->Size();
    m_Flags |= FlagViewReadable;
  }
}

TPageFileStream::~TPageFileStream() { Free(); }

size_t TPageFileStream::Read(void* buffer, size_t count) {
  if (!(m_Flags & FlagViewReadable) || m_Position >= m_Size) return 0;
  const size_t n = count < m_Size - m_Position ? count : m_Size - m_Position;
  std::memcpy(buffer, m_Data + m_Position, n);
  m_Position += n;
  return n;
}

void TPageFileStream::Free() {
  m_Flags &= static_cast<uint8_t>(~FlagViewReadable);
  m_Data = nullptr;
  m_Size = 0;
  m_Position = 0;
  m_Memory.reset();
}

std::string ReadShellParamsFromIPC(const std::string& mappingName, const std::string& eventName) {
  LogInfo("Reading shell parameters from IPC", kReadContext);
  std::string payload;
  TPageFileStream stream(mappingName);
  const uint8_t flags = stream.Flags();

  if ((flags & TPageFileStream::FlagViewReadable) && stream.Size() > 0) {
    if (DecodeIpcBlock(stream.Data(), stream.Size(), payload)) {
      LogInfo("IPC payload read, byte size=" + std::to_string(stream.Size()) +
                  ", text length=" + std::to_string(payload.size()),
              kReadContext);
    } else {
      payload.clear();
      LogWarning("Rejected malformed IPC payload", kReadContext);
    }
  } else if (flags & TPageFileStream::FlagMappingOpened) {
    LogWarning("IPC mapping opened but could not be read", kReadContext);
  } else {
    LogInfo("No valid IPC payload found", kReadContext);
  }

  if (flags & TPageFileStream::FlagMappingOpened) UnlockShellExtension(eventName);
  stream.Free();
  return payload;
}

void UnlockShellExtension(const std::string& eventName) {
  std::unique_ptr<platform::INamedEvent> event;
  if (!platform::OpenNamedEvent(eventName, event) || !event) {
    LogWarning("Shell extension unlock event was not available", kUnlockContext);
    return;
  }
  if (!event->Set()) {
    // Saying "signaled" here would hide why the launcher then times out.
    LogWarning("Shell extension unlock event could not be signaled", kUnlockContext);
    return;
  }
  LogInfo("Shell extension unlock event signaled", kUnlockContext);
}

}  // namespace fennrow

#pragma once
// The program's side of the shell hand-off: the two command-line switches, the payload block in
// the named shared memory, and the named event that releases the waiting launcher.
//
// Block layout: a 32-bit little-endian byte count N, then N bytes of UTF-8 text; the rest of the
// mapped region is ignored.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/UPlatform.h"

namespace fennrow {

inline constexpr std::string_view IpcMapSwitch = "--fw-ipc-map=";
inline constexpr std::string_view IpcEventSwitch = "--fw-ipc-event=";
inline constexpr std::string_view IpcMapPrefix = "Local\\FWDATA_Map_";
inline constexpr std::string_view IpcEventPrefix = "Local\\FWDATA_Event_";
inline constexpr size_t IpcSuffixLength = 38;  // a GUID in registry form, braces included

// Checks the command-line parameters (without the program name): exactly the two switches, in
// order, naming a mapping and an event with the same braced 38-character suffix. On success the
// names are returned; otherwise both are cleared.
[[nodiscard]] bool ValidateIpcSwitches(const std::vector<std::string>& params, std::string& mappingName,
                                       std::string& eventName);

// A read-only stream over a mapped view of a named shared-memory block.
class TPageFileStream {
public:
  static constexpr uint8_t FlagViewReadable = 1;
  static constexpr uint8_t FlagMappingOpened = 2;

  explicit TPageFileStream(const std::string& mappingName);
  ~TPageFileStream();
  TPageFileStream(const TPageFileStream&) = delete;
  TPageFileStream& operator=(const TPageFileStream&) = delete;

  [[nodiscard]] uint8_t Flags() const { return m_Flags; }
  // The mapped region's size (whole pages), not the payload's.
  [[nodiscard]] size_t Size() const { return m_Flags & FlagViewReadable ? m_Size : 0; }
  [[nodiscard]] size_t Position() const { return m_Position; }
  [[nodiscard]] const uint8_t* Data() const { return m_Flags & FlagViewReadable ? m_Data : nullptr; }
  // Copies up to `count` bytes from the position on; returns how many were copied.
  size_t Read(void* buffer, size_t count);
  // Why opening failed (for tests and diagnostics).
  [[nodiscard]] const TOsResult& OpenResult() const { return m_OpenResult; }
  // Unmaps the view and closes the mapping.
  void Free();

private:
  std::unique_ptr<platform::ISharedMemory> m_Memory;
  const uint8_t* m_Data = nullptr;
  size_t m_Size = 0;
  size_t m_Position = 0;
  uint8_t m_Flags = 0;
  TOsResult m_OpenResult;
};

// Decodes the block at the start of `data`: false (payload untouched) when fewer than 4 bytes are
// there, or N is negative as a signed 32-bit value, or N exceeds the bytes that follow.
[[nodiscard]] bool DecodeIpcBlock(const uint8_t* data, size_t size, std::string& payload);

// Reads the payload text from the block (empty when there is none or it is malformed) and, when
// the mapping could be opened, signals the event.
[[nodiscard]] std::string ReadShellParamsFromIPC(const std::string& mappingName, const std::string& eventName);

// Signals the launcher's event so that it stops waiting.
void UnlockShellExtension(const std::string& eventName);

}  // namespace fennrow

#pragma once
// Bounds-checked access to untrusted bytes. Every check is written `size > limit - offset`, so no
// sum can wrap; a read that does not fit fails instead of touching memory past the end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fennrow {

class TByteView {
 public:
  TByteView() = default;
  TByteView(const void* data, size_t size) : m_Data(static_cast<const uint8_t*>(data)), m_Size(size) {}
  explicit TByteView(std::string_view s) : TByteView(s.data(), s.size()) {}

  [[nodiscard]] size_t Size() const { return m_Size; }
  [[nodiscard]] const uint8_t* Data() const { return m_Data; }
  [[nodiscard]] bool Fits(uint64_t offset, uint64_t size) const {
    return offset <= m_Size && size <= m_Size - offset;
  }

  [[nodiscard]] bool ReadU8(uint64_t offset, uint8_t& value) const;
  [[nodiscard]] bool ReadU16(uint64_t offset, bool bigEndian, uint16_t& value) const;
  [[nodiscard]] bool ReadU32(uint64_t offset, bool bigEndian, uint32_t& value) const;
  // The bytes [offset, offset + size) as a view; false when they do not all exist.
  [[nodiscard]] bool Sub(uint64_t offset, uint64_t size, TByteView& part) const;
  [[nodiscard]] bool StartsWith(uint64_t offset, std::string_view prefix) const;
  [[nodiscard]] std::string_view Str() const { return {reinterpret_cast<const char*>(m_Data), m_Size}; }

 private:
  const uint8_t* m_Data = nullptr;
  size_t m_Size = 0;
};

[[nodiscard]] uint16_t GetU16(const uint8_t* p, bool bigEndian);
[[nodiscard]] uint32_t GetU32(const uint8_t* p, bool bigEndian);
void PutU16(std::string& out, uint16_t value, bool bigEndian);
void PutU32(std::string& out, uint32_t value, bool bigEndian);
// Overwrite bytes already in `out`; the caller guarantees the position exists.
void PatchU16(std::string& out, size_t position, uint16_t value, bool bigEndian);
void PatchU32(std::string& out, size_t position, uint32_t value, bool bigEndian);

}  // namespace fennrow

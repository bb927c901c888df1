#pragma once
// Bounds-checked access to untrusted bytes. Every read and every patch is checked against the
// buffer it touches, in the form `size < n || offset > size - n`, so no sum can wrap; one that does
// not fit fails instead of touching memory past the end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fennrow {

// Whether n bytes at offset lie inside a buffer of size bytes.
[[nodiscard]] constexpr bool FitsIn(uint64_t size, uint64_t offset, uint64_t n) {
  return !(size < n || offset > size - n);
}

class TByteView {
 public:
  TByteView() = default;
  TByteView(const void* data, size_t size) : m_Data(static_cast<const uint8_t*>(data)), m_Size(size) {}
  explicit TByteView(std::string_view s) : TByteView(s.data(), s.size()) {}

  [[nodiscard]] size_t Size() const { return m_Size; }
  [[nodiscard]] bool Fits(uint64_t offset, uint64_t size) const { return FitsIn(m_Size, offset, size); }

  [[nodiscard]] bool ReadU8(uint64_t offset, uint8_t& value) const {
    if (!Fits(offset, 1)) return false;
    value = m_Data[offset];
    return true;
  }
  [[nodiscard]] bool ReadU16(uint64_t offset, bool bigEndian, uint16_t& value) const {
    if (!Fits(offset, 2)) return false;
    const uint8_t* p = m_Data + offset;
    value = bigEndian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
    return true;
  }
  [[nodiscard]] bool ReadU32(uint64_t offset, bool bigEndian, uint32_t& value) const {
    if (!Fits(offset, 4)) return false;
    const uint8_t* p = m_Data + offset;
    value = bigEndian ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
                      : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    return true;
  }
  // The bytes [offset, offset + size) as a view; false when they do not all exist.
  [[nodiscard]] bool Sub(uint64_t offset, uint64_t size, TByteView& part) const {
    if (!Fits(offset, size)) return false;
    part = TByteView(m_Data + offset, static_cast<size_t>(size));
    return true;
  }
  [[nodiscard]] bool StartsWith(uint64_t offset, std::string_view prefix) const;
  // The first offset at or after `from` whose byte is not `value` (Size() when there is none).
  [[nodiscard]] uint64_t SkipByte(uint64_t from, uint8_t value) const;
  [[nodiscard]] bool IsAllZero() const { return Str().find_first_not_of('\0') == std::string_view::npos; }
  [[nodiscard]] std::string_view Str() const { return {reinterpret_cast<const char*>(m_Data), m_Size}; }

 private:
  const uint8_t* m_Data = nullptr;
  size_t m_Size = 0;
};

// Overwrites bytes already in a buffer it does not own, checked against that buffer; the buffer may
// grow meanwhile (appending keeps the editor valid).
class TByteEditor {
 public:
  explicit TByteEditor(std::string& bytes) : m_Bytes(bytes) {}

  [[nodiscard]] TByteView View() const { return TByteView(m_Bytes); }
  [[nodiscard]] bool Patch(uint64_t offset, std::string_view bytes);
  [[nodiscard]] bool PatchU32(uint64_t offset, uint32_t value, bool bigEndian);

 private:
  std::string& m_Bytes;
};

void PutU16(std::string& out, uint16_t value, bool bigEndian);
void PutU32(std::string& out, uint32_t value, bool bigEndian);

}  // namespace fennrow

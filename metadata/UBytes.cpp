#include "metadata/UBytes.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "metadata/UMetadataErrors.h"

namespace fennrow {

bool TByteView::StartsWith(uint64_t offset, std::string_view prefix) const {
  return Fits(offset, prefix.size()) &&
         (prefix.empty() || std::memcmp(m_Data + offset, prefix.data(), prefix.size()) == 0);
}

uint64_t TByteView::SkipByte(uint64_t from, uint8_t value) const {
  while (from < m_Size && m_Data[from] == value) ++from;
  return from < m_Size ? from : uint64_t{m_Size};
}

bool TByteEditor::Patch(uint64_t offset, std::string_view bytes) {
  if (!FitsIn(m_Bytes.size(), offset, bytes.size())) return false;
  m_Bytes.replace(static_cast<size_t>(offset), bytes.size(), bytes);
  return true;
}

bool TByteEditor::PatchU32(uint64_t offset, uint32_t value, bool bigEndian) {
  std::string b;
  PutU32(b, value, bigEndian);
  return Patch(offset, b);
}

void PutU16(std::string& out, uint16_t value, bool bigEndian) {
  char b[2];
  if (bigEndian) {
    b[0] = static_cast<char>(value >> 8);
    b[1] = static_cast<char>(value);
  } else {
    b[0] = static_cast<char>(value);
    b[1] = static_cast<char>(value >> 8);
  }
  out.append(b, 2);
}

void PutU32(std::string& out, uint32_t value, bool bigEndian) {
  if (bigEndian) {
    PutU16(out, static_cast<uint16_t>(value >> 16), true);
    PutU16(out, static_cast<uint16_t>(value), true);
  } else {
    PutU16(out, static_cast<uint16_t>(value), false);
    PutU16(out, static_cast<uint16_t>(value >> 16), false);
  }
}

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

}  // namespace fennrow

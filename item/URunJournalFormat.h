#pragma once
// The run journal's file format, shared by its writer and its reader.
//
// A journal is a sequence of records. Each is framed as
//   u32 size (of type and body) | u8 type | body | u32 CRC-32 of type and body
// in little-endian order, so that a torn or damaged record is told from a sound one. The first
// record is the header; the writer grows the file ahead with zeros, so a run that never closed
// its journal leaves zeros after its last record.

#include <cstdint>
#include <string>
#include <string_view>

#include "item/URunJournal.h"

namespace fennrow::journal {

inline constexpr const char* kMagic = "Fennrow run journal";
inline constexpr uint32_t kVersion = 1;
inline constexpr const char* kExtension = ".journal";
inline constexpr const char* kBackupsSuffix = ".files";
// A header lists the selection, which may be long; nothing else comes near this.
inline constexpr uint32_t kMaxRecordSize = 256u << 20;
inline constexpr size_t kFrameOverhead = 8;  // the size before, the checksum after

enum class TRecordType : uint8_t { Header = 1, Before = 2, PhotoTags = 3, Backup = 4, After = 5, Close = 6 };

[[nodiscard]] uint32_t Crc32(std::string_view data);

// Appends values to a record's body.
class TEncoder {
 public:
  explicit TEncoder(std::string& out) : m_Out(out) {}
  void U8(uint8_t v) { m_Out.push_back(static_cast<char>(v)); }
  void U16(uint16_t v) { Bytes(v, 2); }
  void U32(uint32_t v) { Bytes(v, 4); }
  void U64(uint64_t v) { Bytes(v, 8); }
  void Bool(bool v) { U8(v ? 1 : 0); }
  void Str(std::string_view s) {
    U32(static_cast<uint32_t>(s.size()));
    m_Out.append(s);
  }
  void Time(const TFileTime& t) {
    U64(static_cast<uint64_t>(t.Seconds));
    U32(t.Nanoseconds);
  }
  void State(const TJournalState& s);

 private:
  void Bytes(uint64_t v, int count) {
    for (int i = 0; i < count; ++i) m_Out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  std::string& m_Out;
};

// Reads values from a record's body; any read past its end makes Ok() false for good.
class TDecoder {
 public:
  explicit TDecoder(std::string_view in) : m_In(in) {}
  uint8_t U8() { return static_cast<uint8_t>(Bytes(1)); }
  uint16_t U16() { return static_cast<uint16_t>(Bytes(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Bytes(4)); }
  uint64_t U64() { return Bytes(8); }
  bool Bool() { return U8() != 0; }
  std::string Str();
  TFileTime Time();
  TJournalState State();
  [[nodiscard]] bool Ok() const { return m_Ok; }
  // Every byte read and nothing read past the end.
  [[nodiscard]] bool Complete() const { return m_Ok && m_Pos == m_In.size(); }

 private:
  uint64_t Bytes(int count);
  std::string_view m_In;
  size_t m_Pos = 0;
  bool m_Ok = true;
};

// A framed record of `type` around `body` (the body being what an encoder wrote after its start).
void FrameRecord(std::string& out, TRecordType type, std::string_view body);

[[nodiscard]] inline std::string JournalFileName(const std::string& id) {
  return id + kExtension;
}
[[nodiscard]] inline std::string BackupsFolderName(const std::string& id) {
  return id + kBackupsSuffix;
}

}  // namespace fennrow::journal

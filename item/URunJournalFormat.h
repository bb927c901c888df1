#pragma once
// The run journal's file format, shared by its writer and its reader.
//
// A journal is a sequence of records. Each is framed as
//   u32 size (of type and body) | u8 type | body | u32 CRC-32C of type and body
// in little-endian order, so that a torn or damaged record is told from a sound one. The first
// record is the header; the writer grows the file ahead with zeros, so a run that never closed
// its journal leaves zeros after its last record.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "item/URunJournal.h"

namespace fennrow::journal {

inline constexpr const char* kMagic = "Fennrow run journal";
inline constexpr uint32_t kVersion = 2;
// Journals of version 1 checked their records with CRC-32 (IEEE), which costs more to compute.
inline constexpr uint32_t kCrc32Version = 1;
inline constexpr const char* kExtension = ".journal";
inline constexpr const char* kBackupsSuffix = ".files";
// A header lists the selection, which may be long; nothing else comes near this.
inline constexpr uint32_t kMaxRecordSize = 256u << 20;
inline constexpr size_t kFrameOverhead = 8;  // the size before, the checksum after

enum class TRecordType : uint8_t { Header = 1, Before = 2, PhotoTags = 3, Backup = 4, After = 5, Close = 6 };

[[nodiscard]] uint32_t Crc32c(std::string_view data);  // Castagnoli: records of this version
[[nodiscard]] uint32_t Crc32(std::string_view data);   // IEEE 802.3: records of version 1

// Which fields of an After record's state differ from the entry's Before (only those are kept).
namespace changed {
constexpr uint16_t Path = 1, Id = 2, IsFolder = 4, Attributes = 8, Native = 16, Created = 32, Accessed = 64,
                   Modified = 128, HasBirthTime = 256, Size = 512, StoredAttributesRead = 1024;
}

// Builds one framed record in `buffer`: Begin, the values, then Finish, and Record() is the
// record. The buffer only grows, so a journal's records are built without allocating. A state (the
// bulk of a journal) makes room once for all its fields and writes them through one cursor.
class TEncoder {
 public:
  explicit TEncoder(std::string& buffer) : m_Buffer(buffer) {}
  void Begin(TRecordType type) {
    m_Size = 0;
    char* out = Reserve(5);
    out = PutFixed32(out, 0);
    *out++ = static_cast<char>(type);
    Commit(out);
  }
  // Puts the size in front and the checksum behind.
  void Finish();
  [[nodiscard]] std::string_view Record() const { return {m_Buffer.data(), m_Size}; }

  void U8(uint8_t v) { Commit(PutByte(Reserve(1), v)); }
  void Bool(bool v) { U8(v ? 1 : 0); }
  // Counts, numbers and codes as variable-length integers (7 bits a byte, low first): most are
  // small, and a record's size is what the journal costs.
  void Var(uint64_t v) { Commit(PutVar(Reserve(kMaxVar), v)); }
  void U16(uint16_t v) { Var(v); }
  void U32(uint32_t v) { Var(v); }
  void U64(uint64_t v) { Var(v); }
  void Str(std::string_view s) { Commit(PutStr(Reserve(kMaxVar + s.size()), s)); }
  // A state; its path as the bytes it shares with the previous one and the rest (items of a
  // folder follow each other).
  void State(const TJournalState& s, std::string_view previousPath);
  // The fields of `after` that differ from `before`, behind a mask of them.
  void StateChanges(const TJournalState& after, const TJournalState& before);

 private:
  static constexpr size_t kMaxVar = 10, kMaxTime = kMaxVar + 4;
  // Everything of a state but its path.
  static constexpr size_t kMaxState = 7 * kMaxVar + 3 * kMaxTime + 5;

  // Room for n bytes at the end, and where they go.
  char* Reserve(size_t n) {
    if (m_Buffer.size() - m_Size < n) m_Buffer.resize(std::max<size_t>(m_Buffer.size() * 2, m_Size + n + 256));
    return m_Buffer.data() + m_Size;
  }
  void Commit(const char* end) { m_Size = static_cast<size_t>(end - m_Buffer.data()); }

  // Each writes at `out`, into room reserved, and returns the end of what it wrote.
  static char* PutByte(char* out, uint8_t v) {
    *out = static_cast<char>(v);
    return out + 1;
  }
  static char* PutBool(char* out, bool v) { return PutByte(out, v ? 1 : 0); }
  static char* PutVar(char* out, uint64_t v) {
    for (; v >= 0x80; v >>= 7) *out++ = static_cast<char>((v & 0x7F) | 0x80);
    *out++ = static_cast<char>(v);
    return out;
  }
  static char* PutFixed32(char* out, uint32_t v) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    std::memcpy(out, bytes, 4);
    return out + 4;
  }
  static char* PutStr(char* out, std::string_view s) {
    out = PutVar(out, s.size());
    if (!s.empty()) std::memcpy(out, s.data(), s.size());
    return out + s.size();
  }
  static char* PutTime(char* out, const TFileTime& t) {
    // Zigzag: times before 1970 stay short too.
    const auto seconds = static_cast<uint64_t>(t.Seconds);
    out = PutVar(out, (seconds << 1) ^ (t.Seconds < 0 ? ~uint64_t{0} : 0));
    return PutFixed32(out, t.Nanoseconds);
  }
  static char* PutPath(char* out, std::string_view path, std::string_view previous);

  std::string& m_Buffer;
  size_t m_Size = 0;
};

// Reads values from a record's body; any read past its end makes Ok() false for good.
class TDecoder {
 public:
  explicit TDecoder(std::string_view in) : m_In(in) {}
  uint8_t U8() { return static_cast<uint8_t>(Bytes(1)); }
  uint64_t Var();
  uint16_t U16() { return static_cast<uint16_t>(Bounded(Var(), 0xFFFF)); }
  uint32_t U32() { return static_cast<uint32_t>(Bounded(Var(), 0xFFFFFFFFu)); }
  uint64_t U64() { return Var(); }
  uint32_t Fixed32() { return static_cast<uint32_t>(Bytes(4)); }
  bool Bool() { return U8() != 0; }
  std::string Str();
  TFileTime Time();
  std::string Path(std::string_view previous);
  TJournalState State(std::string_view previousPath);
  TJournalState StateChanges(const TJournalState& before);
  [[nodiscard]] bool Ok() const { return m_Ok; }
  // Every byte read and nothing read past the end.
  [[nodiscard]] bool Complete() const { return m_Ok && m_Pos == m_In.size(); }

 private:
  uint64_t Bytes(int count);
  uint64_t Bounded(uint64_t v, uint64_t most) {
    if (v > most) m_Ok = false;
    return v > most ? 0 : v;
  }
  std::string_view m_In;
  size_t m_Pos = 0;
  bool m_Ok = true;
};

[[nodiscard]] inline std::string JournalFileName(const std::string& id) {
  return id + kExtension;
}
// A journal before its header is on the disk: hidden, and not taken for a journal.
inline constexpr const char* kUnpublishedSuffix = ".journal.new";
[[nodiscard]] inline std::string UnpublishedName(const std::string& id) {
  return "." + id + kUnpublishedSuffix;
}
[[nodiscard]] inline bool IsUnpublishedName(std::string_view name) {
  const std::string_view suffix = kUnpublishedSuffix;
  return name.size() > suffix.size() + 1 && name[0] == '.' &&
         name.substr(name.size() - suffix.size()) == suffix;
}
[[nodiscard]] inline std::string BackupsFolderName(const std::string& id) {
  return id + kBackupsSuffix;
}

}  // namespace fennrow::journal

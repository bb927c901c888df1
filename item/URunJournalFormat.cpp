// The run journal's record format: framing, checksum, and the values records hold.

#include "item/URunJournalFormat.h"

#include <array>

namespace fennrow::journal {

namespace {

// CRC-32 (IEEE 802.3, reflected), eight bytes a step.
using TCrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr TCrcTables MakeCrcTables() {
  TCrcTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i) {
    for (size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
  return t;
}
constexpr TCrcTables kCrc = MakeCrcTables();

uint32_t Load32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

size_t SharedPrefix(std::string_view a, std::string_view b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

uint16_t ChangesOf(const TJournalState& a, const TJournalState& b) {
  uint16_t mask = 0;
  if (a.Path != b.Path) mask |= changed::Path;
  if (a.Id != b.Id) mask |= changed::Id;
  if (a.IsFolder != b.IsFolder) mask |= changed::IsFolder;
  if (a.Attributes != b.Attributes) mask |= changed::Attributes;
  if (a.Native != b.Native) mask |= changed::Native;
  if (a.Created != b.Created) mask |= changed::Created;
  if (a.Accessed != b.Accessed) mask |= changed::Accessed;
  if (a.Modified != b.Modified) mask |= changed::Modified;
  if (a.HasBirthTime != b.HasBirthTime) mask |= changed::HasBirthTime;
  if (a.Size != b.Size) mask |= changed::Size;
  if (a.StoredAttributesRead != b.StoredAttributesRead) mask |= changed::StoredAttributesRead;
  return mask;
}

}  // namespace

uint32_t Crc32(std::string_view data) {
  uint32_t c = 0xFFFFFFFFu;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t n = data.size();
  for (; n >= 8; n -= 8, p += 8) {
    const uint32_t lo = Load32(p) ^ c, hi = Load32(p + 4);
    c = kCrc[7][lo & 0xFF] ^ kCrc[6][(lo >> 8) & 0xFF] ^ kCrc[5][(lo >> 16) & 0xFF] ^ kCrc[4][lo >> 24] ^
        kCrc[3][hi & 0xFF] ^ kCrc[2][(hi >> 8) & 0xFF] ^ kCrc[1][(hi >> 16) & 0xFF] ^ kCrc[0][hi >> 24];
  }
  for (; n > 0; --n, ++p) c = kCrc[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void TEncoder::Finish() {
  const auto size = static_cast<uint32_t>(m_Out.size() - 4);
  for (int i = 0; i < 4; ++i) m_Out[static_cast<size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xFF);
  Fixed32(Crc32(std::string_view(m_Out).substr(4)));
}

void TEncoder::Path(std::string_view path, std::string_view previous) {
  const size_t shared = SharedPrefix(path, previous);
  U32(static_cast<uint32_t>(shared));
  Str(path.substr(shared));
}

void TEncoder::State(const TJournalState& s, std::string_view previousPath) {
  Path(s.Path, previousPath);
  U64(s.Id.Volume);
  U64(s.Id.Index);
  Bool(s.IsFolder);
  U32(s.Attributes);
  U32(s.Native.Mode);
  U32(s.Native.StoredAttributes);
  Bool(s.Native.HasStoredAttributes);
  Bool(s.Native.Valid);
  Time(s.Created);
  Time(s.Accessed);
  Time(s.Modified);
  Bool(s.HasBirthTime);
  U64(s.Size);
  Bool(s.StoredAttributesRead);
}

void TEncoder::StateChanges(const TJournalState& after, const TJournalState& before) {
  const uint16_t mask = ChangesOf(after, before);
  U16(mask);
  if (mask & changed::Path) Path(after.Path, before.Path);
  if (mask & changed::Id) {
    U64(after.Id.Volume);
    U64(after.Id.Index);
  }
  if (mask & changed::IsFolder) Bool(after.IsFolder);
  if (mask & changed::Attributes) U32(after.Attributes);
  if (mask & changed::Native) {
    U32(after.Native.Mode);
    U32(after.Native.StoredAttributes);
    Bool(after.Native.HasStoredAttributes);
    Bool(after.Native.Valid);
  }
  if (mask & changed::Created) Time(after.Created);
  if (mask & changed::Accessed) Time(after.Accessed);
  if (mask & changed::Modified) Time(after.Modified);
  if (mask & changed::HasBirthTime) Bool(after.HasBirthTime);
  if (mask & changed::Size) U64(after.Size);
  if (mask & changed::StoredAttributesRead) Bool(after.StoredAttributesRead);
}

uint64_t TDecoder::Bytes(int count) {
  if (!m_Ok || m_In.size() - m_Pos < static_cast<size_t>(count)) {
    m_Ok = false;
    return 0;
  }
  uint64_t v = 0;
  for (int i = 0; i < count; ++i)
    v |= static_cast<uint64_t>(static_cast<unsigned char>(m_In[m_Pos + i])) << (8 * i);
  m_Pos += static_cast<size_t>(count);
  return v;
}

std::string TDecoder::Str() {
  const uint32_t size = U32();
  if (!m_Ok || m_In.size() - m_Pos < size) {
    m_Ok = false;
    return {};
  }
  std::string s(m_In.substr(m_Pos, size));
  m_Pos += size;
  return s;
}

uint64_t TDecoder::Var() {
  uint64_t v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    const uint64_t byte = Bytes(1);
    v |= (byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return v;
  }
  m_Ok = false;
  return 0;
}

TFileTime TDecoder::Time() {
  TFileTime t;
  const uint64_t zigzag = Var();
  t.Seconds = static_cast<int64_t>(zigzag >> 1) ^ -static_cast<int64_t>(zigzag & 1);
  t.Nanoseconds = Fixed32();
  if (t.Nanoseconds > 999'999'999u) m_Ok = false;
  return t;
}

std::string TDecoder::Path(std::string_view previous) {
  const uint32_t shared = U32();
  std::string rest = Str();
  if (!m_Ok || shared > previous.size()) {
    m_Ok = false;
    return {};
  }
  return std::string(previous.substr(0, shared)) + rest;
}

TJournalState TDecoder::State(std::string_view previousPath) {
  TJournalState s;
  s.Path = Path(previousPath);
  s.Id.Volume = U64();
  s.Id.Index = U64();
  s.IsFolder = Bool();
  s.Attributes = U32();
  s.Native.Mode = U32();
  s.Native.StoredAttributes = U32();
  s.Native.HasStoredAttributes = Bool();
  s.Native.Valid = Bool();
  s.Created = Time();
  s.Accessed = Time();
  s.Modified = Time();
  s.HasBirthTime = Bool();
  s.Size = U64();
  s.StoredAttributesRead = Bool();
  return s;
}

TJournalState TDecoder::StateChanges(const TJournalState& before) {
  TJournalState s = before;
  const uint16_t mask = U16();
  if (mask & changed::Path) s.Path = Path(before.Path);
  if (mask & changed::Id) {
    s.Id.Volume = U64();
    s.Id.Index = U64();
  }
  if (mask & changed::IsFolder) s.IsFolder = Bool();
  if (mask & changed::Attributes) s.Attributes = U32();
  if (mask & changed::Native) {
    s.Native.Mode = U32();
    s.Native.StoredAttributes = U32();
    s.Native.HasStoredAttributes = Bool();
    s.Native.Valid = Bool();
  }
  if (mask & changed::Created) s.Created = Time();
  if (mask & changed::Accessed) s.Accessed = Time();
  if (mask & changed::Modified) s.Modified = Time();
  if (mask & changed::HasBirthTime) s.HasBirthTime = Bool();
  if (mask & changed::Size) s.Size = U64();
  if (mask & changed::StoredAttributesRead) s.StoredAttributesRead = Bool();
  return s;
}

}  // namespace fennrow::journal

// The run journal's record format: framing, checksum, and the values records hold.

#include "item/URunJournalFormat.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace fennrow::journal {

namespace {

// Table-driven CRCs (reflected), eight bytes a step.
using TCrcTables = std::array<std::array<uint32_t, 256>, 8>;

// Table k holds, for each byte value, the CRC of that byte followed by k zero bytes; TableCrc
// relies on this to fold eight bytes with eight look-ups. Being constexpr, the tables below are
// constants.
constexpr TCrcTables MakeCrcTables(uint32_t polynomial) {
  TCrcTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // Reflected form: the low bit leaves first, and the polynomial is mixed in only when that bit
    // was set.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? polynomial ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i) {
    // One more zero byte is run through the entry of the table before. The look-up may hit any
    // entry of t[0], so that table has to be finished in the loop above first.
    for (size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
  return t;
}
constexpr TCrcTables kCrc32 = MakeCrcTables(0xEDB88320u);   // IEEE 802.3
constexpr TCrcTables kCrc32c = MakeCrcTables(0x82F63B78u);  // Castagnoli

// Put together byte by byte, so the result is the same on any byte order and at any alignment.
uint32_t Load32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Eight bytes a step: paths of one folder share a long beginning.
size_t SharedPrefix(std::string_view a, std::string_view b) {
  const size_t most = std::min(a.size(), b.size());
  size_t n = 0;
  // Only in little-endian order do the lowest bits of a loaded word belong to its first byte.
  // Elsewhere the byte loop below does all the work.
  if constexpr (std::endian::native == std::endian::little) {
    for (; n + 8 <= most; n += 8) {
      uint64_t x = 0, y = 0;
      std::memcpy(&x, a.data() + n, 8);
      std::memcpy(&y, b.data() + n, 8);
      // The lowest set bit of the XOR lies in the first byte that differs: for 0x410000 there are
      // 16 zero bits below it, so 2 more bytes are shared and the result is n + 2.
      if (x != y) return n + static_cast<size_t>(std::countr_zero(x ^ y) / 8);
    }
  }
  while (n < most && a[n] == b[n]) ++n;
  return n;
}

// A field missing from this list would be lost without notice: StateChanges would not write it,
// and the reader would keep the value from Before. Native counts as one field and is written
// whole.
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

uint32_t TableCrc(const TCrcTables& t, std::string_view data) {
  uint32_t c = 0xFFFFFFFFu;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t n = data.size();
  for (; n >= 8; n -= 8, p += 8) {
    // The checksum so far goes into the first four bytes only. The first byte has seven more
    // behind it in this step, hence t[7]; the last has none, hence t[0].
    const uint32_t lo = Load32(p) ^ c, hi = Load32(p + 4);
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
        t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  // The last 0 to 7 bytes, one at a time.
  for (; n > 0; --n, ++p) c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define FENNROW_CRC32C_INSTRUCTION 1
// The processor's own CRC-32C instruction (SSE 4.2): a tenth of the table's time.
__attribute__((target("sse4.2"))) uint32_t InstructionCrc32c(std::string_view data) {
  // Same start value and final inversion as TableCrc, so both give the same checksum. It is 64
  // bits wide because the eight-byte instruction takes and returns that width, with the upper half
  // zero.
  uint64_t c = 0xFFFFFFFFu;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t n = data.size();
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t word = 0;
    std::memcpy(&word, p, 8);
    c = _mm_crc32_u64(c, word);
  }
  auto c32 = static_cast<uint32_t>(c);
  // At most 7 bytes are left: one step of four, then up to three single bytes.
  if (n >= 4) {
    uint32_t word = 0;
    std::memcpy(&word, p, 4);
    c32 = _mm_crc32_u32(c32, word);
    p += 4;
    n -= 4;
  }
  for (; n > 0; --n, ++p) c32 = _mm_crc32_u8(c32, *p);
  return c32 ^ 0xFFFFFFFFu;
}

// Asked once and kept. InstructionCrc32c may run only after this has said yes, as a processor
// without SSE 4.2 stops on the instruction.
bool HasCrc32cInstruction() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.2") != 0;
  }();
  return has;
}
#endif

}  // namespace

uint32_t Crc32(std::string_view data) {
  return TableCrc(kCrc32, data);
}

// Either way gives the same value, so a journal written on one machine can be read on another.
uint32_t Crc32c(std::string_view data) {
#ifdef FENNROW_CRC32C_INSTRUCTION
  if (HasCrc32cInstruction()) return InstructionCrc32c(data);
#endif
  return TableCrc(kCrc32c, data);
}

void TEncoder::Finish() {
  // Begin left four bytes free for the size, which counts neither itself nor the checksum. With a
  // body of 3 bytes m_Size is 8 here, the size written is 4, and the whole record takes 12 bytes.
  const auto size = static_cast<uint32_t>(m_Size - 4);
  for (int i = 0; i < 4; ++i) m_Buffer[static_cast<size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xFF);
  // Taken before Reserve, which may move the buffer this view points into.
  const uint32_t crc = Crc32c(std::string_view(m_Buffer.data() + 4, size));
  Commit(PutFixed32(Reserve(4), crc));
}

// After "/a/b/one.jpg", the path "/a/b/two.jpg" is written as 5, then 7 and "two.jpg".
// TDecoder::Path can only rebuild it when given the same previous path.
char* TEncoder::PutPath(char* out, std::string_view path, std::string_view previous) {
  const size_t shared = SharedPrefix(path, previous);
  out = PutVar(out, shared);
  return PutStr(out, path.substr(shared));
}

void TEncoder::State(const TJournalState& s, std::string_view previousPath) {
  // The Put functions don't check for room, so this has to cover the worst case: kMaxState for the
  // fixed fields, two numbers for the shared and remaining lengths, and the path as if nothing
  // were shared.
  char* out = Reserve(kMaxState + 2 * kMaxVar + s.Path.size());
  // Nothing in the record names the fields: their order and encodings are the format, and
  // TDecoder::State reads them in exactly this order.
  out = PutPath(out, s.Path, previousPath);
  out = PutVar(out, s.Id.Volume);
  out = PutVar(out, s.Id.Index);
  out = PutBool(out, s.IsFolder);
  out = PutVar(out, s.Attributes);
  out = PutVar(out, s.Native.Mode);
  out = PutVar(out, s.Native.StoredAttributes);
  out = PutBool(out, s.Native.HasStoredAttributes);
  out = PutBool(out, s.Native.Valid);
  out = PutTime(out, s.Created);
  out = PutTime(out, s.Accessed);
  out = PutTime(out, s.Modified);
  out = PutBool(out, s.HasBirthTime);
  out = PutVar(out, s.Size);
  out = PutBool(out, s.StoredAttributesRead);
  Commit(out);
}

void TEncoder::StateChanges(const TJournalState& after, const TJournalState& before) {
  const uint16_t mask = ChangesOf(after, before);
  char* out = Reserve(kMaxVar + kMaxState + 2 * kMaxVar + after.Path.size());
  // The mask goes first, as it tells the reader which values follow. If only Modified differs it
  // is 128, which takes two bytes, and a single time comes after it.
  out = PutVar(out, mask);
  // Coded against the item's own earlier path, not that of the item before it as in State.
  if (mask & changed::Path) out = PutPath(out, after.Path, before.Path);
  if (mask & changed::Id) {
    out = PutVar(out, after.Id.Volume);
    out = PutVar(out, after.Id.Index);
  }
  if (mask & changed::IsFolder) out = PutBool(out, after.IsFolder);
  if (mask & changed::Attributes) out = PutVar(out, after.Attributes);
  if (mask & changed::Native) {
    out = PutVar(out, after.Native.Mode);
    out = PutVar(out, after.Native.StoredAttributes);
    out = PutBool(out, after.Native.HasStoredAttributes);
    out = PutBool(out, after.Native.Valid);
  }
  if (mask & changed::Created) out = PutTime(out, after.Created);
  if (mask & changed::Accessed) out = PutTime(out, after.Accessed);
  if (mask & changed::Modified) out = PutTime(out, after.Modified);
  if (mask & changed::HasBirthTime) out = PutBool(out, after.HasBirthTime);
  if (mask & changed::Size) out = PutVar(out, after.Size);
  if (mask & changed::StoredAttributesRead) out = PutBool(out, after.StoredAttributesRead);
  Commit(out);
}

uint64_t TDecoder::Bytes(int count) {
  // After one failure each further read gives 0 and moves nothing, so callers can read a whole
  // record and check once at its end. m_Pos never passes the end, so the subtraction cannot wrap.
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
  // The length is checked against the bytes left before anything is allocated, so a damaged length
  // cannot ask for gigabytes.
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
  // Ten bytes at most. 0xAC 0x02 gives 44 + (2 << 7) = 300. A failed read returns 0, which has no
  // continuation bit and so ends the loop too.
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
  // Undoes the zigzag: 1 gives -1, 2 gives 1, 3 gives -2.
  t.Seconds = static_cast<int64_t>(zigzag >> 1) ^ -static_cast<int64_t>(zigzag & 1);
  t.Nanoseconds = Fixed32();
  // A full second or more of nanoseconds fails the record, though the time is still returned.
  if (t.Nanoseconds > 999'999'999u) m_Ok = false;
  return t;
}

std::string TDecoder::Path(std::string_view previous) {
  const uint32_t shared = U32();
  std::string rest = Str();
  // A shared length beyond the previous path means that this record and that path don't belong
  // together.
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
  // Fields outside the mask keep their values from Before, so the caller needs that entry before
  // it can decode this one.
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

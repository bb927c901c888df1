#include "metadata/UJpegSegments.h"

#include <algorithm>

#include "metadata/UMetadataErrors.h"

namespace fennrow {

namespace {

// A header is read as its four bytes (0xFF, type, length) in one piece, and a payload together
// with the header after it.
constexpr uint64_t kHeaderBytes = 4;
// Bytes between segments are rare and few; they are looked through in pieces of this size.
constexpr uint64_t kZeroChunk = 4096;

[[noreturn]] void IncompleteHeader() {
  throw EExif("Defective JPEG structure: Incomplete segment header");
}
[[noreturn]] void ShortSegment(uint8_t type) {
  throw EExif(FormatText("Read/write error in segment $FF%.2x", type));
}

}  // namespace

bool IsStandaloneMarker(uint8_t type) {
  return type == static_cast<uint8_t>(EJpegMarker::TEM) || type == static_cast<uint8_t>(EJpegMarker::SOI) ||
         (type >= static_cast<uint8_t>(EJpegMarker::RST0) && type <= static_cast<uint8_t>(EJpegMarker::RST7));
}

TJpegWalker::TJpegWalker(IReadFile& file, uint64_t position, std::string_view known)
    : m_File(file),
      m_Size(file.Size()),
      m_Position(position),
      m_Buffer(known.substr(0, std::min<uint64_t>(known.size(), m_Size))) {}

TByteView TJpegWalker::ReadFromFile(uint64_t offset, uint64_t want, uint64_t lookAhead) {
  TByteView part;
  const uint64_t read = std::min(want + std::min(lookAhead, m_Size - offset - want), m_Size - offset);
  m_Buffer.resize(static_cast<size_t>(read));
  m_BufferAt = offset;
  size_t got = 0;
  TOsResult r = m_File.ReadAt(offset, m_Buffer.data(), m_Buffer.size(), got);
  if (!r) throw EExif("Cannot read the image file: " + r.Describe());
  m_Buffer.resize(got);
  return TByteView(m_Buffer).Sub(0, std::min<uint64_t>(want, got), part) ? part : TByteView();
}

uint8_t TJpegWalker::ByteAt(uint64_t offset) {
  uint8_t value = 0;
  if (!Read(offset, 1, kHeaderBytes - 1).ReadU8(0, value)) IncompleteHeader();
  return value;
}

uint64_t TJpegWalker::SkipFill(uint64_t from) {
  while (from < m_Size) {
    TByteView bytes = Read(from, kHeaderBytes);
    if (bytes.Size() == 0) IncompleteHeader();
    const uint64_t other = bytes.SkipByte(0, 0xFF);
    from += other;
    if (other < bytes.Size()) return from;
  }
  return m_Size;
}

uint64_t TJpegWalker::SkipToMarker(uint64_t from, bool& stray) {
  while (from < m_Size) {
    const std::string_view bytes = Read(from, kZeroChunk).Str();
    if (bytes.empty()) IncompleteHeader();
    const size_t ff = bytes.find('\xFF');
    stray = stray || bytes.substr(0, ff).find_first_not_of('\0') != std::string_view::npos;
    if (ff == std::string_view::npos) {
      from += bytes.size();
      continue;
    }
    from += ff;
    const uint64_t typeAt = SkipFill(from);
    // 0xFF 0x00 is no marker: a stray byte pair.
    if (typeAt >= m_Size || ByteAt(typeAt) != 0) return from;
    stray = true;
    from = typeAt + 1;
  }
  return m_Size;
}

bool TJpegWalker::Next(TJpegSegment& segment) {
  if (m_Position >= m_Size) return false;
  segment = {};
  segment.Start = m_Position;
  uint64_t pos = m_Position;
  if (ByteAt(pos) != 0xFF) {
    // Bytes between segments: zero bytes are common padding, anything else is stray (other readers
    // skip it too); all of it stays with the segment that follows.
    bool stray = false;
    pos = SkipToMarker(pos, stray);
    if (pos >= m_Size) return false;  // they run to the end: the rest of the data
    if (stray) segment.Stray = pos - segment.Start;
  }
  const uint64_t typeAt = SkipFill(pos);  // any number of fill bytes
  if (typeAt >= m_Size) IncompleteHeader();
  segment.MarkerAt = typeAt - 1;
  segment.Type = ByteAt(typeAt);
  pos = typeAt + 1;
  if (segment.StartsImageData() || segment.Standalone()) {
    segment.Payload = segment.End = m_Position = pos;
    return true;
  }
  if (!Read(pos, 2).ReadU16(0, true, segment.Length)) IncompleteHeader();
  pos += 2;
  segment.Payload = segment.End = pos;
  if (segment.Length >= 2) {
    const uint64_t size = segment.Length - 2u;
    if (size > m_Size - pos) ShortSegment(segment.Type);
    segment.End = pos + size;
  }
  m_Position = segment.End;
  return true;
}

TByteView TJpegWalker::Payload(const TJpegSegment& segment, uint64_t limit) {
  const uint64_t size = std::min(limit, segment.PayloadSize());
  TByteView bytes = Read(segment.Payload, size, kHeaderBytes);
  if (bytes.Size() != size) ShortSegment(segment.Type);
  return bytes;
}

}  // namespace fennrow

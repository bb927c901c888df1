#pragma once
// The one walk over the segments of a JPEG file, for reading its metadata and for writing it back:
// markers, fill bytes, lengths and the bytes between segments follow the same rules both ways.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/UPlatform.h"
#include "metadata/UBytes.h"

namespace fennrow {

// The marker types the metadata code looks at (the byte after 0xFF).
enum class EJpegMarker : uint8_t {
  TEM = 0x01,
  SOF0 = 0xC0,
  SOF3 = 0xC3,
  RST0 = 0xD0,
  RST7 = 0xD7,
  SOI = 0xD8,
  EOI = 0xD9,
  SOS = 0xDA,
  APP0 = 0xE0,
  APP1 = 0xE1,
  APP2 = 0xE2,
  APP13 = 0xED,
  COM = 0xFE,
};

// The payload signatures of the metadata segments. The XMP one is the namespace identifier the XMP
// standard fixes for JPEG APP1 segments, with its zero byte.
inline constexpr std::string_view kExifSignature("Exif\0\0", 6);
inline constexpr std::string_view kXmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);
inline constexpr std::string_view kPhotoshopSignature("Photoshop 3.0\0", 14);

// Markers without a length field (and without a payload).
[[nodiscard]] bool IsStandaloneMarker(uint8_t type);

struct TJpegSegment {
  uint8_t Type = 0;       // an EJpegMarker, or any other marker type
  uint64_t Start = 0;     // the segment's first byte: any bytes before its marker belong to it
  uint64_t MarkerAt = 0;  // the 0xFF right before the type byte
  uint16_t Length = 0;    // the length field (0 for a standalone marker, SOS and EOI)
  uint64_t Payload = 0;   // after the length field
  uint64_t End = 0;       // after the payload
  // Where bytes other than zeros stood between the segment before and this marker: how many
  // bytes lay there (0 when there were none, or only zeros).
  uint64_t Stray = 0;

  [[nodiscard]] bool Is(EJpegMarker marker) const { return Type == static_cast<uint8_t>(marker); }
  // Where the image data begins: SOS, or EOI without a scan.
  [[nodiscard]] bool StartsImageData() const { return Is(EJpegMarker::SOS) || Is(EJpegMarker::EOI); }
  [[nodiscard]] bool Standalone() const { return IsStandaloneMarker(Type); }
  // A frame header that gives the image size (SOF0 to SOF3).
  [[nodiscard]] bool IsFrameHeader() const {
    return Type >= static_cast<uint8_t>(EJpegMarker::SOF0) && Type <= static_cast<uint8_t>(EJpegMarker::SOF3);
  }
  [[nodiscard]] uint64_t PayloadSize() const { return End - Payload; }
  // Zero or fill bytes stand between the segment before and this marker.
  [[nodiscard]] bool HasLeadingBytes() const { return MarkerAt != Start; }
};

// Walks the segments from a position after SOI. Reads only the segment headers and the payloads
// asked for, never the image data; a payload is read together with the header after it, so that
// a walk costs one read per segment read. Raises EExif on a structure that is not a JPEG's.
class TJpegWalker {
 public:
  // `known` are bytes from the start of the file that were read already (the format check's).
  TJpegWalker(IReadFile& file, uint64_t position, std::string_view known = {});

  // The next segment, up to and including the one that starts the image data (its length is not
  // read); false where the data ends first (Position() is then where the unwalked rest begins).
  [[nodiscard]] bool Next(TJpegSegment& segment);
  // Up to `limit` bytes of the segment's payload; valid until the next call.
  [[nodiscard]] TByteView Payload(const TJpegSegment& segment, uint64_t limit = UINT64_MAX);
  [[nodiscard]] uint64_t Position() const { return m_Position; }
  [[nodiscard]] uint64_t Size() const { return m_Size; }

 private:
  // Up to count bytes at offset (fewer only where the data ends), and lookAhead more when they
  // are read from the file now.
  [[nodiscard]] TByteView Read(uint64_t offset, uint64_t count, uint64_t lookAhead = 0) {
    if (offset >= m_Size) return {};
    const uint64_t want = std::min(count, m_Size - offset);
    TByteView part;
    if (offset >= m_BufferAt && TByteView(m_Buffer).Sub(offset - m_BufferAt, want, part)) return part;
    return ReadFromFile(offset, want, lookAhead);
  }
  [[nodiscard]] TByteView ReadFromFile(uint64_t offset, uint64_t want, uint64_t lookAhead);
  [[nodiscard]] uint8_t ByteAt(uint64_t offset);
  // The first offset at or after `from` that does not hold a fill byte (the size where there is none).
  [[nodiscard]] uint64_t SkipFill(uint64_t from);
  // The next 0xFF at or after `from` that starts a marker; `stray` is set when bytes other than
  // zero were passed.
  [[nodiscard]] uint64_t SkipToMarker(uint64_t from, bool& stray);

  IReadFile& m_File;
  uint64_t m_Size;
  uint64_t m_Position;
  std::string m_Buffer;
  uint64_t m_BufferAt = 0;
};

}  // namespace fennrow

#pragma once
// Small builders for hand-made TIFF and JPEG fixtures.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fennrow::test {

// A TIFF structure written byte by byte in one byte order.
class TTiffBytes {
 public:
  explicit TTiffBytes(bool bigEndian, uint32_t firstDirectory = 8) : m_Be(bigEndian) {
    m_Data = bigEndian ? "MM" : "II";
    U16(42);
    U32(firstDirectory);
  }
  TTiffBytes& U16(uint16_t v) {
    if (m_Be) {
      m_Data.push_back(char(v >> 8));
      m_Data.push_back(char(v));
    } else {
      m_Data.push_back(char(v));
      m_Data.push_back(char(v >> 8));
    }
    return *this;
  }
  TTiffBytes& U32(uint32_t v) {
    return m_Be ? U16(uint16_t(v >> 16)).U16(uint16_t(v)) : U16(uint16_t(v)).U16(uint16_t(v >> 16));
  }
  TTiffBytes& Bytes(std::string_view b) {
    m_Data.append(b);
    return *this;
  }
  // A 12-byte entry whose last 4 bytes are an offset or a number.
  TTiffBytes& Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    return U16(tag).U16(type).U32(count).U32(value);
  }
  // A 12-byte entry with up to 4 inline value bytes (padded).
  TTiffBytes& InlineEntry(uint16_t tag, uint16_t type, uint32_t count, std::string_view value) {
    U16(tag).U16(type).U32(count);
    std::string v(value);
    v.resize(4, '\0');
    return Bytes(v);
  }
  TTiffBytes& Short(uint16_t tag, uint16_t value) {
    U16(tag).U16(3).U32(1).U16(value);
    return U16(0);
  }
  [[nodiscard]] size_t Size() const { return m_Data.size(); }
  [[nodiscard]] const std::string& Str() const { return m_Data; }
  [[nodiscard]] bool BigEndian() const { return m_Be; }

 private:
  bool m_Be;
  std::string m_Data;
};

// A camera block whose only date is the thumbnail's: IFD0 (Make, the EXIF pointer), an EXIF
// directory without dates, IFD1 with its DateTime and a 4-byte JPEG thumbnail.
inline std::string ThumbnailDatedTiff(bool bigEndian = false) {
  TTiffBytes t(bigEndian);
  const uint32_t exif = 38, ifd1 = 56, values = 110;
  t.U16(2).Entry(0x010F, 2, 6, values).Entry(0x8769, 4, 1, exif).U32(ifd1);
  t.U16(1).InlineEntry(0x9000, 7, 4, "0230").U32(0);
  t.U16(4).Short(0x0103, 6).Entry(0x0132, 2, 20, values + 6).Entry(0x0201, 4, 1, values + 26);
  t.Entry(0x0202, 4, 1, 4).U32(0);
  t.Bytes(std::string("Canon\0", 6))
      .Bytes(std::string("2008:05:30 15:56:01\0", 20))
      .Bytes("\xFF\xD8\xFF\xD9");
  return t.Str();
}

// A block without dates whose maker note points at a preview image: PreviewImageStart and
// PreviewImageLength in a directory after the maker's `header` (none: a plain directory).
constexpr uint32_t kPreviewNoteAt = 8 + 2 + 12 + 4 + 2 + 12 + 4;  // where the maker note lies
inline std::string PreviewPointingTiff(uint32_t previewStart, uint32_t previewLength,
                                       std::string_view header = {}) {
  TTiffBytes t(false);
  const uint32_t exif = 8 + 2 + 12 + 4, noteSize = static_cast<uint32_t>(header.size()) + 2 + 2 * 12 + 4;
  t.U16(1).Entry(0x8769, 4, 1, exif).U32(0);
  t.U16(1).Entry(0x927C, 7, noteSize, kPreviewNoteAt).U32(0);
  t.Bytes(header).U16(2).Entry(0x0088, 4, 1, previewStart).Entry(0x0089, 4, 1, previewLength).U32(0);
  return t.Str();
}

inline std::string Segment(uint8_t type, std::string_view payload) {
  std::string s{char(0xFF), char(type)};
  size_t n = payload.size() + 2;
  s.push_back(char(n >> 8));
  s.push_back(char(n));
  s.append(payload);
  return s;
}

inline std::string ExifSegment(std::string_view tiff) {
  return Segment(0xE1, std::string("Exif\0\0", 6) + std::string(tiff));
}

// A minimal baseline frame and scan: enough structure for the container code, not a decodable image.
inline std::string ImageData() {
  std::string sof = Segment(0xC0, std::string("\x08\x00\x10\x00\x20\x01\x01\x11\x00", 9));
  std::string sos = Segment(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6));
  return sof + sos + std::string("\x12\x34\xFF\x00\x56", 5) + "\xFF\xD9";
}

// The preview image a maker keeps after the end of the image.
inline std::string PreviewImage() {
  return std::string("\xFF\xD8\xFF\xDBpreview\xFF\xD9", 13);
}

inline std::string Jpeg(const std::vector<std::string>& segments, std::string_view trailing = {}) {
  std::string j = "\xFF\xD8";
  for (const std::string& s : segments) j += s;
  return j + ImageData() + std::string(trailing);
}

// Where the preview of PreviewJpeg lies, counted from the TIFF header.
inline uint32_t PreviewOffset(std::string_view header = {}) {
  const uint32_t base = 2 + 4 + 6;  // SOI, the APP1 header, "Exif\0\0"
  return static_cast<uint32_t>(2 + ExifSegment(PreviewPointingTiff(0, 0, header)).size() +
                               ImageData().size() - base);
}

// A JPEG with the block of PreviewPointingTiff and the preview after the image data; the pointer
// aims at `start` (PreviewOffset(): the preview).
inline std::string PreviewJpeg(uint32_t start, std::string_view header = {}) {
  const std::string exif =
      ExifSegment(PreviewPointingTiff(start, static_cast<uint32_t>(PreviewImage().size()), header));
  return Jpeg({exif}, PreviewImage());
}

// `jpeg` with an APP0 segment after SOI sized so that a page boundary falls between the first and
// the last byte in which `changed` (of the same size) differs from it.
inline std::string PaddedAcrossPage(const std::string& jpeg, const std::string& changed, size_t page = 4096) {
  size_t first = 0, last = jpeg.size() - 1;
  while (jpeg[first] == changed[first]) ++first;
  while (jpeg[last] == changed[last]) --last;
  size_t pad = (page - last % page) % page;  // moves the last changed byte to the start of a page
  if (pad < 8) pad += page;
  if (first + pad >= (last + pad) / page * page) return {};  // the change is a single byte
  std::string padding = "PAD";
  padding.resize(pad - 4, '\0');
  return jpeg.substr(0, 2) + Segment(0xE0, padding) + jpeg.substr(2);
}

}  // namespace fennrow::test

#pragma once
// Writes a TExifData as the TIFF structure of a JPEG APP1 "Exif" segment.

#include <string>
#include <string_view>
#include <vector>

#include "metadata/UExifData.h"

namespace fennrow {

enum class TImageFormat { Unknown = 0, Jpeg = 1, Tiff = 2 };

// A JPEG segment holds at most 65 535 bytes after its marker.
constexpr size_t kMaxSegmentLength = 65535;

class TExifWriter {
 public:
  TExifWriter() = default;

  // The whole APP1 segment (0xFF 0xE1, length, "Exif\0\0", TIFF structure). Data read from a file is
  // updated in place: changed values are written where they were, and only a directory that gains
  // or loses entries is written again, after the existing data, so that nothing else moves (maker
  // notes keep offsets relative to the TIFF header). Other data is written from scratch. Raises
  // EExifWriter when the segment would exceed 65 535 bytes; "Image format not supported." for
  // anything but JPEG.
  [[nodiscard]] std::string WriteSegment(const TExifData& data,
                                         TImageFormat format = TImageFormat::Jpeg) const;

  // The APP1 segment around a TIFF structure already written (the size check of WriteSegment).
  [[nodiscard]] std::string WrapSegment(std::string_view tiff) const;

  // The TIFF structures of the two routes (header at offset 0).
  [[nodiscard]] std::string WriteNewTiff(const TExifData& data) const;
  [[nodiscard]] std::string UpdateTiff(const TExifData& data) const;
};

}  // namespace fennrow

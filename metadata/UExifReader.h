#pragma once
// Reads the TIFF structure of an EXIF block (or of a whole TIFF file) into a TExifData.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory_resource>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "metadata/UBytes.h"
#include "metadata/UExifData.h"

namespace fennrow {

// "Exif" and two zero bytes at the offset.
[[nodiscard]] bool CheckExifSignature(TByteView data, uint64_t offset);
// "II"/"MM", 42 in that order, the first directory's offset; false on anything else.
[[nodiscard]] bool ReadTiffHeader(TByteView block, bool& bigEndian, uint32_t& firstDirectory);

struct TExifReadOptions {
  bool MakerNotes = false;  // interpret the maker note's directory
  std::string FileName;     // for warning texts
  uint64_t StreamBase = 0;  // position of the TIFF header in the file, for warning texts
  // Called with the bytes of an IPTC-NAA tag found in the primary directory.
  std::function<void(TByteView)> OnIptc;
};

class TExifReader {
 public:
  TExifReader(TExifData& data, std::vector<std::string>& warnings, TExifReadOptions options = {});

  // Reads the TIFF structure whose header is at offset 0 of `block` into the data (tags are added
  // to what it holds). False, with nothing read, when the header is not a TIFF header. Malformed
  // parts become warnings; nothing is read outside the block.
  [[nodiscard]] bool Read(std::string block);

  [[nodiscard]] const std::string& Make() const { return m_Make; }
  [[nodiscard]] const std::string& Model() const { return m_Model; }
  [[nodiscard]] const std::string& ExifVersion() const { return m_ExifVersion; }

 private:
  void ReadDirectory(uint16_t group, uint32_t offset, int depth);
  void ReadMakerNote(const TTag& makerNote, uint32_t valueOffset);
  // One entry; false when the directory ends here.
  bool ReadEntry(uint16_t group, uint32_t entryPos, int index, int depth,
                 int dirIndex);  // dirIndex -1: maker note
  void Store(std::unique_ptr<TTag> tag, int dirIndex);
  void ReadThumbnail();
  void Warn(std::string text);

  TExifData& m_Data;
  std::vector<std::string>& m_Warnings;
  TExifReadOptions m_Options;
  std::shared_ptr<TExifSource> m_Source;
  TByteView m_Block;
  bool m_BigEndian = false;
  std::set<uint32_t> m_Visited;
  // Of the tags in m_Data; its nodes come from a buffer in the reader, so a photo's worth of tags
  // needs no allocation each.
  std::array<std::byte, 16384> m_IndexBuffer;
  std::pmr::monotonic_buffer_resource m_IndexPool{m_IndexBuffer.data(), m_IndexBuffer.size()};
  std::pmr::unordered_map<uint32_t, size_t> m_IndexById{&m_IndexPool};
  int m_DirectoryCount = 0;
  std::string m_Make, m_Model, m_ExifVersion;
  int64_t m_ThumbnailPosition = -1;
  uint32_t m_ThumbnailSize = 0;
  uint32_t m_MakerNoteOffset = 0;
  bool m_HasMakerNote = false;
};

}  // namespace fennrow

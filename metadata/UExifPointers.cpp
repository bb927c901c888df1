#include "metadata/UExifPointers.h"

#include <algorithm>

namespace fennrow {

namespace {

// Tags whose value is the offset of image data: strips, tiles, a JPEG thumbnail.
constexpr uint16_t kImageOffsetTags[] = {0x0111, 0x0144, 0x0201};
// Where the directory of a maker note begins: right at its start, or after the maker's header
// ("AOC\0" and a byte order, "OLYMP\0" and a version, "SONY DSC \0\0\0", "Panasonic\0\0\0", …).
constexpr uint64_t kMakerNoteDirectoryStarts[] = {0, 6, 8, 10, 12, 14, 18};
constexpr uint16_t kMaxMakerNoteEntries = 512;
constexpr int kMaxNoteDepth = 2;
// Bounds the work on a crafted note whose entries all point at directories.
constexpr int kMaxNoteDirectories = 16;

class TPointerScan {
 public:
  TPointerScan(const TExifSource& source, uint64_t limit)
      : m_Block(source.Block), m_Be(source.BigEndian), m_Limit(limit) {}

  [[nodiscard]] bool DirectoryPointsPast(const TExifSourceDir& dir) const {
    for (uint32_t i = 0; i < dir.EndIndex; ++i) {
      TIfdEntry e;
      if (!ReadIfdEntry(m_Block, EntryAt(dir.Offset, i), m_Be, e)) break;
      if (e.ValueSize() > 4 && IsPast(e.Field)) return true;
      if (IsImageOffset(e) && IsPast(InlineValue(e))) return true;
      if (dir.Group == groupid::Exif && e.Number == groupid::MakerNote && e.ValueSize() > 4 &&
          MakerNotePointsPast(e.Field, e.ValueSize())) {
        return true;
      }
    }
    return false;
  }

 private:
  static uint64_t EntryAt(uint64_t directory, uint64_t index) {
    return directory + 2 + kIfdEntrySize * index;
  }

  [[nodiscard]] bool IsPast(uint64_t offset) const { return offset >= m_Block.Size() && offset < m_Limit; }

  static bool IsImageOffset(const TIfdEntry& e) {
    if (e.Count != 1 || (e.Type != tifftype::Long && e.Type != tifftype::Short)) return false;
    for (uint16_t tag : kImageOffsetTags) {
      if (e.Number == tag) return true;
    }
    return false;
  }

  // A SHORT value stands in the first two bytes of the field.
  [[nodiscard]] uint32_t InlineValue(const TIfdEntry& e) const {
    if (e.Type != tifftype::Short) return e.Field;
    return m_Be ? e.Field >> 16 : e.Field & 0xFFFF;
  }

  // Makers count a note's offsets from the TIFF header or from the note's own start; a value
  // is taken as a pointer past the block under either.
  [[nodiscard]] bool MakerNotePointsPast(uint64_t note, uint64_t size) const {
    TByteView bytes;
    if (!m_Block.Sub(note, size, bytes)) return false;
    for (uint64_t start : kMakerNoteDirectoryStarts) {
      if (IsPlausibleDirectory(bytes, start)) return NoteDirectoryPointsPast(bytes, note, start, 0);
    }
    return false;
  }

  // The directory at `at` of the note, and the sub-directories its entries point to inside it.
  [[nodiscard]] bool NoteDirectoryPointsPast(TByteView bytes, uint64_t note, uint64_t at, int depth) const {
    uint16_t count = 0;
    if (m_DirectoriesLeft == 0 || !bytes.ReadU16(at, m_Be, count)) return false;
    --m_DirectoriesLeft;
    for (uint16_t i = 0; i < count; ++i) {
      TIfdEntry e;
      if (!ReadIfdEntry(bytes, EntryAt(at, i), m_Be, e)) return false;
      const bool fourBytes =
          e.Type == tifftype::Long || e.Type == tifftype::Undefined || e.Type == tifftype::Ifd;
      if ((fourBytes || e.ValueSize() > 4) && (IsPast(e.Field) || IsPast(note + e.Field))) return true;
      if (depth >= kMaxNoteDepth || e.Count != 1 || !fourBytes) continue;
      // A sub-directory, by either count of offsets.
      for (uint64_t sub : {uint64_t{e.Field}, uint64_t{e.Field} - std::min<uint64_t>(e.Field, note)}) {
        if (sub != at && IsPlausibleDirectory(bytes, sub) &&
            NoteDirectoryPointsPast(bytes, note, sub, depth + 1)) {
          return true;
        }
      }
    }
    return false;
  }

  // A count that fits the note, and entries of known types only.
  [[nodiscard]] bool IsPlausibleDirectory(TByteView bytes, uint64_t at) const {
    uint16_t n = 0;
    if (!bytes.ReadU16(at, m_Be, n) || n == 0 || n > kMaxMakerNoteEntries ||
        !bytes.Fits(at, 2 + uint64_t{kIfdEntrySize} * n)) {
      return false;
    }
    for (uint16_t i = 0; i < n; ++i) {
      TIfdEntry e;
      if (!ReadIfdEntry(bytes, EntryAt(at, i), m_Be, e) || e.Type < 1 || e.Type > 13) return false;
    }
    return true;
  }

  TByteView m_Block;
  bool m_Be;
  uint64_t m_Limit;
  mutable int m_DirectoriesLeft = kMaxNoteDirectories;
};

}  // namespace

bool PointsPastBlock(const TExifSource& source, uint64_t limit) {
  if (limit <= source.Block.size()) return false;
  const TPointerScan scan(source, limit);
  for (const TExifSourceDir& dir : source.Dirs) {
    if (scan.DirectoryPointsPast(dir)) return true;
  }
  return false;
}

}  // namespace fennrow

#include "metadata/UExifReader.h"

#include "metadata/UJpegSegments.h"
#include "metadata/UMetadataErrors.h"

namespace fennrow {

namespace {

// Real files nest three levels (IFD0 → EXIF → interoperability); anything deeper is refused, and
// so is an implausible number of directories, so that crafted pointer chains cannot run long.
constexpr int kMaxDepth = 4;
constexpr int kMaxDirectories = 32;
constexpr uint16_t kMaxThumbnailEntries = 10;

// A thumbnail position or size of another type (text, say) is no position at all.
bool IsUnsignedInteger(uint16_t type) {
  return type == tifftype::Byte || type == tifftype::Short || type == tifftype::Long;
}

std::string IdName(uint32_t id) {
  std::string name = "Tag$0000";
  for (size_t i = 7, n = NumberOf(id); n > 0; --i, n >>= 4) name[i] = "0123456789ABCDEF"[n & 15];
  return name;
}

}  // namespace

bool CheckExifSignature(TByteView data, uint64_t offset) {
  return data.StartsWith(offset, kExifSignature);
}

bool ReadTiffHeader(TByteView block, bool& bigEndian, uint32_t& firstDirectory) {
  if (block.StartsWith(0, "MM")) {
    bigEndian = true;
  } else if (block.StartsWith(0, "II")) {
    bigEndian = false;
  } else {
    return false;
  }
  uint16_t magic = 0;
  return block.ReadU16(2, bigEndian, magic) && magic == 42 && block.ReadU32(4, bigEndian, firstDirectory);
}

TExifReader::TExifReader(TExifData& data, std::vector<std::string>& warnings, TExifReadOptions options)
    : m_Data(data), m_Warnings(warnings), m_Options(std::move(options)) {}

void TExifReader::Warn(std::string text) {
  m_Warnings.push_back(std::move(text));
}

bool TExifReader::Read(std::string block) {
  uint32_t first = 0;
  bool bigEndian = false;
  if (!ReadTiffHeader(TByteView(block), bigEndian, first)) return false;
  m_Source = std::make_shared<TExifSource>();
  m_Source->Block = std::move(block);
  m_Source->BigEndian = bigEndian;
  m_Block = TByteView(m_Source->Block);
  m_BigEndian = bigEndian;
  m_ThumbnailPosition = -1;
  m_ThumbnailSize = 0;
  m_Data.SetBigEndian(bigEndian);
  m_IndexById.clear();
  m_IndexById.reserve(256);  // a photo's tags without growing the table
  for (size_t i = 0; i < m_Data.Count(); ++i) m_IndexById.emplace(m_Data[i].Id, i);

  ReadDirectory(groupid::Primary, first, 0);
  if (const TExifSourceDir* ifd0 = m_Source->Dir(groupid::Primary)) {
    uint32_t next = 0;
    uint64_t nextPos = uint64_t{ifd0->Offset} + 2 + 12ull * ifd0->EntryCount;
    if (!ifd0->Truncated && m_Block.ReadU32(nextPos, m_BigEndian, next) && next != 0 &&
        m_Block.Fits(next, 2)) {
      ReadDirectory(groupid::Thumbnail, next, 1);
      ReadThumbnail();
    }
  }
  if (m_HasMakerNote) {
    if (const TTag* note = m_Data.TagById(MakeTagId(groupid::Exif, groupid::MakerNote))) {
      ReadMakerNote(*note, m_MakerNoteOffset);
    }
  }
  m_Source->ThumbnailOffset = m_ThumbnailPosition;
  m_Source->ThumbnailSize = m_ThumbnailSize;
  m_Data.SetSource(m_Source);
  return true;
}

void TExifReader::ReadDirectory(uint16_t group, uint32_t offset, int depth) {
  if (depth > kMaxDepth || m_DirectoryCount >= kMaxDirectories) {
    Warn(FormatText("Directory $%.4x nested too deeply; not read.", group));
    return;
  }
  // Such a "directory" would share its bytes with the header, which a rewrite of its entries in
  // place would then break.
  if (offset < 8) {
    Warn(FormatText("Directory $%.4x at offset %u lies inside the TIFF header; not read.", group, offset));
    return;
  }
  if (!m_Visited.insert(offset).second) {
    Warn(FormatText("Directory $%.4x at offset %u was read before; not read again.", group, offset));
    return;
  }
  if (m_Source->Dir(group)) {
    Warn(FormatText("Second directory $%.4x at offset %u; not read.", group, offset));
    return;
  }
  ++m_DirectoryCount;
  uint16_t count = 0;
  if (!m_Block.ReadU16(offset, m_BigEndian, count)) {
    Warn(FormatText("Read incomplete IFD record at stream position %d.",
                    static_cast<int>(m_Options.StreamBase + offset)));
    return;
  }
  if (group == groupid::Thumbnail && count > kMaxThumbnailEntries) {
    Warn("More thumbnail tags than expected.");
    return;
  }
  m_Source->Dirs.push_back({group, offset, count, false, 0, {}});
  int dirIndex = static_cast<int>(m_Source->Dirs.size() - 1);
  int i = 0;
  while (i < count && ReadEntry(group, offset + 2 + 12u * static_cast<uint32_t>(i), i, depth, dirIndex)) ++i;
  m_Source->Dirs[dirIndex].EndIndex = static_cast<uint16_t>(i);
}

bool TExifReader::ReadEntry(uint16_t group, uint32_t entryPos, int index, int depth, int dirIndex) {
  bool makerNote = dirIndex < 0;
  TIfdEntry e;
  TByteView bytes;
  if (!m_Block.Sub(entryPos, kIfdEntrySize, bytes) || !ReadIfdEntry(bytes, 0, m_BigEndian, e)) {
    Warn(FormatText("Read incomplete IFD record at stream position %d.",
                    static_cast<int>(m_Options.StreamBase + entryPos)));
    // The count promised more than the block holds; forget the rest so that a rewrite keeps it as is.
    if (!makerNote) m_Source->Dirs[dirIndex].Truncated = true;
    return false;
  }
  if (bytes.IsAllZero()) return true;  // a filler entry
  const uint16_t number = e.Number, type = e.Type;
  if (number == 0 && type == 0) return false;
  if (type < 1 || type > 13) {
    Warn(FormatText("Incorrect tag type %d: Index=%d, TagID=$%.04x, File:\"%s\"", type, index, number,
                    m_Options.FileName.c_str()));
    return true;
  }
  const uint64_t size = e.ValueSize();
  const uint64_t valuePos = e.ValueOffset(entryPos);
  TByteView value;
  if (!m_Block.Sub(valuePos, size, value)) {
    Warn(FormatText("Tag $%.4x of directory $%.4x points outside the EXIF data; ignored.", number, group));
    return true;
  }
  uint32_t id = MakeTagId(group, number);
  const TTagDef* def = TTagDefList::Instance().FindById(id);
  auto tag = std::make_unique<TTag>();
  tag->Id = id;
  tag->Name = def ? def->Name : IdName(id);
  tag->Class = def ? def->Class : DefaultClassForType(type);
  tag->Type = type;
  tag->Count = e.Count;
  tag->BigEndian = m_BigEndian;
  tag->Raw.assign(value.Str());
  if (makerNote) {
    tag->Options |= tagopt::ReadOnly;
  } else {
    tag->SourceEntry = entryPos;
  }

  bool follow = type == tifftype::Ifd || (def && def->Class == ETagClass::SubIFDTag);
  // The first of two pointers to one directory is the one followed; the tag kept must be it, or a
  // rewrite would move the directory and point the second one to it, which a reader never follows.
  if (follow && !makerNote && m_IndexById.count(id)) {
    Warn(FormatText("Second pointer $%.4x in directory $%.4x; ignored.", number, group));
    return true;
  }
  uint32_t target = 0;
  const bool hasTarget = value.ReadU32(0, m_BigEndian, target);
  if (!makerNote) {
    if ((group == groupid::Primary || group == groupid::Exif) && (number == 0x010F || number == 0x0110)) {
      (number == 0x010F ? m_Make : m_Model) = tag->AsString();
    } else if (group == groupid::Primary && number == groupid::Iptc && size > 0 && m_Options.OnIptc) {
      m_Options.OnIptc(value);
    } else if (group == groupid::Thumbnail && number == 0x0201 && size > 0 && IsUnsignedInteger(type)) {
      m_ThumbnailPosition = static_cast<int64_t>(tag->AsInteger());
    } else if (group == groupid::Thumbnail && number == 0x0202 && size > 0 && IsUnsignedInteger(type)) {
      m_ThumbnailSize = static_cast<uint32_t>(tag->AsInteger());
    } else if (group == groupid::Exif && number == 0x9000) {
      m_ExifVersion = tag->Raw;
    } else if (group == groupid::Exif && number == groupid::MakerNote && m_Options.MakerNotes) {
      m_HasMakerNote = true;
      m_MakerNoteOffset = static_cast<uint32_t>(valuePos);
    }
  }
  Store(std::move(tag), dirIndex);
  // Only the known sub-directories are followed, and never from inside a maker note.
  if (follow && !makerNote && number != groupid::Primary && number != groupid::Thumbnail && hasTarget &&
      m_Block.Fits(target, 2)) {
    ReadDirectory(number, target, depth + 1);
  }
  return true;
}

void TExifReader::Store(std::unique_ptr<TTag> tag, int dirIndex) {
  auto [it, added] = m_IndexById.emplace(tag->Id, m_Data.Count());
  if (!added) {
    uint32_t replacedEntry = m_Data[it->second].SourceEntry;
    for (TExifSourceDir& d : m_Source->Dirs) std::erase(d.StoredEntries, replacedEntry);
  }
  if (dirIndex >= 0) m_Source->Dirs[dirIndex].StoredEntries.push_back(tag->SourceEntry);
  if (added) {
    m_Data.Append(std::move(tag));
  } else {
    m_Data.Replace(it->second, std::move(tag));
  }
}

void TExifReader::ReadThumbnail() {
  if (m_ThumbnailPosition < 0 || m_ThumbnailSize == 0) return;
  TByteView thumb;
  if (!m_Block.Sub(static_cast<uint64_t>(m_ThumbnailPosition), m_ThumbnailSize, thumb)) {
    Warn("Could not read thumbnail image.");
  } else if (!thumb.StartsWith(0, "\xFF\xD8")) {
    Warn("Only jpeg images accepted for thumbnail.");
  } else if (thumb.Size() > kMaxThumbnailSize) {
    Warn("Thumbnail too large.");
  } else {
    m_Data.SetThumbnailBytes(std::string(thumb.Str()));
    m_Source->Thumbnail = m_Data.Thumbnail();
  }
}

void TExifReader::ReadMakerNote(const TTag& makerNote, uint32_t valueOffset) {
  // The generic reader: a plain TIFF directory at the start of the note, its offsets relative to
  // the TIFF header. Notes in another layout are left alone (they are kept as raw bytes).
  uint16_t count = 0;
  uint64_t noteSize = makerNote.Raw.size();
  if (!m_Block.ReadU16(valueOffset, m_BigEndian, count) || count == 0 || count > 512 ||
      2 + 12ull * count > noteSize) {
    return;
  }
  for (uint16_t i = 0; i < count; ++i) {
    TIfdEntry e;
    if (!ReadIfdEntry(m_Block, valueOffset + 2 + uint64_t{kIfdEntrySize} * i, m_BigEndian, e) || e.Type < 1 ||
        e.Type > 13) {
      return;
    }
  }
  for (uint16_t i = 0; i < count; ++i) {
    if (!ReadEntry(groupid::MakerNote, valueOffset + 2 + 12u * i, i, kMaxDepth, -1)) break;
  }
}

}  // namespace fennrow

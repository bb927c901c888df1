#pragma once
// The in-memory EXIF model: an ordered list of flat tags, each with its raw value bytes in the
// byte order of the data it belongs to.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/UDateTime.h"
#include "metadata/UBytes.h"
#include "metadata/UTagDefs.h"

namespace fennrow {

namespace tagopt {
constexpr uint32_t ReadOnly = 1;
constexpr uint32_t NoWrite = 2;  // left out when the data is written
}  // namespace tagopt

struct TTag {
  uint32_t Id = 0;
  std::string Name;
  uint16_t Type = 0;
  uint32_t Count = 0;
  std::string Raw;  // exactly TypeSize(Type) × Count bytes
  bool BigEndian = false;
  uint32_t Options = 0;
  ETagClass Class = ETagClass::Tag;
  // Where the reader found the 12-byte directory entry, relative to the TIFF header; 0 = not read
  // from a file. The in-place writer uses it to leave everything it does not change where it was.
  uint32_t SourceEntry = 0;

  [[nodiscard]] uint16_t Number() const { return NumberOf(Id); }
  [[nodiscard]] uint16_t GroupId() const { return GroupOf(Id); }
  [[nodiscard]] TTagGroup Group() const { return TagGroupOfId(Id); }
  [[nodiscard]] bool IsDateTime() const { return Class == ETagClass::DateTimeTag; }
  [[nodiscard]] bool IsReadOnly() const { return (Options & tagopt::ReadOnly) != 0; }

  // The text up to the first zero byte.
  [[nodiscard]] std::string AsString() const;
  void SetString(std::string_view text);  // ASCII with its terminating zero
  // Integer types only (raises EExif otherwise).
  [[nodiscard]] int64_t AsInteger(uint32_t index = 0) const;
  void SetInteger(int64_t value, uint32_t index = 0);
  // Integer and rational types.
  [[nodiscard]] double AsFloat(uint32_t index = 0) const;
  // "yyyy:mm:dd hh:nn:ss"; 0 when the text is not a valid date-time.
  [[nodiscard]] TDateTime AsDateTime() const;
  void SetDateTime(TDateTime value);
};

// Builds a tag from its definition with the data's byte order; no value yet.
[[nodiscard]] std::unique_ptr<TTag> CreateTag(const TTagDef& def, bool bigEndian);
// "yyyy:mm:dd hh:nn:ss" of a day count, colons whatever the locale; and the parser of the same.
[[nodiscard]] std::string FormatExifDateTime(TDateTime value);
[[nodiscard]] TDateTime ParseExifDateTime(std::string_view text);

// One 12-byte directory entry as stored.
struct TIfdEntry {
  uint16_t Number = 0, Type = 0;
  uint32_t Count = 0;
  uint32_t Field = 0;  // the value itself (up to 4 bytes), or the offset of the value
  [[nodiscard]] uint64_t ValueSize() const { return uint64_t{TypeSize(Type)} * Count; }
  // Where the value lies, for an entry at entryOffset.
  [[nodiscard]] uint64_t ValueOffset(uint64_t entryOffset) const {
    return ValueSize() > 4 ? Field : entryOffset + 8;
  }
};
constexpr uint32_t kIfdEntrySize = 12;
// The entry at `offset` of a TIFF block; false when it does not lie wholly inside the block.
[[nodiscard]] inline bool ReadIfdEntry(TByteView block, uint64_t offset, bool bigEndian, TIfdEntry& entry) {
  TByteView e;
  return block.Sub(offset, kIfdEntrySize, e) && e.ReadU16(0, bigEndian, entry.Number) &&
         e.ReadU16(2, bigEndian, entry.Type) && e.ReadU32(4, bigEndian, entry.Count) &&
         e.ReadU32(8, bigEndian, entry.Field);
}

// Where each directory of an EXIF block read from a file lay: lets a save change only what
// changed and keep every other byte (maker notes included) at its offset.
struct TExifSourceDir {
  uint16_t Group = 0;
  uint32_t Offset = 0;  // of the entry count, relative to the TIFF header
  uint16_t EntryCount = 0;
  bool Truncated = false;  // the block ended inside the directory
  uint16_t EndIndex = 0;   // entries read before the directory ended (a rewrite keeps no more)
  // Entry offsets whose tags went into the tag list; entries not listed are kept verbatim.
  std::vector<uint32_t> StoredEntries;
};

struct TExifSource {
  std::string Block;  // the TIFF structure as read (header at 0)
  bool BigEndian = false;
  std::vector<TExifSourceDir> Dirs;
  int64_t ThumbnailOffset = -1;  // relative to the header
  uint32_t ThumbnailSize = 0;
  std::string Thumbnail;  // the bytes the reader accepted (empty when it refused them)
  [[nodiscard]] const TExifSourceDir* Dir(uint16_t group) const;
};

class TExifData {
 public:
  explicit TExifData(bool bigEndian = false) : m_BigEndian(bigEndian) {}

  [[nodiscard]] bool BigEndian() const { return m_BigEndian; }
  void SetBigEndian(bool bigEndian) { m_BigEndian = bigEndian; }
  uint32_t Options = 25;

  [[nodiscard]] size_t Count() const { return m_Tags.size(); }
  [[nodiscard]] TTag& operator[](size_t index) { return *m_Tags[index]; }
  [[nodiscard]] const TTag& operator[](size_t index) const { return *m_Tags[index]; }

  // "GROUP.Name" (either group name, ASCII case ignored) or a plain name (the first in list order).
  [[nodiscard]] int FindIndexByName(std::string_view name) const;
  [[nodiscard]] int FindIndexById(uint32_t id) const;
  [[nodiscard]] TTag* TagByName(std::string_view name);
  [[nodiscard]] const TTag* TagByName(std::string_view name) const;
  [[nodiscard]] TTag* TagById(uint32_t id);
  // The existing tag, or a new one from the first definition with that name; nullptr without one.
  TTag* AddTagByName(std::string_view name);
  // Appends the tag after creating missing parent pointers; the new index, or -1 (tag dropped) when
  // a parent has no definition.
  int AddTag(std::unique_ptr<TTag> tag);
  // Replaces the tag with the same id in place, else adds it.
  int AddOrReplace(std::unique_ptr<TTag> tag);
  // False when there is no such tag or it is read-only.
  bool DeleteTagByName(std::string_view name);
  void DeleteTag(size_t index);
  // The reader's route: no parent pointers are created.
  void Append(std::unique_ptr<TTag> tag) { m_Tags.push_back(std::move(tag)); }
  void Replace(size_t index, std::unique_ptr<TTag> tag) { m_Tags[index] = std::move(tag); }
  void Clear();

  [[nodiscard]] const std::string& Thumbnail() const { return m_Thumbnail; }
  [[nodiscard]] bool HasThumbnail() const { return !m_Thumbnail.empty(); }
  // From outside the reader: checks the image and sets the thumbnail tags (raises EExif).
  void SetThumbnail(std::string jpeg, uint32_t width, uint32_t height);
  void RemoveThumbnail();
  // The reader's route: the bytes were checked already.
  void SetThumbnailBytes(std::string jpeg) { m_Thumbnail = std::move(jpeg); }

  // The block this data was read from, when it was read from one.
  [[nodiscard]] const TExifSource* Source() const { return m_Source.get(); }
  void SetSource(std::shared_ptr<const TExifSource> source) { m_Source = std::move(source); }

 private:
  std::vector<std::unique_ptr<TTag>> m_Tags;
  bool m_BigEndian = false;
  std::string m_Thumbnail;
  std::shared_ptr<const TExifSource> m_Source;
};

// Checks applied to every thumbnail (raise EExif with the texts below).
constexpr size_t kMaxThumbnailSize = 65000;

}  // namespace fennrow

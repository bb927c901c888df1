#include "metadata/UExifWriter.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "metadata/UBytes.h"
#include "metadata/UMetadataErrors.h"

namespace fennrow {

namespace {

bool IsWritten(const TTag& tag, uint16_t group) {
  return tag.GroupId() == group && group != groupid::MakerNote && !tag.Raw.empty() &&
         (tag.Options & tagopt::NoWrite) == 0;
}

bool IsPointer(const TTag& tag) {
  return tag.Class == ETagClass::SubIFDTag && tag.Number() != groupid::MakerNote;
}

// Positions come from the block read (or from what this writer wrote); one that is not inside the
// output is a structural error, never a write past its end.
void PatchOrFail(std::string& out, uint64_t offset, std::string_view bytes) {
  if (!TByteEditor(out).Patch(offset, bytes)) throw EExifWriter("Incorrect stream position");
}

void PatchU32OrFail(std::string& out, uint64_t offset, uint32_t value, bool be) {
  if (!TByteEditor(out).PatchU32(offset, value, be)) throw EExifWriter("Incorrect stream position");
}

void AlignEven(std::string& out) {
  if (out.size() % 2 == 1) out.push_back('\0');
}

void PutEntry(std::string& out, uint16_t number, uint16_t type, uint32_t count, std::string_view field,
              bool be) {
  PutU16(out, number, be);
  PutU16(out, type, be);
  PutU32(out, count, be);
  out.append(field);
  out.append(4 - field.size(), '\0');
}

std::vector<const TTag*> WrittenTags(const TExifData& data, uint16_t group) {
  std::vector<const TTag*> tags;
  for (size_t i = 0; i < data.Count(); ++i) {
    if (IsWritten(data[i], group)) tags.push_back(&data[i]);
  }
  // Readers rely on ascending tag order within a directory.
  std::stable_sort(tags.begin(), tags.end(),
                   [](const TTag* a, const TTag* b) { return a->Number() < b->Number(); });
  return tags;
}

// ---- From scratch -------------------------------------------------------------------------------

class TNewTiffWriter {
 public:
  explicit TNewTiffWriter(const TExifData& data) : m_Data(data), m_Be(data.BigEndian()) {}

  std::string Write() {
    m_Out.clear();
    m_Out.append(m_Be ? "MM" : "II", 2);
    PutU16(m_Out, 42, m_Be);
    PutU32(m_Out, 8, m_Be);
    bool thumb = m_Data.HasThumbnail();
    WriteDirectory(groupid::Primary, thumb);
    if (thumb) WriteDirectory(groupid::Thumbnail, false);
    while (!m_Pending.empty()) {
      auto [entryPos, group] = m_Pending.front();
      m_Pending.erase(m_Pending.begin());
      AlignEven(m_Out);
      PatchU32OrFail(m_Out, entryPos + 8, static_cast<uint32_t>(m_Out.size()), m_Be);
      WriteDirectory(group, false);
    }
    return std::move(m_Out);  // called once
  }

 private:
  void WriteDirectory(uint16_t group, bool nextIsThumbnail) {
    std::vector<const TTag*> tags = WrittenTags(m_Data, group);
    size_t start = m_Out.size();
    size_t areaStart = start + 2 + 12 * tags.size() + 4;
    std::string thumbnail = group == groupid::Thumbnail ? m_Data.Thumbnail() : std::string();
    std::string area;
    size_t thumbOffset = areaStart;
    size_t valuesStart = areaStart + thumbnail.size() + thumbnail.size() % 2;
    PutU16(m_Out, static_cast<uint16_t>(tags.size()), m_Be);
    for (const TTag* tag : tags) {
      std::string raw = tag->Raw;
      if (group == groupid::Thumbnail && tag->Number() == 0x0201 && !thumbnail.empty()) {
        raw.clear();
        PutU32(raw, static_cast<uint32_t>(thumbOffset), m_Be);
      }
      if (IsPointer(*tag)) m_Pending.emplace_back(m_Out.size(), tag->Number());
      if (raw.size() <= 4) {
        PutEntry(m_Out, tag->Number(), tag->Type, tag->Count, raw, m_Be);
      } else {
        std::string field;
        PutU32(field, static_cast<uint32_t>(valuesStart + area.size()), m_Be);
        PutEntry(m_Out, tag->Number(), tag->Type, tag->Count, field, m_Be);
        area += raw;
        AlignEven(area);
      }
    }
    size_t next = 0;
    if (nextIsThumbnail) next = valuesStart + area.size();
    if (nextIsThumbnail && next <= 0) throw EExifWriter("Incorrect stream position");
    PutU32(m_Out, static_cast<uint32_t>(next), m_Be);
    m_Out += thumbnail;
    AlignEven(m_Out);
    m_Out += area;
  }

  const TExifData& m_Data;
  bool m_Be;
  std::string m_Out;
  std::vector<std::pair<size_t, uint16_t>> m_Pending;  // entry position, group it points to
};

// ---- In place -----------------------------------------------------------------------------------

class TTiffUpdater {
 public:
  explicit TTiffUpdater(const TExifData& data)
      : m_Data(data), m_Src(*data.Source()), m_Be(m_Src.BigEndian), m_Out(m_Src.Block) {
    // Everything a value written in place must not touch: the header, the directory tables, the
    // thumbnail and the values of the other tags (a maker note's among them).
    m_Occupied.push_back({0, 8, nullptr});
    for (const TExifSourceDir& d : m_Src.Dirs) {
      m_Occupied.push_back({d.Offset, d.Offset + 2 + 12ull * d.EntryCount + 4, nullptr});
    }
    if (m_Src.ThumbnailOffset >= 0) {
      auto t = static_cast<uint64_t>(m_Src.ThumbnailOffset);
      m_Occupied.push_back({t, t + m_Src.ThumbnailSize, nullptr});
    }
    for (size_t i = 0; i < m_Data.Count(); ++i) {
      const TTag& tag = m_Data[i];
      TIfdEntry e;
      if (tag.SourceEntry == 0 || !ReadIfdEntry(TByteView(m_Src.Block), tag.SourceEntry, m_Be, e)) continue;
      if (e.ValueSize() > 4) m_Occupied.push_back({e.Field, e.Field + e.ValueSize(), &tag});
    }
  }

  std::string Update() {
    UpdateThumbnail();
    std::vector<uint16_t> groups = GroupsDeepestFirst();
    for (uint16_t g : groups) UpdateDirectory(g);
    return std::move(m_Out);  // called once
  }

 private:
  // The tag that points to a group's directory (IFD0 and IFD1 have none).
  const TTag* PointerTag(uint16_t group) const {
    for (size_t i = 0; i < m_Data.Count(); ++i) {
      const TTag& t = m_Data[i];
      if (t.Number() == group && t.GroupId() != groupid::MakerNote &&
          (t.Class == ETagClass::SubIFDTag || t.Type == tifftype::Ifd)) {
        return &t;
      }
    }
    return nullptr;
  }

  int Depth(uint16_t group) const {
    int depth = 0;
    for (int guard = 0; guard < 8; ++guard) {
      if (group == groupid::Primary) return depth;
      if (group == groupid::Thumbnail) return depth + 1;
      const TTag* p = PointerTag(group);
      if (!p) return -1;
      group = p->GroupId();
      ++depth;
    }
    return -1;
  }

  std::vector<uint16_t> GroupsDeepestFirst() const {
    std::vector<uint16_t> groups;
    for (const TExifSourceDir& d : m_Src.Dirs) groups.push_back(d.Group);
    for (size_t i = 0; i < m_Data.Count(); ++i) {
      uint16_t g = m_Data[i].GroupId();
      if (g != groupid::MakerNote && std::find(groups.begin(), groups.end(), g) == groups.end())
        groups.push_back(g);
    }
    std::vector<std::pair<int, uint16_t>> ordered;
    for (uint16_t g : groups) {
      int d = Depth(g);
      if (d >= 0 || m_Src.Dir(g)) ordered.emplace_back(d, g);
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](auto& a, auto& b) { return a.first > b.first; });
    std::vector<uint16_t> result;
    for (auto& [d, g] : ordered) result.push_back(g);
    return result;
  }

  const std::string& RawOf(const TTag& tag) const {
    auto it = m_Overrides.find(tag.Id);
    return it != m_Overrides.end() ? it->second : tag.Raw;
  }

  // An offset this update gave a tag is one LONG, whatever type the file had for it: a pointer
  // stored as a RATIONAL, say, would be read from where its new value is not.
  std::pair<uint16_t, uint32_t> TypeAndCountOf(const TTag& tag) const {
    if (m_Overrides.count(tag.Id)) return {tifftype::Long, 1};
    return {tag.Type, tag.Count};
  }

  uint32_t Append(std::string_view bytes) {
    AlignEven(m_Out);
    auto offset = static_cast<uint32_t>(m_Out.size());
    m_Out.append(bytes);
    return offset;
  }

  void UpdateThumbnail() {
    if (m_Data.Thumbnail() == m_Src.Thumbnail || m_Data.Thumbnail().empty()) return;
    std::string offset;
    PutU32(offset, Append(m_Data.Thumbnail()), m_Be);
    m_Overrides[MakeTagId(groupid::Thumbnail, 0x0201)] = offset;
  }

  // Writes a changed value into its entry (and its value area, or a new one when it grew).
  void PatchEntry(const TTag& tag, const std::string& raw) {
    const uint32_t pos = tag.SourceEntry;
    const TByteView src(m_Src.Block);
    TIfdEntry old;
    if (!ReadIfdEntry(src, pos, m_Be, old)) return;
    const uint64_t oldSize = old.ValueSize();
    TByteView oldValue;
    const bool hasOldValue = src.Sub(old.ValueOffset(pos), oldSize, oldValue);
    const auto [type, tagCount] = TypeAndCountOf(tag);
    if (old.Type == type && old.Count == tagCount && hasOldValue && oldValue.Str() == raw) return;
    uint32_t count = tagCount;
    std::string value = raw;
    bool inSlot = false;  // written over the old value where it lies
    if (raw.size() <= 4) {
      value.resize(4, '\0');
    } else if (oldSize > 4 && hasOldValue) {
      inSlot = (raw.size() == oldSize && OnlyItsOwn(tag, old.Field, old.Field + oldSize)) ||
               GrowsIntoItsPadding(tag, old.Field, oldSize, raw) ||
               FitsItsTextSlot(tag, old, oldSize, value, count);
    }
    std::string head;
    PutU16(head, type, m_Be);
    PutU32(head, count, m_Be);
    PatchOrFail(m_Out, pos + 2, head);
    if (raw.size() <= 4) {
      PatchOrFail(m_Out, pos + 8, value);
    } else if (inSlot) {
      PatchOrFail(m_Out, old.Field, value);
    } else {
      PatchU32OrFail(m_Out, pos + 8, Append(raw), m_Be);
    }
  }

  // A text written into the slot of an old text that has room for it, as long as the old one:
  // padded with zeros to the old count, or without its zero where the slot holds exactly its
  // characters. Dates kept with counts of 19, 21 or 26 then stay where they are. A value given
  // without a zero at all (an original's exact bytes put back) keeps its own count.
  bool FitsItsTextSlot(const TTag& tag, const TIfdEntry& old, uint64_t oldSize, std::string& value,
                       uint32_t& count) const {
    if (tag.Type != tifftype::Ascii || old.Type != tifftype::Ascii ||
        !OnlyItsOwn(tag, old.Field, old.Field + oldSize)) {
      return false;
    }
    const std::string_view text = std::string_view(value).substr(0, value.find('\0'));
    if (text.size() > oldSize) return false;
    const bool exact = text.size() == value.size() && tag.Count == value.size();
    std::string padded(text);
    padded.resize(static_cast<size_t>(oldSize), '\0');
    value = std::move(padded);
    count = exact ? tag.Count : old.Count;
    return true;
  }

  std::string NewEntry(const TTag& tag, const std::string& raw) {
    std::string entry, field = raw;
    if (raw.size() > 4) {
      field.clear();
      PutU32(field, Append(raw), m_Be);
    }
    const auto [type, count] = TypeAndCountOf(tag);
    PutEntry(entry, tag.Number(), type, count, field, m_Be);
    return entry;
  }

  // True when [begin, end), the old value of `tag`, overlaps nothing but itself: no other range,
  // unless it is the same range shared with tags that get the same new value (cameras write one
  // date for two tags).
  bool OnlyItsOwn(const TTag& tag, uint64_t begin, uint64_t end) const {
    bool own = false;
    for (const TRange& r : m_Occupied) {
      if (r.Begin >= end || begin >= r.End) continue;
      if (r.Begin != begin || r.End != end || !r.Owner) return false;
      if (r.Owner == &tag) {
        own = true;
      } else if (r.Owner->Type != tag.Type || r.Owner->Count != tag.Count || RawOf(*r.Owner) != RawOf(tag)) {
        return false;
      }
    }
    return own;
  }

  // A value one byte longer than the old one whose last byte is already there, in the pad byte
  // that brings the old value to a word boundary, which nothing else claims: a date written
  // with its terminating zero over one stored without it. Only the entry's count then changes
  // outside the old value.
  bool GrowsIntoItsPadding(const TTag& tag, uint64_t field, uint64_t oldSize, const std::string& raw) const {
    const uint64_t pad = field + oldSize;
    uint8_t padByte = 0;
    if (raw.size() != oldSize + 1 || pad % 2 == 0 || !TByteView(m_Src.Block).Fits(field, raw.size()) ||
        !TByteView(m_Src.Block).ReadU8(pad, padByte) || padByte != static_cast<uint8_t>(raw.back()) ||
        !OnlyItsOwn(tag, field, pad)) {
      return false;
    }
    return std::none_of(m_Occupied.begin(), m_Occupied.end(),
                        [pad](const TRange& r) { return r.Begin <= pad && pad < r.End; });
  }

  void UpdateDirectory(uint16_t group) {
    const TExifSourceDir* dir = m_Src.Dir(group);
    std::vector<const TTag*> current;
    for (size_t i = 0; i < m_Data.Count(); ++i) {
      const TTag& t = m_Data[i];
      if (t.GroupId() == group && group != groupid::MakerNote && (t.Options & tagopt::NoWrite) == 0 &&
          (t.SourceEntry != 0 || !RawOf(t).empty())) {
        current.push_back(&t);
      }
    }
    bool rebuild = false;
    for (const TTag* t : current) rebuild = rebuild || t->SourceEntry == 0;
    if (dir && !rebuild) {
      std::vector<uint32_t> kept;
      kept.reserve(current.size());
      for (const TTag* t : current) kept.push_back(t->SourceEntry);
      std::sort(kept.begin(), kept.end());
      for (uint32_t stored : dir->StoredEntries)
        rebuild = rebuild || !std::binary_search(kept.begin(), kept.end(), stored);
    }
    for (const TTag* t : current) {
      if (t->SourceEntry != 0) PatchEntry(*t, RawOf(*t));
    }
    if (!rebuild) return;
    if (group == groupid::Thumbnail && current.empty()) {
      SetDirectoryOffset(group, 0);
      return;
    }

    // Surviving entries (patched above, unknown ones verbatim), then the new ones, in tag order.
    std::vector<std::pair<uint16_t, std::string>> entries;  // tag number, the 12 bytes
    uint32_t next = 0;
    if (dir) {
      const TByteView out(m_Out);
      for (uint32_t i = 0; i < dir->EndIndex; ++i) {
        const uint32_t pos = dir->Offset + 2 + kIfdEntrySize * i;
        TIfdEntry e;
        TByteView bytes;
        if (!ReadIfdEntry(out, pos, m_Be, e) || !out.Sub(pos, kIfdEntrySize, bytes)) break;
        bool stored =
            std::find(dir->StoredEntries.begin(), dir->StoredEntries.end(), pos) != dir->StoredEntries.end();
        bool kept =
            std::any_of(current.begin(), current.end(), [&](const TTag* t) { return t->SourceEntry == pos; });
        if ((stored && !kept) || bytes.IsAllZero()) continue;
        entries.emplace_back(e.Number, std::string(bytes.Str()));
      }
      const uint64_t nextPos = uint64_t{dir->Offset} + 2 + uint64_t{kIfdEntrySize} * dir->EntryCount;
      if (dir->Truncated || !out.ReadU32(nextPos, m_Be, next)) next = 0;
    }
    if (group == groupid::Primary && m_NewThumbnailOffset) next = *m_NewThumbnailOffset;
    for (const TTag* t : current) {
      if (t->SourceEntry == 0) entries.emplace_back(t->Number(), NewEntry(*t, RawOf(*t)));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string block;
    PutU16(block, static_cast<uint16_t>(entries.size()), m_Be);
    for (const auto& e : entries) block += e.second;
    PutU32(block, next, m_Be);
    uint32_t offset = Append(block);
    SetDirectoryOffset(group, offset);
    if (group == groupid::Primary && next != 0)
      FollowWithThumbnailDirectory(offset + 2 + 12 * static_cast<uint32_t>(entries.size()), next);
  }

  // A rewritten IFD0 is followed by a copy of the IFD1 table, as in a freshly written file: some
  // readers bound the next directory by the bytes from IFD0 to the end of the block, and an IFD1
  // left before the new IFD0 (or larger than it) would appear cut short. Its values stay where
  // they are, so only the table moves.
  // The table is copied whether or not the reader took its tags in (it refuses an IFD1 of more
  // than a thumbnail's entries); a count no directory has is left where it is.
  void FollowWithThumbnailDirectory(uint32_t nextField, uint32_t ifd1) {
    constexpr uint16_t kMaxCopiedEntries = 256;
    uint16_t count = 0;
    if (!TByteView(m_Out).ReadU16(ifd1, m_Be, count) || count == 0 || count > kMaxCopiedEntries) return;
    TByteView table;
    if (!TByteView(m_Out).Sub(ifd1, 2 + uint64_t{kIfdEntrySize} * count + 4, table)) return;
    const std::string copy(table.Str());  // Append may move the buffer the view points into
    PatchU32OrFail(m_Out, nextField, Append(copy), m_Be);
  }

  void SetDirectoryOffset(uint16_t group, uint32_t offset) {
    if (group == groupid::Primary) {
      PatchU32OrFail(m_Out, 4, offset, m_Be);
    } else if (group == groupid::Thumbnail) {
      const TExifSourceDir* ifd0 = m_Src.Dir(groupid::Primary);
      m_NewThumbnailOffset = offset;
      // A block cut short inside IFD0 has no next-directory field to point.
      const uint64_t nextPos =
          ifd0 ? uint64_t{ifd0->Offset} + 2 + uint64_t{kIfdEntrySize} * ifd0->EntryCount : 0;
      if (ifd0 && !ifd0->Truncated && TByteView(m_Out).Fits(nextPos, 4))
        PatchU32OrFail(m_Out, nextPos, offset, m_Be);
    } else if (const TTag* pointer = PointerTag(group)) {
      std::string raw;
      PutU32(raw, offset, m_Be);
      m_Overrides[pointer->Id] = raw;
    }
  }

  const TExifData& m_Data;
  const TExifSource& m_Src;
  bool m_Be;
  std::string m_Out;
  std::map<uint32_t, std::string> m_Overrides;
  std::optional<uint32_t> m_NewThumbnailOffset;
  // A range of the block something lies in, and the tag whose value it is (none for the header,
  // the directory tables and the thumbnail).
  struct TRange {
    uint64_t Begin, End;
    const TTag* Owner;
  };
  std::vector<TRange> m_Occupied;
};

}  // namespace

std::string TExifWriter::WriteNewTiff(const TExifData& data) const {
  return TNewTiffWriter(data).Write();
}

std::string TExifWriter::UpdateTiff(const TExifData& data) const {
  if (!data.Source() || data.Source()->BigEndian != data.BigEndian()) return WriteNewTiff(data);
  return TTiffUpdater(data).Update();
}

std::string TExifWriter::WriteSegment(const TExifData& data, TImageFormat format) const {
  if (format != TImageFormat::Jpeg) throw EExifWriter("Image format not supported.");
  return WrapSegment(UpdateTiff(data));
}

std::string TExifWriter::WrapSegment(std::string_view tiff) const {
  if (tiff.size() > kMaxSegmentLength - 8) {
    throw EExifWriter(FormatText("EXIF data of %zu bytes does not fit into a JPEG segment.", tiff.size()));
  }
  std::string segment("\xFF\xE1", 2);
  PutU16(segment, static_cast<uint16_t>(tiff.size() + 8), true);
  segment.append("Exif\0\0", 6);
  segment += tiff;
  return segment;
}

}  // namespace fennrow

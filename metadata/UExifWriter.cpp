#include "metadata/UExifWriter.h"

#include <algorithm>
#include <map>
#include <optional>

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
      PatchU32(m_Out, entryPos + 8, static_cast<uint32_t>(m_Out.size()), m_Be);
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
    m_Occupied.push_back({0, 8});
    for (const TExifSourceDir& d : m_Src.Dirs)
      m_Occupied.push_back({d.Offset, d.Offset + 2 + 12ull * d.EntryCount + 4});
    if (m_Src.ThumbnailOffset >= 0) {
      auto t = static_cast<uint64_t>(m_Src.ThumbnailOffset);
      m_Occupied.push_back({t, t + m_Src.ThumbnailSize});
    }
    for (size_t i = 0; i < m_Data.Count(); ++i) {
      const TTag& tag = m_Data[i];
      if (tag.SourceEntry == 0 || uint64_t{tag.SourceEntry} + 12 > m_Src.Block.size()) continue;
      uint64_t size = uint64_t{TypeSize(GetU16(Bytes(tag.SourceEntry + 2), m_Be))} *
                      GetU32(Bytes(tag.SourceEntry + 4), m_Be);
      if (size > 4) {
        uint64_t field = GetU32(Bytes(tag.SourceEntry + 8), m_Be);
        m_Occupied.push_back({field, field + size});
      }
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
    uint32_t pos = tag.SourceEntry;
    TByteView src(m_Src.Block);
    uint16_t type = 0;
    uint32_t count = 0, field = 0;
    if (!src.ReadU16(pos + 2, m_Be, type) || !src.ReadU32(pos + 4, m_Be, count) ||
        !src.ReadU32(pos + 8, m_Be, field)) {
      return;
    }
    uint64_t oldSize = uint64_t{TypeSize(type)} * count;
    uint64_t valuePos = oldSize <= 4 ? pos + 8 : field;
    bool sameValue = type == tag.Type && count == tag.Count && raw.size() == oldSize &&
                     src.Fits(valuePos, oldSize) && m_Src.Block.compare(valuePos, oldSize, raw) == 0;
    if (sameValue) return;
    PatchU16(m_Out, pos + 2, tag.Type, m_Be);
    PatchU32(m_Out, pos + 4, tag.Count, m_Be);
    if (raw.size() <= 4) {
      std::string inline4 = raw;
      inline4.resize(4, '\0');
      m_Out.replace(pos + 8, 4, inline4);
    } else if (raw.size() == oldSize && src.Fits(field, oldSize) && OnlyItsOwn(field, field + oldSize)) {
      m_Out.replace(field, raw.size(), raw);
    } else if (GrowsIntoItsPadding(field, oldSize, raw)) {
      m_Out.replace(field, raw.size(), raw);
    } else {
      PatchU32(m_Out, pos + 8, Append(raw), m_Be);
    }
  }

  std::string NewEntry(const TTag& tag, const std::string& raw) {
    std::string entry, field = raw;
    if (raw.size() > 4) {
      field.clear();
      PutU32(field, Append(raw), m_Be);
    }
    PutEntry(entry, tag.Number(), tag.Type, tag.Count, field, m_Be);
    return entry;
  }

  // True when [begin, end) overlaps nothing but exactly itself.
  bool OnlyItsOwn(uint64_t begin, uint64_t end) const {
    int own = 0;
    for (auto [b, e] : m_Occupied) {
      if (b == begin && e == end) {
        ++own;
      } else if (b < end && begin < e) {
        return false;
      }
    }
    return own == 1;
  }

  // A value one byte longer than the old one whose last byte is already there, in the pad byte
  // that brings the old value to a word boundary, which nothing else claims: a date written
  // with its terminating zero over one stored without it. Only the entry's count then changes
  // outside the old value.
  bool GrowsIntoItsPadding(uint64_t field, uint64_t oldSize, const std::string& raw) const {
    const uint64_t pad = field + oldSize;
    if (raw.size() != oldSize + 1 || pad % 2 == 0 || !TByteView(m_Src.Block).Fits(field, raw.size()) ||
        m_Src.Block[pad] != raw.back() || !OnlyItsOwn(field, pad)) {
      return false;
    }
    return std::none_of(m_Occupied.begin(), m_Occupied.end(),
                        [pad](auto r) { return r.first <= pad && pad < r.second; });
  }

  const uint8_t* Bytes(size_t pos) const { return reinterpret_cast<const uint8_t*>(m_Out.data()) + pos; }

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
    std::vector<std::string> entries;
    uint32_t next = 0;
    if (dir) {
      uint32_t read = dir->EndIndex;
      for (uint32_t i = 0; i < read; ++i) {
        uint32_t pos = dir->Offset + 2 + 12 * i;
        if (pos > m_Src.Block.size() || m_Src.Block.size() - pos < 12) break;
        bool stored =
            std::find(dir->StoredEntries.begin(), dir->StoredEntries.end(), pos) != dir->StoredEntries.end();
        bool kept =
            std::any_of(current.begin(), current.end(), [&](const TTag* t) { return t->SourceEntry == pos; });
        std::string entry = m_Out.substr(pos, 12);
        if ((stored && !kept) || entry == std::string(12, '\0')) continue;
        entries.push_back(entry);
      }
      uint64_t nextPos = uint64_t{dir->Offset} + 2 + 12ull * dir->EntryCount;
      if (!dir->Truncated && nextPos + 4 <= m_Out.size()) next = GetU32(Bytes(nextPos), m_Be);
    }
    if (group == groupid::Primary && m_NewThumbnailOffset) next = *m_NewThumbnailOffset;
    for (const TTag* t : current) {
      if (t->SourceEntry == 0) entries.push_back(NewEntry(*t, RawOf(*t)));
    }
    std::stable_sort(entries.begin(), entries.end(), [this](const std::string& a, const std::string& b) {
      return GetU16(reinterpret_cast<const uint8_t*>(a.data()), m_Be) <
             GetU16(reinterpret_cast<const uint8_t*>(b.data()), m_Be);
    });
    std::string block;
    PutU16(block, static_cast<uint16_t>(entries.size()), m_Be);
    for (const std::string& e : entries) block += e;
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
    uint64_t size = 2 + 12ull * count + 4;
    if (uint64_t{ifd1} + size > m_Out.size()) return;
    std::string table = m_Out.substr(ifd1, static_cast<size_t>(size));
    PatchU32(m_Out, nextField, Append(table), m_Be);
  }

  void SetDirectoryOffset(uint16_t group, uint32_t offset) {
    if (group == groupid::Primary) {
      PatchU32(m_Out, 4, offset, m_Be);
    } else if (group == groupid::Thumbnail) {
      const TExifSourceDir* ifd0 = m_Src.Dir(groupid::Primary);
      m_NewThumbnailOffset = offset;
      if (ifd0 && !ifd0->Truncated) {
        uint64_t nextPos = uint64_t{ifd0->Offset} + 2 + 12ull * ifd0->EntryCount;
        if (nextPos + 4 <= m_Out.size()) PatchU32(m_Out, nextPos, offset, m_Be);
      }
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
  std::vector<std::pair<uint64_t, uint64_t>> m_Occupied;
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
  std::string segment("\xFF\xE1\0\0Exif\0\0", 10);
  if (tiff.size() > kMaxSegmentLength - 8) {
    throw EExifWriter(FormatText("EXIF data of %zu bytes does not fit into a JPEG segment.", tiff.size()));
  }
  segment += tiff;
  PatchU16(segment, 2, static_cast<uint16_t>(segment.size() - 2), true);
  return segment;
}

}  // namespace fennrow

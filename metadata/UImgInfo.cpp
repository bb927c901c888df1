#include "metadata/UImgInfo.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "metadata/UExifReader.h"

namespace fennrow {

namespace {

// The namespace identifier the XMP standard fixes for JPEG APP1 segments, with its zero byte.
const std::string_view kXmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);
const std::string_view kExifSignature("Exif\0\0", 6);
const std::string_view kPhotoshopSignature("Photoshop 3.0\0", 14);
// Bigger TIFF files are not read into memory for their metadata.
constexpr uint64_t kMaxTiffBytes = 256ull << 20;

bool ReadExact(IReadFile& s, uint64_t offset, size_t count, std::string& out) {
  out.resize(count);
  size_t got = 0;
  if (count == 0) return true;
  if (!s.ReadAt(offset, out.data(), count, got).Ok() || got != count) return false;
  return true;
}

bool IsStandalone(uint8_t type) {
  return type == 0x01 || type == 0xD8 || (type >= 0xD0 && type <= 0xD7);
}

std::string DefaultJfifSegment() {
  // Length 16, "JFIF", version 1.02, dots per inch, 72 × 72, no thumbnail.
  return std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x02\x01\x00\x48\x00\x48\x00\x00", 18);
}

struct TSegment {
  uint8_t Type = 0;
  size_t Start = 0, End = 0;  // the whole segment, marker (and fill bytes) included
  size_t Payload = 0;         // start of the payload
};

bool PayloadStartsWith(std::string_view src, const TSegment& seg, std::string_view prefix) {
  return seg.End - seg.Payload >= prefix.size() && src.compare(seg.Payload, prefix.size(), prefix) == 0;
}

// The segments of a JPEG before its image data; `tail` receives where the rest (SOS or EOI, or
// whatever follows) begins.
std::vector<TSegment> SplitSegments(std::string_view src, size_t& tail) {
  if (src.size() < 2 || static_cast<uint8_t>(src[0]) != 0xFF || static_cast<uint8_t>(src[1]) != 0xD8) {
    throw EExif("Defective JPEG structure: Segment marker ($FF) expected.");
  }
  std::vector<TSegment> segs;
  size_t pos = 2;
  auto at = [&src](size_t i) { return static_cast<uint8_t>(src[i]); };
  for (;;) {
    if (pos >= src.size()) {
      tail = src.size();
      return segs;
    }
    size_t start = pos;
    if (at(pos) != 0xFF) {
      if (at(pos) != 0) throw EExif("Defective JPEG structure: Segment marker ($FF) expected.");
      while (pos < src.size() && at(pos) == 0) ++pos;
      if (pos >= src.size()) {
        tail = start;
        return segs;
      }
      if (at(pos) != 0xFF) throw EExif("Defective JPEG structure: Segment marker ($FF) expected.");
    }
    while (pos < src.size() && at(pos) == 0xFF) ++pos;
    if (pos >= src.size()) throw EExif("Defective JPEG structure: Incomplete segment header");
    uint8_t type = at(pos++);
    if (type == 0xDA || type == 0xD9) {
      tail = start;
      return segs;
    }
    if (IsStandalone(type)) {
      if (type != 0xD8) segs.push_back({type, start, pos, pos});
      continue;
    }
    if (src.size() - pos < 2) throw EExif("Defective JPEG structure: Incomplete segment header");
    size_t length = size_t{at(pos)} << 8 | at(pos + 1);
    if (length < 2) {
      segs.push_back({type, start, pos + 2, pos + 2});
      pos += 2;
      continue;
    }
    if (length > src.size() - pos) throw EExif(FormatText("Read/write error in segment $FF%.2x", type));
    segs.push_back({type, start, pos + length, pos + 2});
    pos += length;
  }
}

}  // namespace

TOsResult TMemoryReadFile::ReadAt(uint64_t offset, void* buffer, size_t count, size_t& got) {
  got = 0;
  if (offset >= m_Data.size()) return TOsResult::Success();
  got = static_cast<size_t>(std::min<uint64_t>(count, m_Data.size() - offset));
  std::memcpy(buffer, m_Data.data() + offset, got);
  return TOsResult::Success();
}

TImgInfo::TImgInfo(uint32_t kinds, IFileSystem* fileSystem) : m_Kinds(kinds), m_Fs(fileSystem) {}

TImgInfo::~TImgInfo() = default;

void TImgInfo::Reset() {
  m_Warnings.clear();
  m_Format = TImageFormat::Unknown;
  m_Width = m_Height = 0;
  m_HasJfif = false;
  m_Jfif.clear();
  m_JfxxThumbnail.clear();
  m_Exif.reset();
  m_Iptc.reset();
  m_Xmp.clear();
  m_Comment.clear();
  m_ExifReplaced = m_ExifSegmentRead = m_IptcSegmentRead = false;
  m_PatchableFile.clear();
  m_OpenFile.reset();
  m_ExifBlockPos = m_ImageDataPos = 0;
  m_WalkToResume.reset();
  m_ExifBlockPatchable = m_ExifAfterApp0Only = false;
  m_LoadedIptc = {};
  m_LoadedXmp.clear();
  m_LoadedComment.clear();
}

TExifData& TImgInfo::CreateExifData(bool bigEndian) {
  m_Warnings.clear();
  m_Exif = std::make_unique<TExifData>(bigEndian);
  m_ExifReplaced = true;
  return *m_Exif;
}

TIptcData& TImgInfo::CreateIptcData() {
  if (!m_Iptc) m_Iptc = std::make_unique<TIptcData>();
  return *m_Iptc;
}

void TImgInfo::LoadFromBytes(std::string_view bytes) {
  TMemoryReadFile file(bytes);
  LoadFromStream(file);
}

void TImgInfo::LoadFromStream(IReadFile& stream) {
  Reset();
  std::string head;
  size_t got = 0;
  head.resize(8);
  if (!stream.ReadAt(0, head.data(), head.size(), got).Ok()) got = 0;
  head.resize(got);
  TByteView h(head);
  if (h.StartsWith(0, "\xFF\xD8")) {
    m_Format = TImageFormat::Jpeg;
  } else if (h.StartsWith(0, std::string_view("II\x2A\x00", 4)) ||
             h.StartsWith(0, std::string_view("MM\x00\x2A", 4))) {
    m_Format = TImageFormat::Tiff;
  } else {
    throw EExif("Unknown image format.");
  }
  if (m_Format == TImageFormat::Jpeg) {
    ReadJpeg(stream, head, TJpegWalk{});
  } else {
    ReadTiff(stream);
  }
  m_LoadedXmp = m_Xmp;
  m_LoadedComment = m_Comment;
  if (m_Iptc) m_LoadedIptc = *m_Iptc;
}

void TImgInfo::ReadTiff(IReadFile& stream) {
  if (!(m_Kinds & (mdkind::Exif | mdkind::MakerNotes))) return;
  if (stream.Size() > kMaxTiffBytes) {
    m_Warnings.push_back("TIFF file too large; its metadata was not read.");
    return;
  }
  std::string block;
  if (!ReadExact(stream, 0, static_cast<size_t>(stream.Size()), block)) {
    throw EExif("TImgInfo.LoadFromStream: Could not read the TIFF file.");
  }
  ReadApp1(std::move(block), 0);
}

void TImgInfo::ReadApp1(std::string block, uint64_t position) {
  auto exif = std::make_unique<TExifData>();
  TExifReadOptions options;
  options.MakerNotes = (m_Kinds & mdkind::MakerNotes) != 0;
  options.FileName = m_FileName;
  options.StreamBase = position;
  if (m_Kinds & mdkind::Iptc) {
    options.OnIptc = [this](TByteView bytes) {
      try {
        auto iptc = std::make_unique<TIptcData>();
        TIPTCReader(m_Warnings).ReadDatasets(bytes, *iptc);
        if (!m_Iptc) m_Iptc = std::move(iptc);
      } catch (const EExif& e) {
        m_Warnings.push_back(e.what());
      }
    };
  }
  TExifReader reader(*exif, m_Warnings, options);
  if (!reader.Read(std::move(block))) {
    m_Warnings.push_back("Invalid TIFF header in the EXIF data; EXIF not read.");
    return;
  }
  m_Exif = std::move(exif);
}

void TImgInfo::ReadApp13(std::string_view payload) {
  auto iptc = std::make_unique<TIptcData>();
  try {
    TIPTCReader(m_Warnings).ReadSegment(TByteView(payload), *iptc);
  } catch (const EExif& e) {
    // The segment is not understood; it is kept as it is when the file is saved.
    m_Warnings.push_back(e.what());
    return;
  }
  m_Iptc = std::move(iptc);
  m_IptcSegmentRead = true;
}

void TImgInfo::ReadJpeg(IReadFile& s, std::string_view probe, TJpegWalk walk) {
  const uint64_t size = s.Size();
  uint64_t& pos = walk.Pos;
  std::string head, payload;
  // A payload is read together with the header of the segment after it: one read per segment,
  // and never more than the headers and the payloads wanted (nothing of the image data).
  std::string nextHead;
  uint64_t nextHeadPos = UINT64_MAX;
  if (probe.size() >= 6 && pos == 2) {  // the format check read the first segment's header already
    nextHead = probe.substr(2, 4);
    nextHeadPos = 2;
  }
  // A rebuild puts the EXIF segment right after SOI and the APP0 segments; only there can it be
  // patched in place. The patch also needs the segments to reach the image data intact.
  bool& onlyApp0 = walk.OnlyApp0;
  bool& exifPatchable = walk.ExifPatchable;
  uint64_t& segmentStart = walk.SegmentStart;  // where the fill and zero bytes before the next marker begin
  for (;;) {
    if (pos >= size) return;
    if (pos == nextHeadPos) {
      head = std::move(nextHead);
      nextHeadPos = UINT64_MAX;
    } else if (!ReadExact(s, pos, static_cast<size_t>(std::min<uint64_t>(4, size - pos)), head)) {
      return;
    }
    auto byte = [&head](size_t i) { return static_cast<uint8_t>(head[i]); };
    if (byte(0) != 0xFF) {
      // Zero bytes before a marker are tolerated; anything else is not a JPEG structure.
      if (byte(0) != 0) throw EExif("Defective JPEG structure: Segment marker ($FF) expected.");
      onlyApp0 = false;
      std::string chunk;
      if (!ReadExact(s, pos, static_cast<size_t>(std::min<uint64_t>(4096, size - pos)), chunk)) return;
      size_t zeros = chunk.find_first_not_of('\0');
      pos += zeros == std::string::npos ? chunk.size() : zeros;
      continue;
    }
    size_t fill = 0;
    while (fill < head.size() && byte(fill) == 0xFF) ++fill;
    if (fill > 1) {
      onlyApp0 = false;
      pos += fill - 1;
      continue;
    }
    if (head.size() < 2) throw EExif("Defective JPEG structure: Incomplete segment header");
    uint8_t type = byte(1);
    if (type == 0xDA || type == 0xD9) {
      m_ExifBlockPatchable = exifPatchable;
      m_ImageDataPos = segmentStart;
      return;
    }
    if (IsStandalone(type)) {
      onlyApp0 = false;
      segmentStart = pos += 2;
      continue;
    }
    if (head.size() < 4) throw EExif("Defective JPEG structure: Incomplete segment header");
    uint16_t length = static_cast<uint16_t>(byte(2) << 8 | byte(3));
    pos += 4;
    if (length < 2) {
      segmentStart = pos;
      continue;
    }
    uint64_t n = length - 2u;
    if (n > size - pos) throw EExif(FormatText("Read/write error in segment $FF%.2x", type));
    bool wanted = (type >= 0xC0 && type <= 0xC3) || type == 0xE0 || type == 0xFE ||
                  (type == 0xE1 && (m_Kinds & (mdkind::Exif | mdkind::MakerNotes | mdkind::Xmp))) ||
                  (type == 0xED && (m_Kinds & mdkind::Iptc));
    if (wanted) {
      size_t extra = static_cast<size_t>(std::min<uint64_t>(4, size - pos - n));
      if (!ReadExact(s, pos, static_cast<size_t>(n) + extra, payload)) {
        throw EExif(FormatText("Read/write error in segment $FF%.2x", type));
      }
      nextHead = payload.substr(static_cast<size_t>(n));
      nextHeadPos = pos + n;
      payload.resize(static_cast<size_t>(n));
      TByteView p(payload);
      if (type >= 0xC0 && type <= 0xC3) {
        uint16_t h = 0, w = 0;
        if (p.ReadU16(1, true, h) && p.ReadU16(3, true, w)) {
          m_Height = h;
          m_Width = w;
        }
      } else if (type == 0xE0) {
        if (p.StartsWith(0, "JFIF")) {
          m_Jfif = payload;
          m_HasJfif = true;
          uint8_t major = 0;
          if (p.ReadU8(5, major) && major != 1) return;
        } else if (p.StartsWith(0, "JFXX")) {
          m_JfxxThumbnail = payload.size() > 6 ? payload.substr(6) : std::string();
          m_HasJfif = true;
        }
      } else if (type == 0xE1) {
        if (p.StartsWith(0, kExifSignature)) {
          // A second EXIF segment is left as it is; the first one is the file's EXIF.
          if ((m_Kinds & (mdkind::Exif | mdkind::MakerNotes)) && !m_ExifSegmentRead) {
            m_ExifSegmentRead = true;
            m_ExifBlockPos = pos + kExifSignature.size();
            exifPatchable = m_ExifAfterApp0Only = onlyApp0;
            payload.erase(0, kExifSignature.size());
            ReadApp1(std::move(payload), pos + kExifSignature.size());
            if (m_StopAfterExif) {
              m_ExifBlockPatchable = exifPatchable;
              segmentStart = pos += n;
              m_WalkToResume = walk;
              return;
            }
          }
        } else if ((m_Kinds & mdkind::Xmp) && p.StartsWith(0, kXmpSignature) && m_Xmp.empty()) {
          std::string packet = payload.substr(kXmpSignature.size());
          if (packet.rfind("?xpacket", 0) == 0) packet.insert(packet.begin(), '<');
          while (!packet.empty() && packet.back() == '\0') packet.pop_back();
          m_Xmp = std::move(packet);
        }
      } else if (type == 0xED) {
        if (p.StartsWith(0, kPhotoshopSignature) && !m_IptcSegmentRead) ReadApp13(payload);
      } else if (type == 0xFE) {
        if ((m_Kinds & mdkind::Comment) && m_Comment.empty()) m_Comment = payload;
      }
    }
    if (type != 0xE0) onlyApp0 = false;
    segmentStart = pos += n;
  }
}

std::optional<std::string> TImgInfo::UpdatedExifBlock() const {
  if (!(m_Kinds & mdkind::Exif) || m_ExifReplaced || !HasExif() || !m_Exif->Source()) return std::nullopt;
  return TExifWriter().UpdateTiff(*m_Exif);
}

bool TImgInfo::PatchableInPlace(const std::string& tiff) const {
  if (!m_ExifBlockPatchable || tiff.size() != m_Exif->Source()->Block.size()) return false;
  // Any other kind to write changes segments outside the block.
  if ((m_Kinds & mdkind::Xmp) && m_Xmp != m_LoadedXmp) return false;
  if ((m_Kinds & mdkind::Comment) && m_Comment != m_LoadedComment) return false;
  if ((m_Kinds & mdkind::Iptc) && !((m_Iptc ? *m_Iptc : TIptcData{}) == m_LoadedIptc)) return false;
  return true;
}

std::string TImgInfo::BuildJpeg(std::string_view src) {
  return BuildJpeg(src, UpdatedExifBlock());
}

std::string TImgInfo::BuildJpeg(std::string_view src, const std::optional<std::string>& updatedTiff) {
  size_t tail = 0;
  std::vector<TSegment> segs = SplitSegments(src, tail);
  auto first = [&](auto pred) -> int {
    for (size_t i = 0; i < segs.size(); ++i) {
      if (pred(segs[i])) return static_cast<int>(i);
    }
    return -1;
  };
  int exifSeg =
      first([&](const TSegment& s) { return s.Type == 0xE1 && PayloadStartsWith(src, s, kExifSignature); });
  int xmpSeg =
      first([&](const TSegment& s) { return s.Type == 0xE1 && PayloadStartsWith(src, s, kXmpSignature); });
  int iptcSeg = first(
      [&](const TSegment& s) { return s.Type == 0xED && PayloadStartsWith(src, s, kPhotoshopSignature); });
  int comSeg = first([](const TSegment& s) { return s.Type == 0xFE; });
  bool hasApp0 = first([](const TSegment& s) { return s.Type == 0xE0; }) >= 0;

  // Each changed kind: the new segment (empty = drop), placed where the old one was, or, for EXIF
  // and for kinds the file did not have, right after SOI and the leading APP0 segments.
  std::optional<std::string> exifOut, xmpOut, iptcOut, comOut;
  bool exifMoves = false;
  if (m_Kinds & mdkind::Exif) {
    TExifWriter writer;
    if (m_Exif && m_Exif->Count() > 0) {
      if (m_Exif->Source() && !m_ExifReplaced) {
        if (exifSeg < 0 || src.compare(segs[exifSeg].Payload + kExifSignature.size(),
                                       m_Exif->Source()->Block.size(), m_Exif->Source()->Block) != 0) {
          throw EExifWriter("The EXIF data of the image file changed after it was read.");
        }
        std::string computed;
        const std::string& tiff = updatedTiff ? *updatedTiff : (computed = writer.UpdateTiff(*m_Exif));
        if (tiff != m_Exif->Source()->Block) exifOut = writer.WrapSegment(tiff);
      } else {
        exifOut = writer.WriteSegment(*m_Exif);
      }
      exifMoves = exifOut.has_value();
    } else if (m_ExifReplaced && exifSeg >= 0) {
      exifOut = std::string();
    }
  }
  if ((m_Kinds & mdkind::Xmp) && m_Xmp != m_LoadedXmp) {
    std::string seg;
    if (!m_Xmp.empty()) {
      if (m_Xmp.size() + 31 > kMaxSegmentLength + 2)
        throw EExifWriter("[TXMPWriter.WriteXMPHeader] Data size too large.");
      seg = "\xFF\xE1";
      PutU16(seg, static_cast<uint16_t>(m_Xmp.size() + 31), true);
      seg += kXmpSignature;
      seg += m_Xmp;
    }
    xmpOut = seg;
  }
  if (m_Kinds & mdkind::Iptc) {
    TIptcData current = m_Iptc ? *m_Iptc : TIptcData{};
    if (!(current == m_LoadedIptc))
      iptcOut = current.Empty() ? std::string() : TIPTCWriter(m_Warnings).WriteSegment(current);
  }
  if ((m_Kinds & mdkind::Comment) && m_Comment != m_LoadedComment) {
    std::string seg;
    if (!m_Comment.empty()) {
      if (m_Comment.size() + 2 > kMaxSegmentLength)
        throw EExifWriter("Comment too large for a JPEG segment.");
      seg = "\xFF\xFE";
      PutU16(seg, static_cast<uint16_t>(m_Comment.size() + 2), true);
      seg += m_Comment;
    }
    comOut = seg;
  }
  bool outputHasExif = exifOut ? !exifOut->empty() : exifSeg >= 0;

  size_t insertAt = 0;
  while (insertAt < segs.size() && segs[insertAt].Type == 0xE0) ++insertAt;
  std::string out;
  out.reserve(src.size() + (exifOut ? exifOut->size() : 0) + 64);
  out += "\xFF\xD8";
  auto emitInserted = [&] {
    if (!hasApp0 && !outputHasExif) out += DefaultJfifSegment();
    if (exifMoves) out += *exifOut;
    if (xmpOut && xmpSeg < 0) out += *xmpOut;
    if (iptcOut && iptcSeg < 0) out += *iptcOut;
    if (comOut && comSeg < 0) out += *comOut;
  };
  for (size_t i = 0; i <= segs.size(); ++i) {
    if (i == insertAt) emitInserted();
    if (i == segs.size()) break;
    int index = static_cast<int>(i);
    const TSegment& s = segs[i];
    if (index == exifSeg && exifOut) continue;
    if (index == xmpSeg && xmpOut) {
      out += *xmpOut;
    } else if (index == iptcSeg && iptcOut) {
      out += *iptcOut;
    } else if (index == comSeg && comOut) {
      out += *comOut;
    } else {
      out.append(src.substr(s.Start, s.End - s.Start));
    }
  }
  out.append(src.substr(tail));
  return out;
}

}  // namespace fennrow

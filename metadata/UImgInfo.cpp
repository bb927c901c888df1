#include "metadata/UImgInfo.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/UDebugLog.h"
#include "metadata/UExifReader.h"
#include "metadata/UJpegSegments.h"

namespace fennrow {

namespace {

// Bigger TIFF files are not read into memory for their metadata.
constexpr uint64_t kMaxTiffBytes = 256ull << 20;

bool ReadExact(IReadFile& s, uint64_t offset, size_t count, std::string& out) {
  out.resize(count);
  size_t got = 0;
  if (count == 0) return true;
  if (!s.ReadAt(offset, out.data(), count, got).Ok() || got != count) return false;
  return true;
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
  m_LoadedAt = {};
  m_LoadedId = {};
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

void TImgInfo::ReadJpeg(IReadFile& file, std::string_view probe, TJpegWalk walk) {
  TJpegWalker walker(file, walk.Pos, probe);
  TJpegSegment segment;
  while (walker.Next(segment)) {
    if (segment.StartsImageData()) {
      m_ExifBlockPatchable = walk.ExifPatchable;
      m_ImageDataPos = segment.Start;
      return;
    }
    if (segment.Stray > 0) WarnStrayBytes(segment);
    // A rebuild puts the EXIF segment right after SOI and the APP0 segments; only there can it be
    // patched in place.
    if (segment.HasLeadingBytes() || segment.Standalone()) walk.OnlyApp0 = false;
    if (segment.Standalone() || segment.Length < 2) continue;
    walk.Pos = walker.Position();
    if (IsWanted(segment) && !ReadSegment(walker.Payload(segment), segment, walk)) return;
    if (!segment.Is(EJpegMarker::APP0)) walk.OnlyApp0 = false;
  }
}

void TImgInfo::WarnStrayBytes(const TJpegSegment& segment) {
  m_Warnings.push_back(FormatText("%llu stray bytes before marker $FF%.2x at position %llu skipped.",
                                  static_cast<unsigned long long>(segment.Stray), segment.Type,
                                  static_cast<unsigned long long>(segment.Start)));
  LogWarning(m_Warnings.back() + (m_FileName.empty() ? "" : " File: " + m_FileName), "ReadJpeg");
}

bool TImgInfo::IsWanted(const TJpegSegment& segment) const {
  return segment.IsFrameHeader() || segment.Is(EJpegMarker::APP0) || segment.Is(EJpegMarker::COM) ||
         (segment.Is(EJpegMarker::APP1) && (m_Kinds & (mdkind::Exif | mdkind::MakerNotes | mdkind::Xmp))) ||
         (segment.Is(EJpegMarker::APP13) && (m_Kinds & mdkind::Iptc));
}

bool TImgInfo::ReadSegment(TByteView payload, const TJpegSegment& segment, TJpegWalk& walk) {
  if (segment.IsFrameHeader()) {
    ReadFrameHeader(payload);
  } else if (segment.Is(EJpegMarker::APP0)) {
    return ReadApp0(payload);
  } else if (segment.Is(EJpegMarker::APP1)) {
    return ReadApp1Segment(payload, segment, walk);
  } else if (segment.Is(EJpegMarker::APP13)) {
    if (payload.StartsWith(0, kPhotoshopSignature) && !m_IptcSegmentRead) ReadApp13(payload.Str());
  } else if (segment.Is(EJpegMarker::COM)) {
    if ((m_Kinds & mdkind::Comment) && m_Comment.empty()) m_Comment = payload.Str();
  }
  return true;
}

void TImgInfo::ReadFrameHeader(TByteView payload) {
  uint16_t height = 0, width = 0;
  if (payload.ReadU16(1, true, height) && payload.ReadU16(3, true, width)) {
    m_Height = height;
    m_Width = width;
  }
}

bool TImgInfo::ReadApp0(TByteView payload) {
  if (payload.StartsWith(0, "JFIF")) {
    m_Jfif = payload.Str();
    m_HasJfif = true;
    uint8_t major = 0;
    // A JFIF version other than 1 ends the reading.
    if (payload.ReadU8(5, major) && major != 1) return false;
  } else if (payload.StartsWith(0, "JFXX")) {
    m_JfxxThumbnail = payload.Size() > 6 ? std::string(payload.Str().substr(6)) : std::string();
    m_HasJfif = true;
  }
  return true;
}

bool TImgInfo::ReadApp1Segment(TByteView payload, const TJpegSegment& segment, TJpegWalk& walk) {
  if (payload.StartsWith(0, kExifSignature)) {
    // A second EXIF segment is left as it is; the first one is the file's EXIF.
    if (!(m_Kinds & (mdkind::Exif | mdkind::MakerNotes)) || m_ExifSegmentRead) return true;
    m_ExifSegmentRead = true;
    m_ExifBlockPos = segment.Payload + kExifSignature.size();
    walk.ExifPatchable = m_ExifAfterApp0Only = walk.OnlyApp0;
    ReadApp1(std::string(payload.Str().substr(kExifSignature.size())), m_ExifBlockPos);
    if (!m_StopAfterExif) return true;
    m_ExifBlockPatchable = walk.ExifPatchable;
    m_WalkToResume = walk;
    return false;
  }
  if ((m_Kinds & mdkind::Xmp) && payload.StartsWith(0, kXmpSignature) && m_Xmp.empty()) {
    std::string packet(payload.Str().substr(kXmpSignature.size()));
    if (packet.rfind("?xpacket", 0) == 0) packet.insert(packet.begin(), '<');
    while (!packet.empty() && packet.back() == '\0') packet.pop_back();
    m_Xmp = std::move(packet);
  }
  return true;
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

}  // namespace fennrow

// Building the new JPEG: the segments before the image data, with the changed metadata segments
// in place of the old ones, then the image data as it was.
#include <algorithm>

#include "metadata/UExifPointers.h"
#include "metadata/UImgInfo.h"
#include "metadata/UJpegSegments.h"

namespace fennrow {

namespace {

std::string DefaultJfifSegment() {
  // Length 16, "JFIF", version 1.02, dots per inch, 72 × 72, no thumbnail.
  return std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x02\x01\x00\x48\x00\x48\x00\x00", 18);
}

bool PayloadStartsWith(std::string_view src, const TJpegSegment& segment, std::string_view prefix) {
  TByteView payload;
  return TByteView(src).Sub(segment.Payload, segment.PayloadSize(), payload) && payload.StartsWith(0, prefix);
}

// A metadata segment of our own: marker, length, payload.
std::string NewSegment(EJpegMarker marker, std::string_view signature, std::string_view payload) {
  std::string segment{'\xFF', static_cast<char>(marker)};
  PutU16(segment, static_cast<uint16_t>(signature.size() + payload.size() + 2), true);
  segment += signature;
  segment += payload;
  return segment;
}

const std::string kNothing;

}  // namespace

// The segments of a JPEG before its image data, and where the rest (SOS or EOI, or whatever
// follows) begins.
struct TImgInfo::TJpegLayout {
  std::vector<TJpegSegment> Segments;
  uint64_t Tail = 0;
  int Exif = -1, Xmp = -1, Iptc = -1, Comment = -1;  // the first of each kind
  bool HasApp0 = false;
  size_t InsertAt = 0;  // after SOI and the leading APP0 segments
};

// Each changed kind: the new segment (empty = drop); none for a kind that stays as it is.
struct TImgInfo::TChangedSegments {
  std::optional<std::string> Exif, Xmp, Iptc, Comment;
};

TImgInfo::TJpegLayout TImgInfo::SplitJpeg(std::string_view src) {
  if (!TByteView(src).StartsWith(0, "\xFF\xD8")) {
    throw EExif("Defective JPEG structure: Segment marker ($FF) expected.");
  }
  TMemoryReadFile file(src);
  TJpegWalker walker(file, 2);
  TJpegLayout layout;
  TJpegSegment segment;
  bool imageData = false;
  while (!imageData && walker.Next(segment)) {
    imageData = segment.StartsImageData();
    if (!imageData && !segment.Is(EJpegMarker::SOI)) layout.Segments.push_back(segment);
  }
  layout.Tail = imageData ? segment.Start : walker.Position();
  auto first = [&layout](auto pred) -> int {
    for (size_t i = 0; i < layout.Segments.size(); ++i) {
      if (pred(layout.Segments[i])) return static_cast<int>(i);
    }
    return -1;
  };
  auto app1With = [&](std::string_view signature) {
    return [&, signature](const TJpegSegment& s) {
      return s.Is(EJpegMarker::APP1) && PayloadStartsWith(src, s, signature);
    };
  };
  layout.Exif = first(app1With(kExifSignature));
  layout.Xmp = first(app1With(kXmpSignature));
  layout.Iptc = first([&](const TJpegSegment& s) {
    return s.Is(EJpegMarker::APP13) && PayloadStartsWith(src, s, kPhotoshopSignature);
  });
  layout.Comment = first([](const TJpegSegment& s) { return s.Is(EJpegMarker::COM); });
  layout.HasApp0 = first([](const TJpegSegment& s) { return s.Is(EJpegMarker::APP0); }) >= 0;
  while (layout.InsertAt < layout.Segments.size() && layout.Segments[layout.InsertAt].Is(EJpegMarker::APP0)) {
    ++layout.InsertAt;
  }
  return layout;
}

std::string TImgInfo::BuildJpeg(std::string_view src) {
  return BuildJpeg(src, UpdatedExifBlock());
}

std::string TImgInfo::BuildJpeg(std::string_view src, const std::optional<std::string>& updatedTiff) {
  const TJpegLayout layout = SplitJpeg(src);
  const bool newExifBlock = (m_Kinds & mdkind::Exif) && HasExif() && (!m_Exif->Source() || m_ExifReplaced);
  if (newExifBlock) AddRequiredExifTags(src, layout.Segments);
  TChangedSegments changed;
  changed.Exif = ChangedExifSegment(src, layout, updatedTiff);
  changed.Xmp = ChangedXmpSegment();
  changed.Iptc = ChangedIptcSegment();
  changed.Comment = ChangedCommentSegment();
  uint64_t exifBlockAt = 0;
  std::string out = AssembleJpeg(src, layout, changed, exifBlockAt);
  CheckPointersPastExif(src, layout, out, exifBlockAt);
  return out;
}

// Offsets in the EXIF block count from its TIFF header; one that points past the block (a
// maker's preview after the image data, say) stays right only while what it points to moves
// with the header. Such a file is refused rather than left with a broken preview.
void TImgInfo::CheckPointersPastExif(std::string_view src, const TJpegLayout& layout, const std::string& out,
                                     uint64_t exifBlockAt) const {
  if (layout.Exif < 0 || !m_Exif || !m_Exif->Source() || m_ExifReplaced) return;
  const uint64_t oldBlockAt = layout.Segments[layout.Exif].Payload + kExifSignature.size();
  const uint64_t oldTail = layout.Tail, newTail = out.size() - (src.size() - layout.Tail);
  if (exifBlockAt - oldBlockAt == newTail - oldTail) return;  // both move alike (unsigned wrap included)
  const uint64_t fileEnd = std::max<uint64_t>(m_FileSize, src.size());
  if (PointsPastBlock(*m_Exif->Source(), fileEnd - std::min(fileEnd, oldBlockAt))) {
    throw EExifWriter(
        "The EXIF data would have to grow or move, which would break what it points to after it (a preview "
        "image); the file was left as it was.");
  }
}

std::optional<std::string> TImgInfo::ChangedExifSegment(std::string_view src, const TJpegLayout& layout,
                                                        const std::optional<std::string>& updatedTiff) const {
  if (!(m_Kinds & mdkind::Exif)) return std::nullopt;
  TExifWriter writer;
  if (!m_Exif || m_Exif->Count() == 0) {
    if (m_ExifReplaced && layout.Exif >= 0) return std::string();
    return std::nullopt;
  }
  if (!m_Exif->Source() || m_ExifReplaced) return writer.WriteSegment(*m_Exif);
  // The block read must still be the file's: the update is made relative to it.
  const std::string& block = m_Exif->Source()->Block;
  TByteView payload, stored;
  if (layout.Exif < 0 ||
      !TByteView(src).Sub(layout.Segments[layout.Exif].Payload, layout.Segments[layout.Exif].PayloadSize(),
                          payload) ||
      !payload.Sub(kExifSignature.size(), block.size(), stored) || stored.Str() != block) {
    throw EExifWriter("The EXIF data of the image file changed after it was read.");
  }
  std::string computed;
  const std::string& tiff = updatedTiff ? *updatedTiff : (computed = writer.UpdateTiff(*m_Exif));
  if (tiff == block) return std::nullopt;
  return writer.WrapSegment(tiff);
}

std::optional<std::string> TImgInfo::ChangedXmpSegment() const {
  if (!(m_Kinds & mdkind::Xmp) || m_Xmp == m_LoadedXmp) return std::nullopt;
  if (m_Xmp.empty()) return std::string();
  if (m_Xmp.size() + 31 > kMaxSegmentLength + 2)
    throw EExifWriter("[TXMPWriter.WriteXMPHeader] Data size too large.");
  return NewSegment(EJpegMarker::APP1, kXmpSignature, m_Xmp);
}

std::optional<std::string> TImgInfo::ChangedIptcSegment() {
  if (!(m_Kinds & mdkind::Iptc)) return std::nullopt;
  const TIptcData current = m_Iptc ? *m_Iptc : TIptcData{};
  if (current == m_LoadedIptc) return std::nullopt;
  return current.Empty() ? std::string() : TIPTCWriter(m_Warnings).WriteSegment(current);
}

std::optional<std::string> TImgInfo::ChangedCommentSegment() const {
  if (!(m_Kinds & mdkind::Comment) || m_Comment == m_LoadedComment) return std::nullopt;
  if (m_Comment.empty()) return std::string();
  if (m_Comment.size() + 2 > kMaxSegmentLength) throw EExifWriter("Comment too large for a JPEG segment.");
  return NewSegment(EJpegMarker::COM, {}, m_Comment);
}

// Changed segments take the place of the old ones; EXIF, and kinds the file did not have, go right
// after SOI and the leading APP0 segments; everything else is copied as it was.
std::string TImgInfo::AssembleJpeg(std::string_view src, const TJpegLayout& layout,
                                   const TChangedSegments& changed, uint64_t& exifBlockAt) const {
  const bool outputHasExif = changed.Exif ? !changed.Exif->empty() : layout.Exif >= 0;
  std::string out;
  out.reserve(src.size() + (changed.Exif ? changed.Exif->size() : 0) + 64);
  out += "\xFF\xD8";
  auto leadingBytes = [&src](const TJpegSegment& s) { return src.substr(s.Start, s.MarkerAt - s.Start); };
  // A replaced EXIF segment that stood at the front keeps what stood before its marker there.
  const bool exifInPlace = changed.Exif && layout.Exif == static_cast<int>(layout.InsertAt);
  auto emitInserted = [&] {
    if (!layout.HasApp0 && !outputHasExif) out += DefaultJfifSegment();
    if (exifInPlace) out += leadingBytes(layout.Segments[layout.Exif]);
    if (changed.Exif) {
      exifBlockAt = out.size() + 4 + kExifSignature.size();
      out += *changed.Exif;
    }
    if (changed.Xmp && layout.Xmp < 0) out += *changed.Xmp;
    if (changed.Iptc && layout.Iptc < 0) out += *changed.Iptc;
    if (changed.Comment && layout.Comment < 0) out += *changed.Comment;
  };
  for (size_t i = 0; i <= layout.Segments.size(); ++i) {
    if (i == layout.InsertAt) emitInserted();
    if (i == layout.Segments.size()) break;
    const int index = static_cast<int>(i);
    const TJpegSegment& s = layout.Segments[i];
    const std::string* replacement = nullptr;
    if (index == layout.Exif && changed.Exif) {
      if (exifInPlace) continue;
      replacement = &kNothing;  // it moved to the front
    } else if (index == layout.Xmp && changed.Xmp) {
      replacement = &*changed.Xmp;
    } else if (index == layout.Iptc && changed.Iptc) {
      replacement = &*changed.Iptc;
    } else if (index == layout.Comment && changed.Comment) {
      replacement = &*changed.Comment;
    }
    if (!replacement) {
      if (index == layout.Exif) exifBlockAt = out.size() + (s.Payload - s.Start) + kExifSignature.size();
      out.append(src.substr(s.Start, s.End - s.Start));
    } else {
      // Whatever stood before the old segment's marker stays where it was.
      out.append(leadingBytes(s));
      out += *replacement;
    }
  }
  out.append(src.substr(layout.Tail));
  return out;
}

}  // namespace fennrow

// A new EXIF block for a JPEG that had none gets the tags the EXIF standard requires of every
// JPEG's block, with values taken from the image itself.
#include "metadata/UImgInfo.h"
#include "metadata/UJpegSegments.h"

namespace fennrow {

namespace {

const std::string_view kIccSignature("ICC_PROFILE\0", 12);
const std::string_view kJfifSignature("JFIF\0", 5);

// What the image says about itself.
struct TImageFacts {
  uint16_t Width = 0, Height = 0;
  uint16_t XDensity = 72, YDensity = 72;
  uint16_t ResolutionUnit = 2;  // inches
  bool HasIcc = false, IccIsSrgb = false;
};

void ReadJfifDensity(TByteView payload, TImageFacts& facts) {
  uint8_t units = 0;
  uint16_t x = 0, y = 0;
  // Units 1 (per inch) and 2 (per centimetre) give a density; 0 gives only an aspect ratio.
  if (!payload.ReadU8(7, units) || !payload.ReadU16(8, true, x) || !payload.ReadU16(10, true, y) ||
      (units != 1 && units != 2) || x == 0 || y == 0) {
    return;
  }
  facts.XDensity = x;
  facts.YDensity = y;
  facts.ResolutionUnit = units == 1 ? 2 : 3;
}

TImageFacts ReadImageFacts(std::string_view src, const std::vector<TJpegSegment>& segments) {
  TImageFacts facts;
  bool sized = false;
  for (const TJpegSegment& s : segments) {
    TByteView payload;
    if (!TByteView(src).Sub(s.Payload, s.PayloadSize(), payload)) continue;
    if (s.IsFrameHeader() && !sized) {
      sized = payload.ReadU16(1, true, facts.Height) && payload.ReadU16(3, true, facts.Width);
    } else if (s.Is(EJpegMarker::APP0) && payload.StartsWith(0, kJfifSignature)) {
      ReadJfifDensity(payload, facts);
    } else if (s.Type == static_cast<uint8_t>(EJpegMarker::APP2) && payload.StartsWith(0, kIccSignature)) {
      facts.HasIcc = true;
      // The profile's description names it ("sRGB IEC61966-2.1"); it may stand in any chunk.
      facts.IccIsSrgb = facts.IccIsSrgb || payload.Str().find("sRGB") != std::string_view::npos;
    }
  }
  return facts;
}

}  // namespace

void TImgInfo::AddRequiredExifTags(std::string_view src, const std::vector<TJpegSegment>& segments) {
  const TImageFacts facts = ReadImageFacts(src, segments);
  auto add = [this](const char* name) -> TTag* {
    if (m_Exif->TagByName(name)) return nullptr;  // what the caller set stays
    return m_Exif->AddTagByName(name);
  };
  auto addNumber = [&add](const char* name, int64_t value) {
    if (TTag* tag = add(name)) tag->SetInteger(value);
  };
  auto addBytes = [&add](const char* name, std::string_view bytes) {
    if (TTag* tag = add(name)) {
      tag->Raw.assign(bytes);
      tag->Count = static_cast<uint32_t>(bytes.size());
    }
  };
  addNumber("IFD0.XResolution", facts.XDensity);
  addNumber("IFD0.YResolution", facts.YDensity);
  addNumber("IFD0.ResolutionUnit", facts.ResolutionUnit);
  addNumber("IFD0.YCbCrPositioning", 1);  // centred, as JFIF samples
  addBytes("EXIF.ExifVersion", "0232");
  addBytes("EXIF.FlashPixVersion", "0100");
  addBytes("EXIF.ComponentsConfiguration", std::string_view("\1\2\3\0", 4));    // Y, Cb, Cr
  addNumber("EXIF.ColorSpace", !facts.HasIcc || facts.IccIsSrgb ? 1 : 0xFFFF);  // 0xFFFF: uncalibrated
  addNumber("EXIF.ExifImageWidth", facts.Width);
  addNumber("EXIF.ExifImageHeight", facts.Height);
}

}  // namespace fennrow

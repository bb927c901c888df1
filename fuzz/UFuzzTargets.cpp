/*
 * Feeds raw bytes to the JPEG, EXIF and IPTC readers, then writes back what they parsed and reads
 * the result again. Input the readers reject ends a run quietly, while a round trip that breaks a
 * checked rule goes to Fail and aborts the process. Parsed data and warnings are local to each
 * call, so one input leaves nothing here for the next.
 */
#include "fuzz/UFuzzTargets.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/UExifReader.h"
#include "metadata/UExifWriter.h"
#include "metadata/UImgInfo.h"
#include "metadata/UIptc.h"

namespace fennrow::fuzz {

namespace {

// A finding, not an expected error: abort so that the fuzzer keeps the input.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what);
  std::abort();
}

void TouchTags(TExifData& exif) {
  for (size_t i = 0; i < exif.Count(); ++i) {
    const TTag& t = exif[i];
    (void)t.AsString();
    (void)t.AsDateTime();
    // A Count of 5 asks for element 4, the last; a Count of 0 asks for element 0, not one below
    // it. An EExif skips only this tag.
    try {
      (void)t.AsFloat(t.Count ? t.Count - 1 : 0);
    } catch (const EExif&) {
    }
  }
}

void ChangeDates(TExifData& exif, bool add) {
  for (const char* name : {"DateTimeOriginal", "DateTimeDigitized", "DateTime"}) {
    TTag* tag = add ? exif.AddTagByName(name) : exif.TagByName(name);
    if (tag && tag->IsDateTime()) tag->SetDateTime(44000.25);
  }
}

}  // namespace

void FuzzJpeg(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TImgInfo info;
  try {
    info.LoadFromBytes(bytes);
  } catch (const EExif&) {
    return;
  }
  if (!info.IsJpeg()) return;
  try {
    std::string same = info.BuildJpeg(bytes);
    if (TExifData* exif = info.ExifData()) {
      TouchTags(*exif);
      ChangeDates(*exif, true);
    } else {
      ChangeDates(info.CreateExifData(false), true);
    }
    std::string dated = info.BuildJpeg(bytes);
    TImgInfo again;
    again.LoadFromBytes(dated);
    // A JFIF segment of another major version ends the reading before the EXIF segment.
    bool jfifStops = info.JfifSegment().size() > 5 && info.JfifSegment()[5] != 1;
    if (!again.HasExif() && !jfifStops) Fail("the dated file has no EXIF data");
  } catch (const EExif&) {
  }
}

void FuzzExif(const uint8_t* data, size_t size) {
  std::vector<std::string> warnings;
  TExifData exif;
  TExifReadOptions options;
  options.MakerNotes = true;
  // Bad IPTC data is caught inside the callback, so its EExif does not unwind through the EXIF
  // reader that called it.
  options.OnIptc = [&warnings](TByteView b) {
    TIptcData iptc;
    try {
      TIPTCReader(warnings).ReadDatasets(b, iptc);
    } catch (const EExif&) {
    }
  };
  TExifReader reader(exif, warnings, options);
  if (!reader.Read(std::string(reinterpret_cast<const char*>(data), size))) return;
  TouchTags(exif);
  TExifWriter writer;
  std::string same = writer.UpdateTiff(exif);
  // Must run before ChangeDates: until a tag is changed, the writer has to return the source block
  // byte for byte, even after TouchTags has read the values.
  if (same != exif.Source()->Block) Fail("an unchanged block was not kept");
  ChangeDates(exif, true);
  std::string updated = writer.UpdateTiff(exif);
  std::string fresh = writer.WriteNewTiff(exif);
  // Both the updated source block and the one written from scratch must parse; their values are
  // not compared.
  for (const std::string* block : {&updated, &fresh}) {
    TExifData back;
    std::vector<std::string> w;
    if (!TExifReader(back, w).Read(*block)) Fail("a written block does not read back");
  }
}

void FuzzIptc(const uint8_t* data, size_t size) {
  std::vector<std::string> warnings;
  TByteView bytes(data, size);
  TIptcData iptc;
  try {
    TIPTCReader(warnings).ReadSegment(bytes, iptc);
  } catch (const EExif&) {
    // Bytes that are no whole segment get a second try as bare datasets.
    try {
      TIPTCReader(warnings).ReadDatasets(bytes, iptc);
    } catch (const EExif&) {
      return;
    }
  }
  for (const TIptcTag& t : iptc.Tags) {
    (void)t.AsString();
    (void)t.AsDateTime();
  }
  std::string segment;
  try {
    segment = TIPTCWriter(warnings).WriteSegment(iptc);
  } catch (const EExif&) {
    return;  // too large for a segment
  }
  TIptcData back;
  try {
    // ReadSegment takes what follows the first four bytes of the written segment.
    TIPTCReader(warnings).ReadSegment(TByteView(std::string_view(segment).substr(4)), back);
  } catch (const EExif&) {
    Fail("a written segment does not read back");
  }
  // Only counts are compared: 3 resources read back as 2 fail, but input that had none may gain
  // some.
  if (back.Resources.size() != iptc.Resources.size() && !iptc.Resources.empty()) Fail("resources lost");
}

}  // namespace fennrow::fuzz

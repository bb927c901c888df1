#include "metadata/UIptc.h"

#include "metadata/UJpegSegments.h"
#include "metadata/UMetadataErrors.h"
#include "metadata/UTagDefs.h"

namespace fennrow {

namespace {

using K = EIptcKind;

// clang-format off
const TIptcTagDef kIptcDefs[] = {
  {1, 90, "CodedCharacterSet", 32, K::CodedCharacterSet},
  {2, 0, "RecordVersion", 1, K::Integer16},
  {2, 3, "ObjectType", 64, K::String},
  {2, 4, "ObjectAttr", 68, K::ObjectAttr},
  {2, 5, "ObjectName", 64, K::String},
  {2, 7, "EditStatus", 64, K::String},
  {2, 8, "EditorialUpdate", 2, K::String},
  {2, 10, "Urgency", 1, K::Urgency},
  {2, 12, "SubRef", 236, K::MultiString},
  {2, 15, "Category", 3, K::String},
  {2, 20, "SuppCategory", 32, K::MultiString},
  {2, 22, "FixtureID", 32, K::String},
  {2, 25, "KeyWords", 64, K::MultiString},
  {2, 26, "ContentLocCode", 3, K::MultiString},
  {2, 27, "ContentLocName", 64, K::MultiString},
  {2, 30, "ReleaseDate", 8, K::Date},
  {2, 35, "ReleaseTime", 11, K::Time},
  {2, 37, "ExpireDate", 8, K::String},
  {2, 38, "ExpireTime", 11, K::String},
  {2, 40, "SpecialInstruct", 256, K::String},
  {2, 42, "ActionAdvised", 2, K::String},
  {2, 45, "RefService", 65535, K::MultiString},
  {2, 47, "RefDate", 65535, K::MultiString},
  {2, 50, "RefNumber", 65535, K::MultiString},
  {2, 55, "DateCreated", 8, K::Date},
  {2, 60, "TimeCreated", 11, K::Time},
  {2, 62, "DigitizeDate", 8, K::Date},
  {2, 63, "DigitizeTime", 11, K::Time},
  {2, 65, "OriginatingProgram", 32, K::String},
  {2, 70, "ProgramVersion", 10, K::String},
  {2, 75, "ObjectCycle", 1, K::String},
  {2, 80, "ByLine", 32, K::MultiString},
  {2, 85, "ByLineTitle", 32, K::MultiString},
  {2, 90, "City", 32, K::String},
  {2, 92, "SubLocation", 32, K::String},
  {2, 95, "State", 32, K::String},
  {2, 100, "LocationCode", 3, K::String},
  {2, 101, "LocationName", 64, K::String},
  {2, 103, "TransmissionRef", 32, K::String},
  {2, 105, "ImageHeadline", 256, K::String},
  {2, 110, "ImageCredit", 32, K::String},
  {2, 115, "Source", 32, K::String},
  {2, 116, "Copyright", 128, K::String},
  {2, 118, "Contact", 128, K::MultiString},
  {2, 120, "ImageCaption", 2000, K::String},
  {2, 122, "ImageCaptionWriter", 32, K::String},
  {2, 130, "ImageType", 2, K::String},
  {2, 131, "Orientation", 1, K::String},
  {2, 135, "LangID", 3, K::String},
};
// clang-format on

const std::string kUtf8Escape = "\x1B%G";

bool Digits(std::string_view s, size_t start, size_t n, int& v) {
  v = 0;
  if (start > s.size() || n > s.size() - start) return false;
  for (size_t i = start; i < start + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  return true;
}

void PutBE16(std::string& out, uint16_t v) {
  PutU16(out, v, true);
}
void PutBE32(std::string& out, uint32_t v) {
  PutU32(out, v, true);
}

}  // namespace

const TIptcTagDef* FindIptcTagDef(uint8_t record, uint8_t dataset) {
  for (const TIptcTagDef& d : kIptcDefs) {
    if (d.Record == record && d.Dataset == dataset) return &d;
  }
  return nullptr;
}

const TIptcTagDef* FindIptcTagDef(std::string_view name) {
  for (const TIptcTagDef& d : kIptcDefs) {
    if (SameTextIgnoringAsciiCase(d.Name, name)) return &d;
  }
  return nullptr;
}

std::vector<std::string> TIptcTag::Values() const {
  if (!Repeatable()) return {Raw};
  std::vector<std::string> values;
  size_t start = 0;
  for (;;) {
    size_t sep = Raw.find(kIptcValueSeparator, start);
    values.push_back(Raw.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
    if (sep == std::string::npos) break;
    start = sep + 1;
  }
  return values;
}

std::string TIptcTag::AsString() const {
  if (Kind == K::CodedCharacterSet && Raw == kUtf8Escape) return "UTF8";
  if (Kind == K::Integer16) return std::to_string(AsInteger());
  std::string text;
  for (const std::string& v : Values()) {
    if (!text.empty()) text += ", ";
    text += v;
  }
  return text;
}

TDateTime TIptcTag::AsDateTime() const {
  TDateParts p;
  TDateTime value = 0;
  if (Kind == K::Date) {
    if (!Digits(Raw, 0, 4, p.Year) || !Digits(Raw, 4, 2, p.Month) || !Digits(Raw, 6, 2, p.Day)) return 0;
  } else if (Kind == K::Time) {
    if (!Digits(Raw, 0, 2, p.Hour) || !Digits(Raw, 2, 2, p.Minute) || !Digits(Raw, 4, 2, p.Second)) return 0;
  } else {
    return 0;
  }
  return TryEncodeDateTime(p, value) ? value : 0;
}

int TIptcTag::AsInteger() const {
  uint16_t value = 0;
  return TByteView(Raw).ReadU16(0, true, value) ? value : 0;
}

const TIptcTag* TIptcData::TagByName(std::string_view name) const {
  for (const TIptcTag& t : Tags) {
    if (SameTextIgnoringAsciiCase(t.Name, name)) return &t;
  }
  return nullptr;
}

bool TIptcData::AddValue(std::string_view name, std::string_view value) {
  const TIptcTagDef* def = FindIptcTagDef(name);
  if (!def) return false;
  std::string raw(value);
  if (def->Kind == K::CodedCharacterSet && raw == "UTF8") raw = kUtf8Escape;
  uint32_t id = MakeIptcTagId(def->Record, def->Dataset);
  for (TIptcTag& t : Tags) {
    if (t.Id != id) continue;
    if (def->Repeatable()) {
      t.Raw += kIptcValueSeparator;
      t.Raw += raw;
    } else {
      t.Raw = raw;
    }
    return true;
  }
  Tags.push_back({id, def->Name, def->Kind, raw});
  return true;
}

void TIPTCReader::ReadSegment(TByteView payload, TIptcData& data) {
  if (payload.Size() < kPhotoshopSignature.size()) throw EExifReader("Incorrect file structure");
  if (!payload.StartsWith(0, kPhotoshopSignature)) throw EExifReader("No valid IPTC signature");
  uint64_t pos = kPhotoshopSignature.size();
  while (pos < payload.Size()) {
    if (!payload.Fits(pos, 4)) {
      m_Warnings.push_back("Incorrect file structure");
      return;
    }
    if (!payload.StartsWith(pos, "8BIM")) return;
    pos += 4;
    uint16_t id = 0;
    uint8_t nameLength = 0;
    if (!payload.ReadU16(pos, true, id) || !payload.ReadU8(pos + 2, nameLength)) {
      m_Warnings.push_back("Incorrect file structure");
      return;
    }
    pos += 3;
    TByteView nameBytes;
    if (!payload.Sub(pos, nameLength, nameBytes)) {
      m_Warnings.push_back("Incorrect file structure");
      return;
    }
    std::string name(nameBytes.Str());
    if (!name.empty() && name.back() == '\0') name.pop_back();
    // The name is a Pascal string padded to an even total length.
    pos += nameLength + ((1 + nameLength) % 2);
    uint32_t size = 0;
    TByteView body;
    if (!payload.ReadU32(pos, true, size) || !payload.Sub(pos + 4, size, body)) {
      m_Warnings.push_back("Incorrect file structure");
      return;
    }
    pos += 4 + uint64_t{size} + (size % 2);  // resource data is padded to an even length
    if (id == kIptcResourceId) {
      data.Resources.push_back({id, name, {}});
      ReadDatasets(body, data);
    } else {
      data.Resources.push_back({id, name, std::string(body.Str())});
    }
  }
}

void TIPTCReader::ReadDatasets(TByteView bytes, TIptcData& data) {
  data.Tags.clear();
  uint64_t pos = 0;
  uint8_t tagMarker = 0;
  // Until the last byte, or a zero byte (the padding after the last dataset).
  while (bytes.Fits(pos, 2) && bytes.ReadU8(pos, tagMarker) && tagMarker != 0) {
    if (tagMarker != 0x1C) throw EExifReader("No valid IPTC file");
    uint8_t record = 0, dataset = 0;
    uint16_t length16 = 0;
    if (!bytes.ReadU8(pos + 1, record) || !bytes.ReadU8(pos + 2, dataset) ||
        !bytes.ReadU16(pos + 3, true, length16)) {
      throw EExifReader("Incorrect file structure");
    }
    pos += 5;
    uint64_t length = length16;
    if (length16 & 0x8000) {
      uint16_t fieldSize = length16 & 0x7FFF;
      uint32_t value32 = 0;
      uint16_t value16 = 0;
      if (fieldSize == 2) {
        if (!bytes.ReadU16(pos, true, value16)) throw EExifReader("Incorrect file structure");
        length = value16;
      } else if (fieldSize == 4) {
        if (!bytes.ReadU32(pos, true, value32)) throw EExifReader("Incorrect file structure");
        length = value32;
      } else {
        throw EExifReader(FormatText("Data size %d not supported for an IPTC extended dataset.", fieldSize));
      }
      pos += fieldSize;
    }
    TByteView value;
    if (!bytes.Sub(pos, length, value)) throw EExifReader("Incorrect file structure");
    pos += length;

    uint32_t id = MakeIptcTagId(record, dataset);
    const TIptcTagDef* def =
        (record == 1 || record == 2 || record == 8) ? FindIptcTagDef(record, dataset) : nullptr;
    if (!def) {
      // Kept exactly, duplicates included, so that nothing is lost when the segment is rewritten.
      data.Tags.push_back({id, FormatText("IPTC_%d_%d", record, dataset), K::Raw, std::string(value.Str())});
      continue;
    }
    TIptcTag tag{id, def->Name, def->Kind, std::string(value.Str())};
    bool merged = false;
    for (TIptcTag& existing : data.Tags) {
      if (existing.Id != id) continue;
      if (tag.Repeatable()) {
        existing.Raw += kIptcValueSeparator;
        existing.Raw += tag.Raw;
      } else {
        existing = std::move(tag);
      }
      merged = true;
      break;
    }
    if (!merged) data.Tags.push_back(std::move(tag));
  }
}

std::string TIPTCWriter::WriteDatasets(const TIptcData& data) {
  std::string out;
  auto writeOne = [&out](const TIptcTag& tag, std::string value) {
    if (tag.Kind == K::Integer16) {
      value.resize(2, '\0');
    } else if (tag.Kind != K::Raw && value.size() % 2 == 1) {
      value.push_back('\0');
    }
    out.push_back('\x1C');
    out.push_back(static_cast<char>(tag.Record()));
    out.push_back(static_cast<char>(tag.Dataset()));
    if (value.size() < 32768) {
      PutBE16(out, static_cast<uint16_t>(value.size()));
    } else if (value.size() < 65536) {
      PutBE16(out, 0x8002);
      PutBE16(out, static_cast<uint16_t>(value.size()));
    } else {
      PutBE16(out, 0x8004);
      PutBE32(out, static_cast<uint32_t>(value.size()));
    }
    out += value;
  };
  for (const TIptcTag& tag : data.Tags) {
    for (std::string& value : tag.Values()) writeOne(tag, std::move(value));
  }
  return out;
}

std::string TIPTCWriter::WriteSegment(const TIptcData& data) {
  std::string out(kPhotoshopSignature);
  std::vector<TImageResource> resources = data.Resources;
  if (resources.empty() && !data.Tags.empty()) resources.push_back({kIptcResourceId, {}, {}});
  for (const TImageResource& r : resources) {
    out += "8BIM";
    PutBE16(out, r.Id);
    std::string name = r.Name;
    if (name.size() > 255) {
      m_Warnings.push_back(FormatText("Image resource name \"%s\" too long.", name.c_str()));
      name.resize(255);
    }
    if (name.empty()) {
      out.append(2, '\0');
    } else {
      if (name.size() % 2 == 0) name.push_back('\0');
      out.push_back(static_cast<char>(name.size()));
      out += name;
    }
    std::string body = r.Id == kIptcResourceId ? WriteDatasets(data) : r.Data;
    PutBE32(out, static_cast<uint32_t>(body.size()));
    out += body;
    if (body.size() % 2 == 1) out.push_back('\0');
  }
  if (out.size() + 2 > 65535) throw EExifWriter("IPTC data too large for a JPEG segment.");
  std::string segment("\xFF\xED", 2);
  PutBE16(segment, static_cast<uint16_t>(out.size() + 2));
  return segment + out;
}

}  // namespace fennrow

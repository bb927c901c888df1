#pragma once
// IPTC datasets and the image resources of a JPEG APP13 segment.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/UDateTime.h"
#include "metadata/UBytes.h"

namespace fennrow {

constexpr uint16_t kIptcResourceId = 1028;

struct TImageResource {
  uint16_t Id = 0;
  std::string Name;
  std::string Data;  // empty for the IPTC marker entry (its content is the tag list)
  friend bool operator==(const TImageResource&, const TImageResource&) = default;
};

// The tag classes of the datasets (TIptcStringTag and its descendants, and the 16-bit integer tag).
// Raw keeps a dataset without a definition exactly as read, so it survives a rewrite.
enum class EIptcKind {
  String,
  CodedCharacterSet,
  MultiString,
  ObjectAttr,
  Urgency,
  Date,
  Time,
  Integer16,
  Raw
};

struct TIptcTagDef {
  uint8_t Record = 0;
  uint8_t Dataset = 0;
  const char* Name = "";
  uint32_t MaxLength = 0;
  EIptcKind Kind = EIptcKind::String;
  [[nodiscard]] bool Repeatable() const {
    return Kind == EIptcKind::MultiString || Kind == EIptcKind::ObjectAttr;
  }
};

[[nodiscard]] const TIptcTagDef* FindIptcTagDef(uint8_t record, uint8_t dataset);
[[nodiscard]] const TIptcTagDef* FindIptcTagDef(std::string_view name);
[[nodiscard]] constexpr uint32_t MakeIptcTagId(uint8_t record, uint8_t dataset) {
  return 0x83BB0000u + uint32_t{record} * 256 + dataset;
}

constexpr char kIptcValueSeparator = '\x01';

struct TIptcTag {
  uint32_t Id = 0;
  std::string Name;
  EIptcKind Kind = EIptcKind::String;
  std::string Raw;  // the bytes read; a repeatable tag joins its values with 0x01

  [[nodiscard]] uint8_t Record() const { return static_cast<uint8_t>((Id >> 8) & 0xFF); }
  [[nodiscard]] uint8_t Dataset() const { return static_cast<uint8_t>(Id & 0xFF); }
  [[nodiscard]] bool Repeatable() const {
    return Kind == EIptcKind::MultiString || Kind == EIptcKind::ObjectAttr;
  }
  [[nodiscard]] std::vector<std::string> Values() const;
  // Display text: the character set ESC "%G" shows as "UTF8"; repeatable values joined by ", ".
  [[nodiscard]] std::string AsString() const;
  // Date kinds "yyyymmdd", time kinds "hhnnss"; 0 when the text does not parse.
  [[nodiscard]] TDateTime AsDateTime() const;
  [[nodiscard]] int AsInteger() const;  // the 16-bit integer kind
  friend bool operator==(const TIptcTag&, const TIptcTag&) = default;
};

class TIptcData {
 public:
  std::vector<TImageResource> Resources;
  std::vector<TIptcTag> Tags;

  [[nodiscard]] bool Empty() const { return Resources.empty() && Tags.empty(); }
  [[nodiscard]] const TIptcTag* TagByName(std::string_view name) const;
  // Sets a defined tag's text ("UTF8" stored as ESC "%G" for the character set); a repeatable tag
  // gets the value appended. False for an unknown name.
  bool AddValue(std::string_view name, std::string_view value);
  friend bool operator==(const TIptcData&, const TIptcData&) = default;
};

// Reader of the APP13 payload and of bare datasets (raises EExifReader on structural errors).
class TIPTCReader {
 public:
  explicit TIPTCReader(std::vector<std::string>& warnings) : m_Warnings(warnings) {}
  void ReadSegment(TByteView payload, TIptcData& data);
  void ReadDatasets(TByteView bytes, TIptcData& data);

 private:
  std::vector<std::string>& m_Warnings;
};

class TIPTCWriter {
 public:
  explicit TIPTCWriter(std::vector<std::string>& warnings) : m_Warnings(warnings) {}
  // The whole APP13 segment: marker, length, "Photoshop 3.0", resources (raises EExifWriter when
  // the segment would exceed 65 535 bytes).
  [[nodiscard]] std::string WriteSegment(const TIptcData& data);
  [[nodiscard]] std::string WriteDatasets(const TIptcData& data);

 private:
  std::vector<std::string>& m_Warnings;
};

}  // namespace fennrow

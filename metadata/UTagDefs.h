#pragma once
// Tag ids, groups, value types and the process-wide list of tag definitions.

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace fennrow {

// The number of the tag that points to a directory is the directory's group number; a tag id is
// group × 65 536 + tag number.
namespace groupid {
constexpr uint16_t Primary = 0x0001;
constexpr uint16_t Thumbnail = 0x0002;
constexpr uint16_t Exif = 0x8769;
constexpr uint16_t Gps = 0x8825;
constexpr uint16_t Interop = 0xA005;
constexpr uint16_t MakerNote = 0x927C;
constexpr uint16_t Iptc = 0x83BB;
}  // namespace groupid

[[nodiscard]] constexpr uint32_t MakeTagId(uint16_t group, uint16_t number) {
  return uint32_t{group} << 16 | number;
}
[[nodiscard]] constexpr uint16_t GroupOf(uint32_t id) {
  return static_cast<uint16_t>(id >> 16);
}
[[nodiscard]] constexpr uint16_t NumberOf(uint32_t id) {
  return static_cast<uint16_t>(id);
}

enum class TTagGroup {
  tgUnknown,
  tgJFIF,
  tgExifPrimary,
  tgExifThumbnail,
  tgExifSub,
  tgExifInterop,
  tgExifGps,
  tgExifMakerNote,
  tgExifMakerNoteSub,
  tgIPTC,
};

[[nodiscard]] TTagGroup TagGroupOfId(uint32_t id);
// The two names of a group ("IFD0"/"Primary", …); empty for tgUnknown.
[[nodiscard]] std::string_view TagGroupName(TTagGroup group);
[[nodiscard]] std::string_view TagGroupAltName(TTagGroup group);
[[nodiscard]] bool SameTextIgnoringAsciiCase(std::string_view a, std::string_view b);

// A name to look a tag up by: "GROUP.Name" (either group name) or a plain name, ASCII case ignored.
class TTagName {
 public:
  explicit TTagName(std::string_view name);
  // Whether a tag (its id and name) answers to it.
  [[nodiscard]] bool Matches(uint32_t id, std::string_view tagName) const {
    return SameTextIgnoringAsciiCase(tagName, m_Tag) && (!m_Qualified || InGroup(id));
  }

 private:
  [[nodiscard]] bool InGroup(uint32_t id) const;
  std::string_view m_Group, m_Tag;
  bool m_Qualified = false;
};

// TIFF value types 1 … 13.
namespace tifftype {
constexpr uint16_t Byte = 1, Ascii = 2, Short = 3, Long = 4, Rational = 5, SByte = 6, Undefined = 7,
                   SShort = 8, SLong = 9, SRational = 10, Float = 11, Double = 12, Ifd = 13;
}
// Bytes per value of a type; 0 outside 1 … 13.
[[nodiscard]] constexpr uint32_t TypeSize(uint16_t type) {
  constexpr uint32_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return type < std::size(kSizes) ? kSizes[type] : 0;
}

// The tag classes; a tag is one flat record, its class says which typed views apply.
enum class ETagClass {
  Tag,
  NumericTag,
  IntegerTag,
  OffsetTag,
  SubIFDTag,
  FloatTag,
  GPSPositionTag,
  ExposureTimeTag,
  ShutterSpeedTag,
  ApertureTag,
  StringTag,
  DateTimeTag,
  BinaryTag,
  VersionTag,
  ComponentsConfigTag,
  UserCommentTag,
  XPTag,
  MakerNoteTag,
};

[[nodiscard]] bool IsNumericClass(ETagClass c);
[[nodiscard]] bool IsIntegerClass(ETagClass c);
[[nodiscard]] bool IsFloatClass(ETagClass c);
[[nodiscard]] bool IsStringClass(ETagClass c);
[[nodiscard]] bool IsBinaryClass(ETagClass c);
// The class a tag without a definition gets from its type.
[[nodiscard]] ETagClass DefaultClassForType(uint16_t type);

struct TTagDef {
  uint32_t Id = 0;
  std::string Name;
  std::string Description;
  uint16_t Type = 0;
  uint32_t Count = 0;  // default count, 0 = any
  ETagClass Class = ETagClass::Tag;
  std::vector<std::pair<int, std::string>> ValueNames;  // for display only
};

class TTagDefList {
 public:
  // Built once, on first use.
  [[nodiscard]] static const TTagDefList& Instance();

  [[nodiscard]] const TTagDef* FindById(uint32_t id) const;
  // The first definition that answers to `name` (see TTagName).
  [[nodiscard]] const TTagDef* FindByName(std::string_view name) const;
  [[nodiscard]] const std::vector<TTagDef>& Items() const { return m_Items; }

 private:
  TTagDefList();
  std::vector<TTagDef> m_Items;
  std::unordered_map<uint32_t, size_t> m_IndexById;  // the first definition of each id
};

}  // namespace fennrow

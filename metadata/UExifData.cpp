#include "metadata/UExifData.h"

#include <cstring>

#include "metadata/UBytes.h"
#include "metadata/UMetadataErrors.h"

namespace fennrow {

namespace {

bool IsIntegerType(uint16_t type) {
  return type == tifftype::Byte || type == tifftype::Short || type == tifftype::Long ||
         type == tifftype::SByte || type == tifftype::SShort || type == tifftype::SLong ||
         type == tifftype::Ifd;
}

// The bytes of value `index` (of `size` bytes each); false when the tag has no such value.
bool ValueAt(const TTag& tag, uint32_t index, uint32_t size, TByteView& value) {
  return index < tag.Count && size != 0 && TByteView(tag.Raw).Sub(uint64_t{index} * size, size, value);
}

// A value of 1, 2 or 4 bytes (the whole view) as an unsigned number.
bool ReadUnsigned(TByteView value, bool bigEndian, uint32_t& number) {
  uint8_t u8 = 0;
  uint16_t u16 = 0;
  switch (value.Size()) {
    case 1:
      if (!value.ReadU8(0, u8)) return false;
      number = u8;
      return true;
    case 2:
      if (!value.ReadU16(0, bigEndian, u16)) return false;
      number = u16;
      return true;
    case 4:
      return value.ReadU32(0, bigEndian, number);
    default:
      return false;
  }
}

// Digits only; anything else makes the whole date invalid.
bool ParseDigits(std::string_view text, size_t start, size_t length, int& value) {
  value = 0;
  for (size_t i = start; i < start + length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

std::string TwoDigits(int v) {
  return FormatText("%02d", v);
}

// The pointer tag (in its parent directory) of a sub-directory group; 0 for IFD0 and IFD1.
uint32_t ParentPointerId(uint16_t group) {
  if (group == groupid::Primary || group == groupid::Thumbnail) return 0;
  for (const TTagDef& def : TTagDefList::Instance().Items()) {
    if (NumberOf(def.Id) == group && def.Class == ETagClass::SubIFDTag) return def.Id;
  }
  return UINT32_MAX;
}

}  // namespace

std::string TTag::AsString() const {
  size_t end = Raw.find('\0');
  return Raw.substr(0, end);
}

void TTag::SetString(std::string_view text) {
  Type = tifftype::Ascii;
  Raw.assign(text);
  Raw.push_back('\0');
  Count = static_cast<uint32_t>(Raw.size());
}

int64_t TTag::AsInteger(uint32_t index) const {
  if (!IsIntegerType(Type)) throw EExif(FormatText("Tag \"%s\" does not return an integer", Name.c_str()));
  TByteView p;
  uint32_t v = 0;
  if (!ValueAt(*this, index, TypeSize(Type), p) || !ReadUnsigned(p, BigEndian, v)) {
    throw EExif(FormatText("Tag \"%s\" has a non-integer value.", Name.c_str()));
  }
  switch (Type) {
    case tifftype::SByte:
      return static_cast<int8_t>(v);
    case tifftype::SShort:
      return static_cast<int16_t>(v);
    case tifftype::SLong:
      return static_cast<int32_t>(v);
    default:
      return v;
  }
}

void TTag::SetInteger(int64_t value, uint32_t index) {
  uint32_t size = TypeSize(Type);
  if (Type == tifftype::Rational || Type == tifftype::SRational) {
    if (Type == tifftype::Rational && value < 0)
      throw EExif("No negative values for unsigned-rational tags.");
  } else if (!IsIntegerType(Type)) {
    throw EExif(FormatText("Cannot assign an integer value to tag \"%s\".", Name.c_str()));
  }
  if (index >= Count) {
    Count = index + 1;
  }
  Raw.resize(uint64_t{Count} * size, '\0');
  std::string bytes;
  switch (Type) {
    case tifftype::Byte:
    case tifftype::SByte:
      bytes.push_back(static_cast<char>(value));
      break;
    case tifftype::Short:
    case tifftype::SShort:
      PutU16(bytes, static_cast<uint16_t>(value), BigEndian);
      break;
    case tifftype::Rational:
    case tifftype::SRational:
      PutU32(bytes, static_cast<uint32_t>(value), BigEndian);
      PutU32(bytes, 1, BigEndian);
      break;
    default:
      PutU32(bytes, static_cast<uint32_t>(value), BigEndian);
      break;
  }
  Raw.replace(uint64_t{index} * size, size, bytes);
}

double TTag::AsFloat(uint32_t index) const {
  if (IsIntegerType(Type)) return static_cast<double>(AsInteger(index));
  TByteView p;
  uint32_t first = 0, second = 0;
  bool isFloat = Type == tifftype::Rational || Type == tifftype::SRational || Type == tifftype::Float ||
                 Type == tifftype::Double;
  if (!isFloat || !ValueAt(*this, index, TypeSize(Type), p) || !p.ReadU32(0, BigEndian, first) ||
      (Type != tifftype::Float && !p.ReadU32(4, BigEndian, second))) {
    throw EExif(FormatText("Tag \"%s\" does not return a float value", Name.c_str()));
  }
  if (Type == tifftype::Float) {
    float f;
    std::memcpy(&f, &first, 4);
    return f;
  }
  if (Type == tifftype::Double) {
    uint64_t bits = BigEndian ? (uint64_t{first} << 32 | second) : (uint64_t{second} << 32 | first);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  if (second == 0) return 0;
  if (Type == tifftype::SRational)
    return double(static_cast<int32_t>(first)) / double(static_cast<int32_t>(second));
  return double(first) / double(second);
}

TDateTime ParseExifDateTime(std::string_view input) {
  std::string text(input);
  if (text.size() == 10) text += " 00:00:00";
  if (text.size() <= 18) return 0;
  TDateParts parts;
  if (!ParseDigits(text, 0, 4, parts.Year) || !ParseDigits(text, 5, 2, parts.Month) ||
      !ParseDigits(text, 8, 2, parts.Day) || !ParseDigits(text, 11, 2, parts.Hour) ||
      !ParseDigits(text, 14, 2, parts.Minute) || !ParseDigits(text, 17, 2, parts.Second)) {
    return 0;
  }
  TDateTime value = 0;
  if (!TryEncodeDateTime(parts, value)) return 0;
  return value;
}

std::string FormatExifDateTime(TDateTime value) {
  TDateParts p = DecodeDateTime(WithoutMilliseconds(value));
  if (p.Year >= 0 && p.Year <= 9999) {  // digit by digit: a run writes three per photo
    std::string text = "0000:00:00 00:00:00";
    auto put = [&text](size_t end, int v) {
      for (size_t i = end; v > 0; --i, v /= 10) text[i] = static_cast<char>('0' + v % 10);
    };
    put(3, p.Year);
    put(6, p.Month);
    put(9, p.Day);
    put(12, p.Hour);
    put(15, p.Minute);
    put(18, p.Second);
    return text;
  }
  return FormatText("%04d", p.Year) + ":" + TwoDigits(p.Month) + ":" + TwoDigits(p.Day) + " " +
         TwoDigits(p.Hour) + ":" + TwoDigits(p.Minute) + ":" + TwoDigits(p.Second);
}

TDateTime TTag::AsDateTime() const {
  return ParseExifDateTime(AsString());
}

void TTag::SetDateTime(TDateTime value) {
  SetString(FormatExifDateTime(value));
}

std::unique_ptr<TTag> CreateTag(const TTagDef& def, bool bigEndian) {
  auto tag = std::make_unique<TTag>();
  tag->Id = def.Id;
  tag->Name = def.Name;
  tag->Type = def.Type;
  tag->Class = def.Class;
  tag->BigEndian = bigEndian;
  return tag;
}

const TExifSourceDir* TExifSource::Dir(uint16_t group) const {
  for (const TExifSourceDir& d : Dirs) {
    if (d.Group == group) return &d;
  }
  return nullptr;
}

int TExifData::FindIndexByName(std::string_view name) const {
  const TTagName wanted(name);
  for (size_t i = 0; i < m_Tags.size(); ++i) {
    if (wanted.Matches(m_Tags[i]->Id, m_Tags[i]->Name)) return static_cast<int>(i);
  }
  return -1;
}

int TExifData::FindIndexById(uint32_t id) const {
  for (size_t i = 0; i < m_Tags.size(); ++i) {
    if (m_Tags[i]->Id == id) return static_cast<int>(i);
  }
  return -1;
}

TTag* TExifData::TagByName(std::string_view name) {
  int i = FindIndexByName(name);
  return i < 0 ? nullptr : m_Tags[i].get();
}

const TTag* TExifData::TagByName(std::string_view name) const {
  int i = FindIndexByName(name);
  return i < 0 ? nullptr : m_Tags[i].get();
}

TTag* TExifData::TagById(uint32_t id) {
  int i = FindIndexById(id);
  return i < 0 ? nullptr : m_Tags[i].get();
}

TTag* TExifData::AddTagByName(std::string_view name) {
  if (TTag* existing = TagByName(name)) return existing;
  const TTagDef* def = TTagDefList::Instance().FindByName(name);
  if (!def) return nullptr;
  int index = AddTag(CreateTag(*def, m_BigEndian));
  return index < 0 ? nullptr : m_Tags[index].get();
}

int TExifData::AddTag(std::unique_ptr<TTag> tag) {
  // Create the chain of missing pointers, outermost first.
  std::vector<uint32_t> missing;
  for (uint16_t group = tag->GroupId();;) {
    uint32_t pointer = ParentPointerId(group);
    if (pointer == 0) break;
    if (pointer == UINT32_MAX) return -1;
    if (FindIndexById(pointer) >= 0) break;
    missing.push_back(pointer);
    group = GroupOf(pointer);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    auto pointer = CreateTag(*TTagDefList::Instance().FindById(*it), m_BigEndian);
    pointer->Type = tifftype::Long;
    pointer->Count = 1;
    pointer->Raw.assign(4, '\0');
    m_Tags.push_back(std::move(pointer));
  }
  m_Tags.push_back(std::move(tag));
  return static_cast<int>(m_Tags.size() - 1);
}

int TExifData::AddOrReplace(std::unique_ptr<TTag> tag) {
  int i = FindIndexById(tag->Id);
  if (i >= 0) {
    m_Tags[i] = std::move(tag);
    return i;
  }
  return AddTag(std::move(tag));
}

bool TExifData::DeleteTagByName(std::string_view name) {
  int i = FindIndexByName(name);
  if (i < 0 || m_Tags[i]->IsReadOnly()) return false;
  DeleteTag(static_cast<size_t>(i));
  return true;
}

void TExifData::DeleteTag(size_t index) {
  if (index < m_Tags.size()) m_Tags.erase(m_Tags.begin() + static_cast<ptrdiff_t>(index));
}

void TExifData::Clear() {
  m_Tags.clear();
  m_Thumbnail.clear();
  m_Source.reset();
}

void TExifData::SetThumbnail(std::string jpeg, uint32_t width, uint32_t height) {
  if (jpeg.size() < 2 || static_cast<uint8_t>(jpeg[0]) != 0xFF || static_cast<uint8_t>(jpeg[1]) != 0xD8) {
    throw EExif("Only jpeg images accepted for thumbnail.");
  }
  if (jpeg.size() > kMaxThumbnailSize) throw EExif("Thumbnail too large.");
  auto set = [this](uint16_t number, int64_t value) {
    auto tag =
        CreateTag(*TTagDefList::Instance().FindById(MakeTagId(groupid::Thumbnail, number)), m_BigEndian);
    tag->Count = 1;
    tag->SetInteger(value);
    AddOrReplace(std::move(tag));
  };
  set(0x0103, 6);
  set(0x0100, width);
  set(0x0101, height);
  set(0x0201, 0);
  set(0x0202, static_cast<int64_t>(jpeg.size()));
  m_Thumbnail = std::move(jpeg);
}

void TExifData::RemoveThumbnail() {
  m_Thumbnail.clear();
  for (size_t i = m_Tags.size(); i-- > 0;) {
    if (m_Tags[i]->GroupId() == groupid::Thumbnail) DeleteTag(i);
  }
}

}  // namespace fennrow

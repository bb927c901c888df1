// The requested state of an item: name, attributes, and the four date-times.

#include <algorithm>
#include <iterator>

#include "item/URunContext.h"
#include "core/UDebugLog.h"
#include "core/UPaths.h"
#include "item/UDateCompute.h"
#include "item/UItemData.h"
#include "item/UNameCase.h"

namespace fennrow {

namespace {

using M = TTimestampMode;

class TProfileApplier {
 public:
  explicit TProfileApplier(TItemData& item)
      : m_Item(item), m_Context(item.Context()), m_Profile(m_Context.Profile), m_Dt(m_Profile.DateTime) {}

  void Run() {
    ApplyName();
    ApplyAttributes();
    if (m_Dt.Enabled) ApplyBasicTimestamps();
    if (m_Item.IsFile) ApplyBasicPhoto();
    if (m_Dt.Enabled) ApplyAdvancedTimestamps();
    if (m_Item.IsFile && m_Dt.Enabled && m_Dt.Photo.Advanced && m_Dt.Photo.List > 0) ApplyAdvancedPhoto();
  }

 private:
  TDateTime Combine(TDateTime base, TDateTime requested, bool useDate, bool useTime) const {
    return m_Dt.ApplyProfileDateMask(base, requested, useDate, useTime);
  }
  TDateTime CombineFully(TDateTime base, TDateTime requested) const {
    return Combine(base, requested, true, true);
  }

  TDateTime Offset(TDateTime value) const {
    return CalculateProfileOffset(m_Dt, value, m_Dt.OffsetDay, m_Dt.OffsetMonth, m_Dt.OffsetYear,
                                  m_Dt.OffsetHour, m_Dt.OffsetMinute, m_Dt.OffsetSecond, true);
  }

  TDateTime Sequence() const {
    return SequenceValue(m_Dt, m_Context.RunData.SequenceValue, m_Context.RunData.ProcessedCount);
  }

  void ApplyName() {
    if (m_Profile.NameList != 0)
      m_Item.Current.Path = ConvertNameCase(m_Item.Current.Path, m_Item.IsFile, m_Profile.NameList);
  }

  void ApplyAttributes() {
    uint32_t a = m_Item.Current.Attributes;
    a = SetAttribute(attr::Archive, m_Profile.Archive, a);
    a = SetAttribute(attr::System, m_Profile.System, a);
    a = SetAttribute(attr::Hidden, m_Profile.Hidden, a);
    a = SetAttribute(attr::ReadOnly, m_Profile.ReadOnly, a);
    if (m_Item.OnNtfs) {
      a = SetAttribute(attr::NotContentIndexed, m_Profile.Index, a);
      a = SetAttribute(attr::Compressed, m_Profile.Compress, a);
    }
    m_Item.Current.Attributes = a;
  }

  void ApplyBasicTimestamps() {
    TItemState& cur = m_Item.Current;
    for (auto [target, value] :
         {std::pair{&m_Dt.Created, &cur.Created}, std::pair{&m_Dt.Modified, &cur.Modified},
          std::pair{&m_Dt.Accessed, &cur.Accessed}}) {
      if (!target->Advanced) *value = Combine(*value, target->Value, target->Date, target->Time);
    }
  }

  void ApplyBasicPhoto() {
    const TTimestampProfile& photo = m_Dt.Photo;
    m_Item.PhotoChange = m_Dt.Enabled && !photo.Advanced && (photo.Date || photo.Time);
    if (!m_Item.PhotoChange) return;
    if (m_Item.HasPhotoDate)
      m_Item.Current.Photo = Combine(m_Item.Current.Photo, photo.Value, photo.Date, photo.Time);
    else
      m_Item.Current.Photo = photo.Value;
    if (!m_Item.HasPhotoDate && !m_Dt.PhotoAddExif) m_Item.PhotoChange = false;
  }

  // The tracked newest or oldest value of the same kind as the target (0 created, 1 modified, 2 accessed).
  void ApplyNewestOldest(int32_t code, int kind, TDateTime& value) const {
    if (m_Item.IsReparsePoint) return;
    const bool files = code == Code(M::NewestFile) || code == Code(M::OldestFile);
    const bool newest = code == Code(M::NewestFile) || code == Code(M::NewestFolder);
    TDateTime tracked[3];
    if (m_Context.Result.Get(files, newest, tracked[0], tracked[1], tracked[2]))
      value = CombineFully(value, tracked[kind]);
  }

  void ApplyAdvancedTimestamps() {
    TItemState& cur = m_Item.Current;
    const TItemState& orig = m_Item.Original;
    const TTimestampProfile* targets[3] = {&m_Dt.Created, &m_Dt.Modified, &m_Dt.Accessed};
    TDateTime* values[3] = {&cur.Created, &cur.Modified, &cur.Accessed};
    for (int kind = 0; kind < 3; ++kind) {
      const TTimestampProfile& target = *targets[kind];
      if (!target.Advanced || target.List <= 0) continue;
      TDateTime& value = *values[kind];
      switch (static_cast<M>(target.List)) {
        case M::CreatedFromSystemTab:
          value = Combine(value, cur.Created, m_Dt.Created.Date, m_Dt.Created.Time);
          break;
        case M::ModifiedFromSystemTab:
          value = Combine(value, cur.Modified, m_Dt.Modified.Date, m_Dt.Modified.Time);
          break;
        case M::AccessedFromSystemTab:
          value = Combine(value, cur.Accessed, m_Dt.Accessed.Date, m_Dt.Accessed.Time);
          break;
        case M::PhotoFromPhotoTab:
          value = Combine(value, m_Dt.Photo.Value, m_Dt.Photo.Date, m_Dt.Photo.Time);
          break;
        case M::CreatedFromItem:
          value = CombineFully(value, orig.Created);
          break;
        case M::ModifiedFromItem:
          value = CombineFully(value, orig.Modified);
          break;
        case M::AccessedFromItem:
          value = CombineFully(value, orig.Accessed);
          break;
        case M::PhotoFromJPEG:
          if (m_Item.HasPhotoDate) value = CombineFully(value, orig.Photo);
          break;
        case M::Offset:
          value = CombineFully(value, Offset(value));
          break;
        case M::NewestFile:
        case M::OldestFile:
        case M::NewestFolder:
        case M::OldestFolder:
          ApplyNewestOldest(target.List, kind, value);
          break;
        case M::Sequence:
          value = CombineFully(value, Sequence());
          break;
        case M::Now:
          value = CombineFully(value, m_Context.Result.StartTime);
          break;
        default:
          break;  // no change, random (drawn last), unknown codes
      }
    }
  }

  void SetPhotoFrom(TDateTime v, bool useDate, bool useTime) {
    m_Item.PhotoChange = false;
    if (m_Item.HasPhotoDate) {
      m_Item.Current.Photo = Combine(m_Item.Current.Photo, v, useDate, useTime);
      m_Item.PhotoChange = true;
    } else if (m_Dt.PhotoAddExif && m_Dt.AllMaskFlags()) {
      m_Item.Current.Photo = v;
      m_Item.PhotoChange = true;
    }
  }

  void ApplyAdvancedPhoto() {
    const TItemState& cur = m_Item.Current;
    const TItemState& orig = m_Item.Original;
    switch (static_cast<M>(m_Dt.Photo.List)) {
      case M::CreatedFromSystemTab:
        SetPhotoFrom(cur.Created, m_Dt.Created.Date, m_Dt.Created.Time);
        break;
      case M::ModifiedFromSystemTab:
        SetPhotoFrom(cur.Modified, m_Dt.Modified.Date, m_Dt.Modified.Time);
        break;
      case M::AccessedFromSystemTab:
        SetPhotoFrom(cur.Accessed, m_Dt.Accessed.Date, m_Dt.Accessed.Time);
        break;
      case M::CreatedFromItem:
        SetPhotoFrom(orig.Created, true, true);
        break;
      case M::ModifiedFromItem:
        SetPhotoFrom(orig.Modified, true, true);
        break;
      case M::AccessedFromItem:
        SetPhotoFrom(orig.Accessed, true, true);
        break;
      case M::Offset:
        m_Item.PhotoChange = false;
        if (m_Item.HasPhotoDate) {
          m_Item.Current.Photo = CombineFully(m_Item.Current.Photo, Offset(m_Item.Current.Photo));
          m_Item.PhotoChange = true;
        }
        break;
      case M::Sequence:
        SetPhotoFrom(Sequence(), true, true);
        break;
      case M::Now:
        SetPhotoFrom(m_Context.Result.StartTime, true, true);
        break;
      default:
        break;  // 4, 8, newest/oldest: no change; random is drawn last
    }
  }

  TItemData& m_Item;
  TRunContext& m_Context;
  const TProcessProfile& m_Profile;
  const TDateTimeProfile& m_Dt;
};

bool ChangesPhotoDate(int32_t list) {
  switch (static_cast<M>(list)) {
    case M::CreatedFromSystemTab:
    case M::ModifiedFromSystemTab:
    case M::AccessedFromSystemTab:
    case M::CreatedFromItem:
    case M::ModifiedFromItem:
    case M::AccessedFromItem:
    case M::Offset:
    case M::Random:
    case M::Sequence:
    case M::Now:
      return true;
    default:
      return false;
  }
}

// Why a requested change that needs the photo's date is not made; empty when there is none. The
// photo would otherwise be reported as modified without a word.
std::string PhotoDateReason(const TItemData& item, const TDateTimeProfile& dt) {
  if (!dt.Enabled || !item.IsFile || item.HasPhotoDate) return {};
  for (const TTimestampProfile* target : {&dt.Created, &dt.Modified, &dt.Accessed}) {
    if (target->UsesMode(Code(M::PhotoFromJPEG))) return "photo has no date to copy";
  }
  const TTimestampProfile& photo = dt.Photo;
  if (!photo.HasChange() || item.PhotoChange || (photo.Advanced && !ChangesPhotoDate(photo.List)) ||
      !IsJpegName(item.Original.Path)) {
    return {};
  }
  if (!item.IsPhoto) return "photo metadata not readable";
  const bool blank = std::any_of(std::begin(item.ExifDates), std::end(item.ExifDates),
                                 [](const TExifDateTag& tag) { return tag.Present && tag.Value == 0; });
  if (blank) return "photo date is blank in the file";
  if (photo.UsesMode(Code(M::Offset))) return "photo has no date to offset";
  if (!dt.PhotoAddExif) return "photo has no date; PhotoAddExif is off";
  return "photo has no date; adding one needs every date and time part";
}

}  // namespace

bool TItemData::ApplyProfile() {
  bool result = false;
  try {
    TProfileApplier(*this).Run();
    result = Randomize(*this);
    if (std::string reason = PhotoDateReason(*this, Context().Profile.DateTime); !reason.empty()) {
      NoteReason(std::move(reason));
    }
  } catch (const std::exception& e) {
    LogError("Date/time calculation failed for " + Original.Path, &e, "ApplyProfile");
    result = false;
  } catch (...) {
    LogError("Date/time calculation failed for " + Original.Path, nullptr, "ApplyProfile");
    result = false;
  }
  ++Context().RunData.ProcessedCount;
  return result;
}

}  // namespace fennrow

#include "item/UPhotoDate.h"

#include "core/UDebugLog.h"
#include "item/UItemData.h"

namespace fennrow {

// Placeholder until the EXIF writer is wired in: a photo-date write fails cleanly and rolls back.
bool WriteExifRestoreDateTime(TItemData& item) {
  LogWarning("EXIF writing is not available: " + item.Original.Path, "WriteExifRestoreDateTime");
  return false;
}

bool RestoreExifDateTimeValues(TItemData& item, const std::string& path) {
  (void)item;
  LogWarning("EXIF writing is not available: " + path, "RestoreExifDateTimeValues");
  return false;
}

}  // namespace fennrow

#pragma once
// Writing the requested photo date into a JPEG's EXIF data, and putting the original dates back.

#include <string>

namespace fennrow {

class TItemData;

// Before a write that reads or writes a photo's contents (a photo date change, or a file with a
// photo's name that did not read as one): repairs a rewrite of it that an earlier run did not
// finish. False, with the item's reason, when the photo is not to be touched now — it had to be
// put back, and was read as it was before.
[[nodiscard]] bool RepairEarlierRewrite(TItemData& item);
// Before a write that changes a photo's date and no times: whether the times can be put back
// after the rewrite (only the owner, or a process allowed to act for any owner, on a volume that
// keeps them, can). Setting the times the photo has now proves it and changes nothing; false, with
// the reason, leaves the photo untouched.
[[nodiscard]] bool PhotoTimesCanBeKept(TItemData& item);
// Writes the item's photo date; restores the file-system times the rewrite disturbed.
[[nodiscard]] bool WriteExifRestoreDateTime(TItemData& item);
// Puts the EXIF date values read at reading time back into the item's photo (rollback), reached
// through its location; `path` names it in log lines.
[[nodiscard]] bool RestoreExifDateTimeValues(TItemData& item, const std::string& path);

}  // namespace fennrow

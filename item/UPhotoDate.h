#pragma once
// Writing the requested photo date into a JPEG's EXIF data, and putting the original dates back.

#include <string>

namespace fennrow {

class TItemData;

// Writes the item's photo date; restores the file-system times the rewrite disturbed.
[[nodiscard]] bool WriteExifRestoreDateTime(TItemData& item);
// Puts the EXIF date values read at reading time back into the file at path (rollback).
[[nodiscard]] bool RestoreExifDateTimeValues(TItemData& item, const std::string& path);

}  // namespace fennrow

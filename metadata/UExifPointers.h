#pragma once
// Offsets in an EXIF block that point past its end, into the rest of the file. Several makers keep
// a preview image after the image data and point to it from the maker note with an offset counted
// from the TIFF header: moving what follows the block, or the block itself, breaks such pointers.

#include <cstdint>

#include "metadata/UExifData.h"

namespace fennrow {

// Whether the block read points into [block end, limit), limit counted from the TIFF header like
// the offsets: a value offset, a thumbnail or strip offset of a directory read, or any 4-byte
// LONG or UNDEFINED value (or value offset) of the maker note's directory, where one is found.
[[nodiscard]] bool PointsPastBlock(const TExifSource& source, uint64_t limit);

}  // namespace fennrow

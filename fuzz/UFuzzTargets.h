#pragma once
// The fuzzed entry points, shared by the libFuzzer programs and the replay programs.

#include <cstddef>
#include <cstdint>

namespace fennrow::fuzz {

void FuzzJpeg(const uint8_t* data, size_t size);
void FuzzExif(const uint8_t* data, size_t size);
void FuzzIptc(const uint8_t* data, size_t size);

}  // namespace fennrow::fuzz

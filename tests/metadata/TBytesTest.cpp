#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "metadata/UBytes.h"

namespace fennrow {

// Reads and patches at the edges of an 8-byte buffer, with offsets whose sum with the size wraps:
// each fits exactly when all its bytes lie inside the buffer, and a patch that does not fit
// leaves the buffer as it was.
TEST(TByteView, ReadsAndPatchesOnlyBytesInsideTheBufferItChecks) {
  struct TCase {
    uint64_t Offset;
    uint64_t Size;
    bool Fits;
  } cases[] = {
      {0, 4, true},           {4, 4, true},
      {5, 4, false},          {8, 0, true},
      {9, 0, false},          {0, 9, false},
      {UINT64_MAX, 4, false}, {UINT64_MAX - 2, 4, false},
      {4, UINT64_MAX, false}, {1, UINT64_MAX - 1, false},
  };
  const std::string original("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Offset) + "+" + std::to_string(c.Size));
    TByteView view(original);
    TByteView part;
    EXPECT_EQ(view.Fits(c.Offset, c.Size), c.Fits);
    EXPECT_EQ(view.Sub(c.Offset, c.Size, part), c.Fits);
    if (c.Size == 4) {
      uint32_t value = 0;
      EXPECT_EQ(view.ReadU32(c.Offset, true, value), c.Fits);
      std::string buffer = original;
      EXPECT_EQ(TByteEditor(buffer).PatchU32(c.Offset, 0xAABBCCDD, false), c.Fits);
      if (!c.Fits) EXPECT_EQ(buffer, original);
    }
  }
}

}  // namespace fennrow

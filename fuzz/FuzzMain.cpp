// libFuzzer entry point; FENNROW_FUZZ_TARGET names the fuzzed function.
#include "fuzz/UFuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fennrow::fuzz::FENNROW_FUZZ_TARGET(data, size);
  return 0;
}

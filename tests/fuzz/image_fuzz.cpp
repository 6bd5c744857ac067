// libFuzzer entry for one image decoder; IMAGE_FUZZ_TARGET names it
// (image_fuzz::ge, pgd, dib or lz).
#include <cstddef>
#include <cstdint>

#include "image_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return IMAGE_FUZZ_TARGET(data, size);
}

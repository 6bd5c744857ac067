// libFuzzer target: the picture reader behind loading a picture file into a
// sprite (JPEG, PNG, BMP). The first two bytes choose the size limits, the
// rest is the file.
#include <cstdint>
#include <vector>

#include "render/picture_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int max_w = 1 + data[0] * 4, max_h = 1 + data[1] * 4;
  std::vector<uint32_t> pixels = {0xC0FFEE};
  int w = -1, h = -1;
  if (!kiv::picture_decode(data + 2, size - 2, max_w, max_h, &pixels, &w, &h)) {
    // A refused picture leaves the output as it was.
    if (pixels.size() != 1 || pixels[0] != 0xC0FFEE) __builtin_trap();
    return 0;
  }
  if (w < 1 || h < 1 || w > max_w || h > max_h || pixels.size() != static_cast<size_t>(w) * h)
    __builtin_trap();
  return 0;
}

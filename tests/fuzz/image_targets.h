// One fuzz entry per image decoder. Each decodes the input and traps when a
// decoder breaks its promises: a refused image must leave no trace, and an
// accepted one must decode the same way every time (no byte it reads is
// left to chance). Out-of-bounds reads and writes are the sanitizers' to
// catch: every buffer is exactly as large as the decoder was told.
#pragma once

#include <cstddef>
#include <cstdint>

namespace image_fuzz {

int ge(const uint8_t* data, size_t size);
int pgd(const uint8_t* data, size_t size);
int dib(const uint8_t* data, size_t size);
int lz(const uint8_t* data, size_t size);

}  // namespace image_fuzz

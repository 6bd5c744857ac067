// PNG files for captured frames and the content tools (libpng). Pixels are
// 32-bit ARGB words (memory order blue, green, red, alpha), rows top-down.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rovel::format {

// Writes width x height pixels from rows of `pitch` pixels; with `opaque`
// the alpha channel is left out (RGB). False on any failure; the file is
// then removed.
bool png_write(const std::string& path, const uint32_t* pixels, int width, int height, int pitch,
               bool opaque);

// Reads any PNG (palette, grey, 16-bit and interlaced ones are converted).
bool png_read(const std::string& path, std::vector<uint32_t>* pixels, int* width, int* height);
bool png_read_memory(const uint8_t* data, size_t size, std::vector<uint32_t>* pixels, int* width,
                     int* height);

}  // namespace rovel::format

// Picture files that scripts load into sprites and save sprites to: JPEG
// (libjpeg-turbo), PNG (libpng) and BMP, read from memory and written to
// memory. Pixels are 32-bit ARGB words (memory order blue, green, red,
// alpha), rows top-down.
//
// The reader looks at the header before it decodes anything and refuses a
// picture larger than the caller allows, so a small file never makes a huge
// image. Nothing here touches the library's state: the fuzz target compiles
// it on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kiv {

enum class PictureKind { kUnknown, kJpeg, kPng, kBmp };

PictureKind picture_kind(const uint8_t* data, size_t size);

// Decodes a whole picture of at most max_width x max_height into `pixels`
// (width x height, no padding). Pictures without an alpha channel come out
// with alpha 255. False for an unknown kind, a corrupt or truncated file, or
// a picture over the limits; `pixels` is then left as it was.
bool picture_decode(const uint8_t* data, size_t size, int max_width, int max_height,
                    std::vector<uint32_t>* pixels, int* width, int* height);

// Encodes width x height pixels from rows of `pitch` pixels. PNG keeps the
// alpha channel; JPEG drops it (quality 75, 4:2:0, the library's defaults).
bool png_encode(const uint32_t* pixels, int width, int height, int pitch, std::vector<uint8_t>* out);
bool jpeg_encode(const uint32_t* pixels, int width, int height, int pitch, std::vector<uint8_t>* out);

}  // namespace kiv

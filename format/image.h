// Writers of the game's image files: "GE" (methods 0-3), the "PGD2"/"PGD3"
// difference image, BMP and TGA, with the LZ stream and the row filter they
// share. The runtime has the readers (platform/render/image_codec.h); these
// make content and test fixtures. Everything is little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/image_codec.h"

namespace rovel::format {

// A picture as the runtime holds it: 32-bit ARGB words (memory order blue,
// green, red, alpha), rows top-down, no padding.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  Picture() = default;
  Picture(int w, int h, uint32_t fill = 0)
      : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h), fill) {}
  uint32_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The header size a written "GE" file states (the readers' layout and
// limits are in image_codec.h).
constexpr uint32_t kGeHeaderSize = 32;

enum class LzMode {
  kLiteral,  // literal runs only
  kGreedy,   // the longest match within reach at every position
};

// An LZ stream that unpacks to exactly `raw`.
std::string lz_pack(const std::string& raw, LzMode mode);

// Row-filter data of a picture at 24 or 32 bits: one flag byte per row, then
// the deltas. `flags` gives each row's filter (1 left, 2 up, 4 average); an
// empty list filters every row by its left neighbour. False when a flag is
// not 1, 2 or 4, or the first row uses 2 or 4.
bool row_filter(const Picture& picture, int bpp, const std::vector<uint8_t>& flags, std::string* out);

struct GeOptions {
  int method = 3;  // 1 planar, 2 luma/chroma, 3 row filter; any other (0-65535): raw rows
  LzMode lz = LzMode::kGreedy;
  int bpp = 32;                    // method 3: 24 (every pixel must be opaque) or 32
  std::vector<uint8_t> row_flags;  // method 3, see row_filter
  int32_t x = 0;                   // screen position stored in the header
  int32_t y = 0;
  uint32_t cell_width = 0;  // 0: the picture's width
  uint32_t cell_height = 0;
};

bool ge_encode(const Picture& picture, const GeOptions& options, std::string* out, std::string* error);

struct PgdOptions {
  bool pgd2 = false;  // magic "PGD2" instead of "PGD3"
  int bpp = 32;       // 24: colour only, the base's alpha stays; 32: all channels
  LzMode lz = LzMode::kGreedy;
  std::string base_name;  // at most 33 bytes
  // The changed area; a zero size takes the bounding box of the differences.
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<uint8_t> row_flags;
};

// A difference image that turns `base` into `changed` (same size).
bool pgd_encode(const Picture& base, const Picture& changed, const PgdOptions& options, std::string* out,
                std::string* error);

// BMP at 8 (a colour table of the picture's colours, at most 256, all
// opaque), 24 (opaque) or 32 bits; bottom-up rows unless `top_down`.
bool bmp_encode(const Picture& picture, int bpp, bool top_down, std::string* out, std::string* error);

struct TgaOptions {
  int bpp = 32;                // 8 (grey: red = green = blue, opaque), 24 (opaque) or 32
  bool rle = false;            // run-length packets
  bool top_left = false;       // the origin bit: rows top-down
  bool colour_mapped = false;  // 8-bit indices into a 24/32-bit colour map
};
bool tga_encode(const Picture& picture, const TgaOptions& options, std::string* out, std::string* error);

// Method 2's colour conversion as the runtime does it, for checking an
// encoder's rounding: the pixel that Y, U and V give.
uint32_t yuv_pixel(int y, int u, int v);

}  // namespace rovel::format

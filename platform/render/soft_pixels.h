// The software device's pixel loops: blending a row of sprite pixels into
// the back buffer, and stretching the back buffer into the window.
//
// Blending is exact at the ends: alpha 255 is opaque and colour 0xFF keeps a
// channel as it is (products are divided by 255 with rounding), so the
// software device and the OpenGL device agree within a level or two.
#pragma once

#include <cstdint>

#include "kiv.h"

namespace kiv::soft {

enum class Blend { kCopy, kAlpha, kAdd, kMultiply };

// x / 255 rounded, for x up to 255 * 255.
inline uint32_t div255(uint32_t x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

// Blends `count` source pixels modulated by `colour` onto `dst`.
//   alpha:    o = sa*ca; d = d*(1-o) + s*c*o, destination alpha 255
//   add:      d = min(1, d + s*sa*ca)  (the colour's RGB is not used)
//   multiply: d = d * s*sa*ca          (the colour's RGB is not used)
//   copy:     d = s
// A source pixel whose alpha times the colour's alpha is 0 leaves the
// destination as it is, as the OpenGL device's alpha test does.
void blend_span(uint32_t* dst, const uint32_t* src, int count, uint32_t colour, Blend blend);
void blend_pixel(uint32_t* dst, uint32_t src, uint32_t colour, Blend blend);

// Stretches a src_width x src_height picture onto the rectangle `to` of the
// destination (clipped to it). Nearest pixel, or with `smooth` bilinear when
// enlarging and a box average when reducing. With `only`, just the
// destination pixels inside it are written, each exactly as a whole stretch
// writes it.
void stretch(const uint32_t* src, int src_width, int src_height, uint32_t* dst, int dst_pitch, int dst_width,
             int dst_height, const KivRect& to, bool smooth, const KivRect* only = nullptr);

// The destination pixels of a stretch onto `to` whose value depends on the
// source pixels in `part` (whole destination pixels, rounded out to cover
// every filter's reach); empty for an empty part. Not clipped to `to`.
KivRect stretched_area(const KivRect& part, int src_width, int src_height, const KivRect& to);

// The 512-entry sine table: entry i = sin(2 pi i / 512).
const float* sine_table();

}  // namespace kiv::soft

// The pixel arithmetic behind the image copy, mix, mask and thumbnail
// exports, shared by the sprite and file operations.
#pragma once

#include <cstdint>

namespace kiv {

// Thumbnails, masks and their sources are refused beyond this side.
constexpr int kThumbnailSideLimit = 16384;

// One source pixel blended over a destination pixel with the source's alpha:
// colour = (s x a + d x (255 - a)) / 255 rounded; the destination keeps its
// alpha; a = 0 leaves it as it was, a = 255 copies the colour.
uint32_t mix_pixel(uint32_t dest, uint32_t source);
// Alpha times the mask's blue byte, / 255 rounded; colour unchanged.
uint32_t mask_pixel(uint32_t pixel, uint32_t mask);

// A rectangle of a copy from one image to another after clipping.
struct ClipRect {
  int dx, dy, sx, sy, w, h;
};
// Reduces (dx, dy, sx, sy, w, h) so that it lies inside both images; a
// negative start on one side moves the other's by as much. False when
// nothing remains (or a size is not positive).
bool clip_rect(int64_t dx, int64_t dy, int64_t sx, int64_t sy, int64_t w, int64_t h, int dest_w, int dest_h,
               int src_w, int src_h, ClipRect* out);
// mix_pixel over a w x h rectangle; pitches in pixels.
void mix_rect(uint32_t* dest, int dest_pitch, const uint32_t* src, int src_pitch, int w, int h);

// Nearest-pixel scaling of a tightly packed sw x sh picture into w x h:
// output (i, j) = source (i x sw / w, j x sh / h) in whole numbers, so no
// rounding of a float step can leave the last rows or columns of an
// enlarged picture unfilled or sample outside the source.
void thumbnail_scale(const uint32_t* src, int sw, int sh, uint32_t* dst, int w, int h);
// A mosaic: the source is cut into n x m blocks (n = w / block,
// m = h / block, at least 1), each averaged (rounded, alpha included), and
// the averages are scaled up to w x h by nearest pixel.
void thumbnail_mosaic(const uint32_t* src, int sw, int sh, uint32_t* dst, int w, int h, int block);

}  // namespace kiv

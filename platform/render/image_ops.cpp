// Pixel work between images: rectangle copies and blends from sprite to
// sprite, the alpha mask, and thumbnails of the screen or of a caller's
// picture (plain, or as a mosaic of block averages).
//
// Blends use the render devices' arithmetic, exact at the ends: a source
// alpha of 255 copies the colour, 0 leaves the destination, and a mask of
// 255 keeps an opaque pixel opaque.
#include "render/image_ops.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "render/device.h"
#include "render/render.h"
#include "render/soft_pixels.h"
#include "render/sprite.h"
#include "render/texture.h"

namespace kiv {
namespace {

uint32_t ch(uint32_t v, int c) { return (v >> (8 * c)) & 0xFF; }

// Checks the sizes of a thumbnail call.
bool thumbnail_sizes(int w, int h, int sw, int sh) {
  return w > 0 && h > 0 && sw > 0 && sh > 0 && w <= kThumbnailSideLimit && h <= kThumbnailSideLimit &&
         sw <= kThumbnailSideLimit && sh <= kThumbnailSideLimit;
}

// The pixel rows of a sprite's image while the operation works on them.
struct Locked {
  Texture* t = nullptr;
  KivSprite* s = nullptr;
  explicit Locked(KivSprite* sprite) : t(sprite->texture), s(sprite) { s->pixel_lock.store(1); }
  ~Locked() { s->pixel_lock.store(0); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  uint32_t* row(int y) const { return t->pixels + static_cast<size_t>(y) * t->alloc_width; }
};

void changed(Texture* t) {
  t->touch();
  render_changed();
}

// The source rectangle of one sprite-to-sprite call, copied out first when
// both sides are the same image so that overlapping areas read the old
// pixels.
std::vector<uint32_t> take_rect(const Texture* t, const ClipRect& r) {
  std::vector<uint32_t> out(static_cast<size_t>(r.w) * r.h);
  for (int y = 0; y < r.h; ++y)
    std::memcpy(out.data() + static_cast<size_t>(y) * r.w,
                t->pixels + static_cast<size_t>(r.sy + y) * t->alloc_width + r.sx,
                static_cast<size_t>(r.w) * 4);
  return out;
}

}  // namespace

uint32_t mix_pixel(uint32_t d, uint32_t s) {
  const uint32_t a = s >> 24;
  if (a == 0) return d;
  uint32_t out = d & 0xFF000000u;
  for (int c = 0; c < 3; ++c) out |= soft::div255(ch(s, c) * a + ch(d, c) * (255 - a)) << (8 * c);
  return out;
}

uint32_t mask_pixel(uint32_t v, uint32_t mask) {
  return (v & 0x00FFFFFFu) | soft::div255((v >> 24) * (mask & 0xFF)) << 24;
}

bool clip_rect(int64_t dx, int64_t dy, int64_t sx, int64_t sy, int64_t w, int64_t h, int dest_w, int dest_h,
               int src_w, int src_h, ClipRect* out) {
  if (w <= 0 || h <= 0 || dest_w <= 0 || dest_h <= 0 || src_w <= 0 || src_h <= 0) return false;
  // A negative start on either side moves the other side's start by as much
  // and shortens the rectangle.
  if (sx < 0) dx -= sx, w += sx, sx = 0;
  if (sy < 0) dy -= sy, h += sy, sy = 0;
  if (dx < 0) sx -= dx, w += dx, dx = 0;
  if (dy < 0) sy -= dy, h += dy, dy = 0;
  w = std::min({w, int64_t{src_w} - sx, int64_t{dest_w} - dx});
  h = std::min({h, int64_t{src_h} - sy, int64_t{dest_h} - dy});
  if (w <= 0 || h <= 0) return false;
  *out = {static_cast<int>(dx), static_cast<int>(dy), static_cast<int>(sx),
          static_cast<int>(sy), static_cast<int>(w),  static_cast<int>(h)};
  return true;
}

void mix_rect(uint32_t* dest, int dest_pitch, const uint32_t* src, int src_pitch, int w, int h) {
  for (int y = 0; y < h; ++y) {
    uint32_t* d = dest + static_cast<size_t>(y) * dest_pitch;
    const uint32_t* s = src + static_cast<size_t>(y) * src_pitch;
    for (int x = 0; x < w; ++x) d[x] = mix_pixel(d[x], s[x]);
  }
}

void thumbnail_scale(const uint32_t* src, int sw, int sh, uint32_t* dst, int w, int h) {
  // A save point takes one at every message: the columns are worked out
  // once, not per pixel.
  std::vector<int> columns(static_cast<size_t>(w));
  for (int i = 0; i < w; ++i) columns[i] = static_cast<int>(int64_t{i} * sw / w);
  for (int j = 0; j < h; ++j) {
    const uint32_t* row = src + static_cast<size_t>(int64_t{j} * sh / h) * sw;
    uint32_t* out = dst + static_cast<size_t>(j) * w;
    for (int i = 0; i < w; ++i) out[i] = row[columns[i]];
  }
}

void thumbnail_mosaic(const uint32_t* src, int sw, int sh, uint32_t* dst, int w, int h, int block) {
  const int n = std::max(1, w / block), m = std::max(1, h / block);
  std::vector<uint32_t> small(static_cast<size_t>(n) * m);
  for (int j = 0; j < m; ++j) {
    const int y0 = static_cast<int>(int64_t{j} * sh / m);
    const int y1 = std::max(y0 + 1, static_cast<int>(int64_t{j + 1} * sh / m));
    for (int i = 0; i < n; ++i) {
      const int x0 = static_cast<int>(int64_t{i} * sw / n);
      const int x1 = std::max(x0 + 1, static_cast<int>(int64_t{i + 1} * sw / n));
      uint64_t sum[4] = {0, 0, 0, 0};
      for (int y = y0; y < y1; ++y) {
        const uint32_t* row = src + static_cast<size_t>(y) * sw;
        for (int x = x0; x < x1; ++x)
          for (int c = 0; c < 4; ++c) sum[c] += ch(row[x], c);
      }
      const uint64_t count = static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(y1 - y0);
      uint32_t v = 0;
      for (int c = 0; c < 4; ++c) v |= static_cast<uint32_t>((sum[c] + count / 2) / count) << (8 * c);
      small[static_cast<size_t>(j) * n + i] = v;
    }
  }
  thumbnail_scale(small.data(), n, m, dst, w, h);
}

}  // namespace kiv

using namespace kiv;

extern "C" int KivCopySpriteToSpriteRGB(KivSprite* dest, int dx, int dy, KivSprite* source, int sx, int sy,
                                        int w, int h) {
  if (!dest || !source || !dest->texture || !source->texture) return set_last_error(kErrorInvalidHandle), 0;
  Texture* d = dest->texture;
  const Texture* s = source->texture;
  ClipRect r;
  if (!clip_rect(dx, dy, sx, sy, w, h, d->width, d->height, s->width, s->height, &r)) return 0;
  Locked ld(dest);
  if (d == s) {
    const std::vector<uint32_t> part = take_rect(s, r);
    for (int y = 0; y < r.h; ++y)
      std::memcpy(ld.row(r.dy + y) + r.dx, part.data() + static_cast<size_t>(y) * r.w,
                  static_cast<size_t>(r.w) * 4);
  } else {
    Locked ls(source);
    for (int y = 0; y < r.h; ++y)
      std::memcpy(ld.row(r.dy + y) + r.dx, ls.row(r.sy + y) + r.sx, static_cast<size_t>(r.w) * 4);
  }
  changed(d);
  return 1;
}

extern "C" int KivCopySpriteToSpriteRectRGB(KivSprite* dest, KivSprite* source) {
  if (!dest || !source) return set_last_error(kErrorInvalidHandle), 0;
  // The source's current cell, placed at the source's own position.
  return KivCopySpriteToSpriteRGB(dest, truncate_float(source->x), truncate_float(source->y), source,
                                  source->source.left, source->source.top, source->cell_width,
                                  source->cell_height);
}

extern "C" int KivMixSpriteToSprite(KivSprite* dest, int dx, int dy, int w, int h, KivSprite* source, int sx,
                                    int sy) {
  if (!dest || !source || !dest->texture || !source->texture) return set_last_error(kErrorInvalidHandle), 0;
  Texture* d = dest->texture;
  const Texture* s = source->texture;
  ClipRect r;
  if (!clip_rect(dx, dy, sx, sy, w, h, d->width, d->height, s->width, s->height, &r)) return 0;
  Locked ld(dest);
  if (d == s) {
    const std::vector<uint32_t> part = take_rect(s, r);
    mix_rect(ld.row(r.dy) + r.dx, d->alloc_width, part.data(), r.w, r.w, r.h);
  } else {
    Locked ls(source);
    mix_rect(ld.row(r.dy) + r.dx, d->alloc_width, ls.row(r.sy) + r.sx, s->alloc_width, r.w, r.h);
  }
  changed(d);
  return 1;
}

extern "C" KivSprite* KivSpriteMaskAlpha(KivSprite* sprite, int dx, int dy, unsigned w, unsigned h,
                                         const KivMaskImage* mask, int mx, int my) {
  if (!sprite || !sprite->texture || !mask) return set_last_error(kErrorInvalidHandle), nullptr;
  if (!mask->pixels || mask->width <= 0 || mask->height <= 0 || mask->width > kThumbnailSideLimit ||
      mask->height > kThumbnailSideLimit)
    return nullptr;
  Texture* t = sprite->texture;
  // The rectangle is kept inside both images whatever the caller passes.
  ClipRect r;
  if (!clip_rect(dx, dy, mx, my, w, h, t->width, t->height, mask->width, mask->height, &r)) return nullptr;
  Locked lt(sprite);
  for (int y = 0; y < r.h; ++y) {
    uint32_t* row = lt.row(r.dy + y) + r.dx;
    const uint32_t* m = mask->pixels + static_cast<size_t>(r.sy + y) * mask->width + r.sx;
    for (int x = 0; x < r.w; ++x) row[x] = mask_pixel(row[x], m[x]);
  }
  changed(t);
  return sprite;
}

extern "C" int KivThumbnailCreate(uint32_t* buffer, int size, int width, int height) {
  if (!buffer || width <= 0 || height <= 0 || width > kThumbnailSideLimit || height > kThumbnailSideLimit)
    return 0;
  // Sampled straight from the last frame: a save point takes a thumbnail
  // at every message, and copying the whole screen each time would cost
  // more than the rest of the save point.
  RenderDevice* d = render_device();
  if (!d || !d->read_last_frame([&](const uint32_t* frame, int sw, int sh) {
        thumbnail_scale(frame, sw, sh, buffer, width, height);
      }))
    return 0;
  for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) buffer[i] |= 0xFF000000u;
  return 1;
}

extern "C" int KivThumbnailCreateMosaic(uint32_t* buffer, int size, int width, int height, int block) {
  if (!buffer || block <= 0 || width <= 0 || height <= 0 || width > kThumbnailSideLimit ||
      height > kThumbnailSideLimit)
    return 0;
  RenderDevice* d = render_device();
  if (!d || !d->read_last_frame([&](const uint32_t* frame, int sw, int sh) {
        thumbnail_mosaic(frame, sw, sh, buffer, width, height, block);
      }))
    return 0;
  // The frame's alpha bytes mean nothing: the screen is opaque.
  for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) buffer[i] |= 0xFF000000u;
  return 1;
}

extern "C" int KivThumbnailCreateEx(uint32_t* buffer, int width, int height, const uint32_t* source,
                                    int source_width, int source_height) {
  if (!render_device() || !buffer || !source || !thumbnail_sizes(width, height, source_width, source_height))
    return 0;
  thumbnail_scale(source, source_width, source_height, buffer, width, height);
  return 1;
}

extern "C" int KivThumbnailCreateMosaicEx(uint32_t* buffer, int width, int height, const uint32_t* source,
                                          int source_width, int source_height, int block) {
  if (!render_device() || !buffer || !source || block <= 0 ||
      !thumbnail_sizes(width, height, source_width, source_height))
    return 0;
  thumbnail_mosaic(source, source_width, source_height, buffer, width, height, block);
  return 1;
}

// Whole-sprite pixel work: the bilinear scaler behind KivSpriteCopy,
// StretchImage and the blur, and the image options of KivSpriteSetOption.
// Filters work on the image part of the texture on both devices, so a
// filtered sprite looks the same whichever device draws it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "render/render.h"
#include "render/sprite_internal.h"
#include "render/texture.h"

namespace kiv {
namespace {

// Channel c of a packed pixel, counting from the low byte; channel 3 is the top (alpha) byte.
uint32_t ch(uint32_t v, int c) { return (v >> (8 * c)) & 0xFF; }

// Telling rows of the sepia ramp; the rows between are interpolated.
struct SepiaRow {
  int index, r, g, b;
};
constexpr SepiaRow kSepiaRows[] = {
    {0, 12, 0, 0},        {1, 14, 1, 0},        {8, 28, 10, 3},       {16, 43, 19, 8},
    {32, 68, 39, 20},     {64, 112, 77, 47},    {96, 148, 113, 77},   {128, 177, 146, 109},
    {160, 201, 176, 143}, {192, 221, 204, 180}, {224, 239, 230, 218}, {240, 247, 243, 237},
    {254, 254, 254, 254}, {255, 255, 255, 255},
};

// Built once on first use by interpolating each pair of neighbouring rows. Neighbouring pairs
// share an end index, so that index is written twice. The earlier pair's end and the later pair's
// start both give that row's own value, so the two writes agree.
const uint32_t* sepia_table() {
  static const std::vector<uint32_t> table = [] {
    std::vector<uint32_t> t(256);
    for (size_t k = 0; k + 1 < std::size(kSepiaRows); ++k) {
      const SepiaRow& a = kSepiaRows[k];
      const SepiaRow& b = kSepiaRows[k + 1];
      const int span = b.index - a.index;
      for (int i = a.index; i <= b.index; ++i) {
        const int at = i - a.index;
        // Rounds to the nearest value. Going from 0 to 10 over a span of 4, at 1 gives (20 + 4) /
        // 8 = 3 for the exact 2.5, and at = span gives exactly `to`.
        const auto mix = [&](int from, int to) { return (2 * (to - from) * at + span) / (2 * span) + from; };
        t[i] = static_cast<uint32_t>(mix(a.r, b.r)) << 16 | static_cast<uint32_t>(mix(a.g, b.g)) << 8 |
               static_cast<uint32_t>(mix(a.b, b.b));
      }
    }
    return t;
  }();
  return table.data();
}

// The weights 1, 6 and 3 on channels 0, 1 and 2 add up to 10, so the result stays in 0..255 and
// can index the 256-entry sepia table directly; white gives 2550 / 10 = 255.
uint32_t luminance(uint32_t v) { return (ch(v, 0) + 3 * ch(v, 2) + 6 * ch(v, 1)) / 10; }

// Row k of the taps sums to 2^(k+1) (row 0 to 2, row 7 to 256), which is why blur_line normalises
// by shifting right by level + 1.
constexpr int kBlurTaps[8][16] = {
    {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, 1, 2, 4, 4, 2, 1, 1, 0, 0, 0, 0},
    {0, 0, 0, 1, 1, 2, 4, 8, 8, 4, 2, 1, 1, 0, 0, 0},
    {0, 0, 2, 2, 4, 4, 8, 12, 12, 8, 4, 4, 2, 2, 0, 0},
    {0, 4, 4, 8, 8, 8, 16, 16, 16, 16, 8, 8, 8, 4, 4, 0},
    {8, 8, 8, 8, 16, 16, 32, 32, 32, 32, 16, 16, 8, 8, 8, 8},
};

// One line of n pixels (every `stride`-th), blurred from `in` into `out`.
void blur_line(const uint32_t* in, uint32_t* out, int n, int stride, int level) {
  // `level` is 0..7, one below the level apply_image_option reads from the option's second byte.
  const int* taps = kBlurTaps[level];
  for (int x = 0; x < n; ++x) {
    const int first = x - 8;
    // The 16-tap window runs from x - 8 to x + 7, so it lies wholly inside the line only for x in
    // 8..n-9; a line shorter than 17 pixels takes the edge path everywhere.
    if (x >= 8 && x <= n - 9) {
      uint32_t sum[4] = {0, 0, 0, 0};
      for (int k = 0; k < 16; ++k) {
        const uint32_t v = in[static_cast<size_t>(first + k) * stride];
        for (int c = 0; c < 4; ++c) sum[c] += taps[k] * ch(v, c);
      }
      uint32_t r = 0;
      // Each channel sum is at most 255 x 2^(level+1), so the shift brings it back into 0..255
      // without spilling into the next byte.
      for (int c = 0; c < 4; ++c) r |= (sum[c] >> (level + 1)) << (8 * c);
      out[static_cast<size_t>(x) * stride] = r;
      continue;
    }
    // Near the ends only the taps inside the line count; transparent pixels
    // lend no colour but still thin the alpha.
    uint32_t weight = 0, alpha = 0, colour[3] = {0, 0, 0};
    for (int k = 0; k < 16; ++k) {
      const int at = first + k;
      // Zero taps are skipped so they add nothing to the weight the result is divided by.
      if (at < 0 || at >= n || taps[k] == 0) continue;
      const uint32_t v = in[static_cast<size_t>(at) * stride];
      weight += taps[k];
      alpha += taps[k] * ch(v, 3);
      if (ch(v, 3) != 0)
        for (int c = 0; c < 3; ++c) colour[c] += taps[k] * ch(v, c);
    }
    const uint32_t here = in[static_cast<size_t>(x) * stride];
    // With no alpha within reach, the pixel is kept as it was instead of being divided.
    if (alpha == 0) {
      out[static_cast<size_t>(x) * stride] = here;
      continue;
    }
    out[static_cast<size_t>(x) * stride] = (colour[0] / weight) | (colour[1] / weight) << 8 |
                                           (colour[2] / weight) << 16 | (alpha / weight) << 24;
  }
}

// Blurs at half resolution. Every second pixel of every second row is taken without averaging,
// rows and then columns are blurred, and the result is scaled back up by 2. An odd side leaves its
// last column or row unchanged: width 5 gives hw 2, so only 4 columns are written back. Images
// under 2 pixels on a side are left unchanged.
void blur(uint32_t* pixels, int width, int height, int pitch, int level) {
  const int hw = width / 2, hh = height / 2;
  if (hw <= 0 || hh <= 0) return;
  std::vector<uint32_t> half(static_cast<size_t>(hw) * hh), scratch(half.size());
  for (int y = 0; y < hh; ++y)
    for (int x = 0; x < hw; ++x)
      half[static_cast<size_t>(y) * hw + x] = pixels[static_cast<size_t>(2 * y) * pitch + 2 * x];
  for (int y = 0; y < hh; ++y)
    blur_line(half.data() + static_cast<size_t>(y) * hw, scratch.data() + static_cast<size_t>(y) * hw, hw, 1,
              level);
  // The column pass reads scratch with a stride of hw and writes back into half, which the upscale
  // then reads.
  for (int x = 0; x < hw; ++x) blur_line(scratch.data() + x, half.data() + x, hh, hw, level);
  // The source pitch is hw because half is packed with no padding.
  bilinear_scale(half.data(), hw, hh, hw, pixels, width, height, pitch, 2.0f, 2.0f);
}

// Each inner pixel becomes (4 x itself + its four edge neighbours) / 8 in each colour channel and
// keeps its own alpha; images narrower or shorter than 3 are left unchanged.
void soften(uint32_t* p, int width, int height, int pitch) {
  if (width < 3 || height < 3) return;
  // A packed copy, so every pixel is computed from unsoftened neighbours; working in place would
  // feed already softened values into the next pixel.
  std::vector<uint32_t> copy(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    std::memcpy(copy.data() + static_cast<size_t>(y) * width, p + static_cast<size_t>(y) * pitch,
                static_cast<size_t>(width) * 4);
  const auto at = [&](int x, int y) { return copy[static_cast<size_t>(y) * width + x]; };
  for (int y = 1; y < height - 1; ++y) {
    for (int x = 1; x < width - 1; ++x) {
      uint32_t v = at(x, y) & 0xFF000000u;
      for (int c = 0; c < 3; ++c)
        v |= ((4 * ch(at(x, y), c) + ch(at(x - 1, y), c) + ch(at(x + 1, y), c) + ch(at(x, y - 1), c) +
               ch(at(x, y + 1), c)) /
              8)
             << (8 * c);
      p[static_cast<size_t>(y) * pitch + x] = v;
    }
  }
  // The outermost rows and columns repeat their inner neighbours.
  for (int y = 1; y < height - 1; ++y) {
    uint32_t* row = p + static_cast<size_t>(y) * pitch;
    row[0] = row[1];
    row[width - 1] = row[width - 2];
  }
  // The top and bottom rows are copied last, from rows whose end pixels are already filled, so the
  // corners get values too.
  std::memcpy(p, p + pitch, static_cast<size_t>(width) * 4);
  std::memcpy(p + static_cast<size_t>(height - 1) * pitch, p + static_cast<size_t>(height - 2) * pitch,
              static_cast<size_t>(width) * 4);
}

}  // namespace

// Out-of-range luminances are clamped: -5 reads the entry for 0 and 300 the entry for 255.
uint32_t sepia_colour(int l) { return sepia_table()[std::clamp(l, 0, 255)]; }

// Writes only the top-left ow x oh of the destination and leaves the rest untouched; non-positive
// sizes or factors, NaN included, write nothing.
void bilinear_scale(const uint32_t* src, int sw, int sh, int spitch, uint32_t* dst, int dw, int dh,
                    int dpitch, float fx, float fy) {
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || !(fx > 0) || !(fy > 0)) return;
  // For example, a 10-pixel-wide source at factor 1.5 into a 20-pixel row gives ow = min(20, 15) =
  // 15.
  const int ow = static_cast<int>(std::min<double>(dw, static_cast<double>(sw) * fx));
  const int oh = static_cast<int>(std::min<double>(dh, static_cast<double>(sh) * fy));
  if (ow <= 0 || oh <= 0) return;
  // On this path ow and oh are min(dw, sw) and min(dh, sh), so a smaller destination crops instead
  // of scaling.
  if (fx == 1.0f && fy == 1.0f) {
    for (int y = 0; y < oh; ++y)
      std::memcpy(dst + static_cast<size_t>(y) * dpitch, src + static_cast<size_t>(y) * spitch,
                  static_cast<size_t>(ow) * 4);
    return;
  }
  // The source step per output pixel, in 128ths. Factor 2 gives 64, so output column 3 lands at
  // 192: source column 1 with weight 64, halfway to column 2. Steps truncate (factor 3 gives 42),
  // and the 1e9 cap keeps tiny factors from overflowing the conversion.
  const int64_t step_x = static_cast<int64_t>(std::min(128.0f / fx, 1.0e9f));
  const int64_t step_y = static_cast<int64_t>(std::min(128.0f / fy, 1.0e9f));
  // In two steps: a source row is first scaled across (each channel times
  // 128, exact in 16 bits), and an output row then mixes two such rows. Rows
  // are kept while the next output rows use them. On the last source column
  // and row the missing neighbours are the pixel itself, which the across
  // step cannot know for the lower row: those pixels are worked out whole.
  const size_t n = static_cast<size_t>(ow);
  // For each output column: the left source column, its right neighbour (itself on the last
  // column) and that neighbour's weight in 0..127.
  std::vector<uint32_t> column(n), next(n), weight(n);
  size_t last_columns = n;  // the first output column on the last source column
  for (size_t i = 0; i < n; ++i) {
    const int64_t sx = static_cast<int64_t>(i) * step_x;
    const int64_t px = std::min<int64_t>(sx >> 7, sw - 1);
    column[i] = static_cast<uint32_t>(px);
    next[i] = static_cast<uint32_t>(px == sw - 1 ? px : px + 1);
    weight[i] = static_cast<uint32_t>(sx & 127);
    if (px == sw - 1 && last_columns == n) last_columns = i;
  }
  std::vector<uint16_t> rows[2] = {std::vector<uint16_t>(4 * n), std::vector<uint16_t>(4 * n)};
  int64_t held[2] = {-1, -1};
  // Returns one source row scaled across, cached in one of two buffers; held records which source
  // row each buffer has, -1 for none.
  const auto across = [&](int64_t py) -> const uint16_t* {
    for (int k = 0; k < 2; ++k)
      if (held[k] == py) return rows[k].data();
    // Output rows visit source rows in rising order, so the buffer holding the lower row is the
    // one no longer needed.
    const int k = held[0] < held[1] ? 0 : 1;
    const uint32_t* r = src + py * spitch;
    uint16_t* out = rows[k].data();
    for (size_t i = 0; i < n; ++i) {
      const uint32_t a = r[column[i]], b = r[next[i]], wx = weight[i];
      for (int c = 0; c < 4; ++c)
        out[4 * i + c] = static_cast<uint16_t>(ch(a, c) * (128 - wx) + ch(b, c) * wx);
    }
    held[k] = py;
    return out;
  };
  std::vector<uint16_t> lower(4 * n);
  for (int j = 0; j < oh; ++j) {
    // sy is the output row's position in the source in 128ths; py is clamped to the last row, and
    // wy is the weight of the row below.
    const int64_t sy = j * step_y;
    const int64_t py = std::min<int64_t>(sy >> 7, sh - 1);
    const uint32_t wy = static_cast<uint32_t>(sy & 127);
    const uint32_t* r0 = src + py * spitch;
    const uint16_t* top = across(py);
    const uint16_t* bottom = lower.data();
    if (py == sh - 1) {
      // Last row: both lower neighbours are the pixel itself.
      for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c) lower[4 * i + c] = static_cast<uint16_t>(ch(r0[column[i]], c) * 128);
    } else {
      const uint16_t* below = across(py + 1);
      std::memcpy(lower.data(), below, 4 * last_columns * sizeof(uint16_t));
      // Last column: the lower right neighbour is the pixel itself.
      const uint32_t* r1 = r0 + spitch;
      for (size_t i = last_columns; i < n; ++i) {
        const uint32_t wx = weight[i];
        for (int c = 0; c < 4; ++c)
          lower[4 * i + c] =
              static_cast<uint16_t>(ch(r1[column[i]], c) * (128 - wx) + ch(r0[column[i]], c) * wx);
      }
    }
    uint32_t* out = dst + static_cast<size_t>(j) * dpitch;
    for (size_t i = 0; i < n; ++i) {
      uint32_t v = 0;
      for (int c = 0; c < 4; ++c)
        v |= ((top[4 * i + c] * (128 - wy) + bottom[4 * i + c] * wy) >> 14) << (8 * c);
      out[i] = v;
    }
  }
}

// Options 1, 2 and 4 work pixel by pixel, and 3 softens. A blur has 5 in the low byte and a level
// of 1..8 in the next byte: 0x305 is level 3, which uses tap row 2. Any other value leaves the
// pixels unchanged.
void apply_image_option(uint32_t* p, int width, int height, int pitch, uint32_t option) {
  const uint32_t* sepia = sepia_table();
  if (option >= 1 && option <= 4) {
    if (option == 3) {
      soften(p, width, height, pitch);
      return;
    }
    for (int y = 0; y < height; ++y) {
      uint32_t* row = p + static_cast<size_t>(y) * pitch;
      for (int x = 0; x < width; ++x) {
        const uint32_t v = row[x];
        if (option == 1) {
          row[x] = (v & 0xFF000000u) | sepia[luminance(v)];
        } else if (option == 2) {
          const uint32_t l = luminance(v);
          row[x] = (v & 0xFF000000u) | l << 16 | l << 8 | l;
        } else if (v >> 24) {
          row[x] = (~v & 0x00FFFFFFu) | 0xFF000000u;
        }
      }
    }
    return;
  }
  const uint32_t level = option >> 8;
  if ((option & 0xFF) == 5 && level >= 1 && level <= 8)
    blur(p, width, height, pitch, static_cast<int>(level - 1));
}

}  // namespace kiv

using namespace kiv;

// Returns 1 on success. The first non-zero option copies the image into the sprite's backup. Later
// options filter the already filtered pixels, so effects stack until option 0 copies the backup
// back and frees it.
extern "C" int KivSpriteSetOption(KivSprite* s, uint32_t option) {
  if (!s || !s->texture) return set_last_error(kErrorInvalidHandle), 0;
  Texture* t = s->texture;
  // The option is recorded even when it leaves the pixels unchanged.
  s->option = option;
  const int w = t->width, h = t->height;
  if (option == 0) {
    if (!s->backup.pixels) return 1;
    // The backup keeps its own size; the image may have changed since.
    const int rw = std::min(w, s->backup.width), rh = std::min(h, s->backup.height);
    for (int y = 0; y < rh; ++y)
      std::memcpy(t->pixels + static_cast<size_t>(y) * t->alloc_width,
                  s->backup.pixels + static_cast<size_t>(y) * s->backup.width, static_cast<size_t>(rw) * 4);
    KivMemoryFree(s->backup.pixels);
    s->backup = {};
    t->touch();
    render_changed();
    return 1;
  }
  // The backup is packed with a row pitch of w, unlike the texture's alloc_width.
  if (!s->backup.pixels && w > 0 && h > 0) {
    // A backup over INT32_MAX bytes is refused the same way as a failed allocation.
    const int64_t bytes = int64_t{w} * h * 4;
    auto* copy =
        bytes <= INT32_MAX ? static_cast<uint32_t*>(KivMemoryAlloc(static_cast<int>(bytes), 0)) : nullptr;
    if (!copy) return set_last_error(kErrorAccessDenied), 0;
    for (int y = 0; y < h; ++y)
      std::memcpy(copy + static_cast<size_t>(y) * w, t->pixels + static_cast<size_t>(y) * t->alloc_width,
                  static_cast<size_t>(w) * 4);
    s->backup = {copy, bytes, w, h};
  }
  apply_image_option(t->pixels, w, h, t->alloc_width, option);
  t->touch();
  render_changed();
  return 1;
}

// The new texture has the size of `to` and is filled from the clipped `from` rectangle, scaled by
// dw/sw and dh/sh. Cell sizes are scaled by the same factors: going from 100 pixels wide to 50
// turns a cell width of 64 into 32. Returns null without setting an error when either rectangle is
// empty.
extern "C" KivSprite* KivSpriteCopy(KivRenderList* list, KivSprite* source, const KivRect* from,
                                    const KivRect* to, int priority) {
  if (!list || !source || !source->texture || !from || !to)
    return set_last_error(kErrorInvalidHandle), nullptr;
  const Texture* st = source->texture;
  // The source rectangle is read only where it lies inside the image.
  const int left = std::max(from->left, 0), top = std::max(from->top, 0);
  const int right = std::min(from->right, st->width), bottom = std::min(from->bottom, st->height);
  const int64_t dw = int64_t{to->right} - to->left, dh = int64_t{to->bottom} - to->top;
  if (left >= right || top >= bottom || dw <= 0 || dh <= 0 || dw > INT32_MAX || dh > INT32_MAX)
    return nullptr;
  const int sw = right - left, sh = bottom - top;
  Texture* t = texture_create(static_cast<int>(dw), static_cast<int>(dh), st->name);
  if (!t) return nullptr;
  const float fx = static_cast<float>(dw) / sw, fy = static_cast<float>(dh) / sh;
  // While the lock is set, nodes that draw the source, such as a transition's, wait instead of
  // drawing.
  source->pixel_lock.store(1);
  bilinear_scale(st->pixels + static_cast<size_t>(top) * st->alloc_width + left, sw, sh, st->alloc_width,
                 t->pixels, t->width, t->height, t->alloc_width, fx, fy);
  source->pixel_lock.store(0);
  const int cw = truncate_float(source->cell_width * fx), chh = truncate_float(source->cell_height * fy);
  KivSprite* s = sprite_attach(list, t, cw, chh, priority);
  if (!s) return nullptr;
  s->x = source->x;
  s->y = source->y;
  s->z = source->z;  // the key stays the priority until the next position change
  return s;
}

// Scales the whole image of source onto the whole image of dest and marks dest changed. Returns 1,
// also without doing any work when either image is empty.
extern "C" int StretchImage(KivSprite* dest, KivSprite* source) {
  if (!dest || !source || !dest->texture || !source->texture) return set_last_error(kErrorInvalidHandle), 0;
  Texture* d = dest->texture;
  const Texture* s = source->texture;
  if (s->width <= 0 || s->height <= 0 || d->width <= 0 || d->height <= 0) return 1;
  // Both sprites stay locked during the scale so their drawing nodes wait; they are unlocked in
  // the reverse order.
  dest->pixel_lock.store(1);
  source->pixel_lock.store(1);
  bilinear_scale(s->pixels, s->width, s->height, s->alloc_width, d->pixels, d->width, d->height,
                 d->alloc_width, static_cast<float>(d->width) / s->width,
                 static_cast<float>(d->height) / s->height);
  source->pixel_lock.store(0);
  dest->pixel_lock.store(0);
  d->touch();
  render_changed();
  return 1;
}

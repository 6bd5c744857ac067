/*
 * Blends rows of 32-bit pixels (alpha in the top byte, three colour bytes below it) onto a
 * destination under a modulating colour, and resamples a source picture onto a destination
 * rectangle. blend_span sends copy to memcpy, alpha to alpha_span, and add and multiply to
 * blend_pixel one pixel at a time. alpha_span runs four pixels per step with SSE2 and falls back
 * to alpha_pixel, the one scalar alpha rule, for the tail or when SSE2 is absent. stretch clips
 * the target first and then copies 1:1, takes the nearest pixel, does bilinear when enlarging, or
 * takes a box average when reducing. stretched_area gives the destination reach of a changed
 * source region, so a caller can pass it to stretch as `only` and redraw just that area.
 */
#include "render/soft_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kiv::soft {
namespace {

// Byte c of a pixel, counting from the lowest: 0 to 2 are the colour channels blended below, and 3
// is alpha.
uint32_t ch(uint32_t v, int c) { return (v >> (8 * c)) & 0xFF; }

// Opacity o is the source alpha times the colour's alpha over 255. A white colour skips the
// modulation, so its results stay exact. Example: source alpha 128 under colour alpha 255 gives o
// = 128, and a channel of 200 over a destination of 100 gives div255(200*128 + 100*127) =
// div255(38300) = 150. The output alpha is 255 whenever o is non-zero.
uint32_t alpha_pixel(uint32_t d, uint32_t s, uint32_t colour) {
  const bool white = colour == 0xFFFFFFFFu;
  const uint32_t o = white ? s >> 24 : div255((s >> 24) * (colour >> 24));
  // With zero opacity the destination stays as it was, including its own alpha byte.
  if (o == 0) return d;
  // Opaque source under white: the source replaces the destination, whose alpha byte is already
  // 255.
  if (o == 255 && white) return s | 0xFF000000u;
  uint32_t out = 0xFF000000u;
  for (int c = 0; c < 3; ++c) {
    const uint32_t sc = white ? ch(s, c) : div255(ch(s, c) * ch(colour, c));
    out |= div255(sc * o + ch(d, c) * (255 - o)) << (8 * c);
  }
  return out;
}

#if defined(__SSE2__)
// Does the same rounded divide as div255 in each unsigned 16-bit lane. For inputs up to 255*255
// every intermediate sum stays below 65536, so the logical shifts lose nothing.
inline __m128i div255_16(__m128i x) {
  x = _mm_add_epi16(x, _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}

// Two pixels in 16-bit lanes: d = (s*a + d*(255 - a)) / 255 with each
// pixel's alpha spread over its four lanes.
inline __m128i blend_two(__m128i s, __m128i d) {
  // Shuffle 0xFF copies word 3 of each four-word half, which is that pixel's alpha, into all four
  // of its lanes.
  const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
  const __m128i inv = _mm_sub_epi16(_mm_set1_epi16(255), a);
  // Because a + inv = 255, each lane sum is at most 255*255 and fits the 16-bit lane. The alpha
  // lane gets blended too, but the caller overwrites it with 255.
  return div255_16(_mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(d, inv)));
}

// Handles four pixels per iteration and sends the leftover 0 to 3 pixels through alpha_pixel. In
// the coloured path the alpha lane is modulated along with the colour lanes, so blend_two sees
// div255(sa*ca) as alpha, the same o that alpha_pixel computes.
void alpha_span(uint32_t* dst, const uint32_t* src, int count, uint32_t colour) {
  const __m128i zero = _mm_setzero_si128();
  const bool white = colour == 0xFFFFFFFFu;
  // The colour's four bytes widened to 16-bit lanes and repeated for both pixels of a half, ready
  // to multiply channel by channel.
  const __m128i c16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(colour)), zero);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    if (white) {
      // Fully transparent or fully opaque groups of four skip the arithmetic.
      const int alpha_bits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(s, opaque), opaque)) & 0x8888;
      if (alpha_bits == 0x8888) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), s);
        continue;
      }
      // All four alpha bytes are zero, so these destination pixels stay untouched.
      if ((_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(s, opaque), zero)) & 0x8888) == 0x8888) continue;
    }
    // Widens to 16 bits: slo holds pixels i and i+1, shi holds i+2 and i+3.
    __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
    if (!white) {
      slo = div255_16(_mm_mullo_epi16(slo, c16));
      shi = div255_16(_mm_mullo_epi16(shi, c16));
    }
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    const __m128i lo = blend_two(slo, _mm_unpacklo_epi8(d, zero));
    const __m128i hi = blend_two(shi, _mm_unpackhi_epi8(d, zero));
    // Saturating pack back to bytes, then alpha is forced to 255 as in the scalar rule.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(_mm_packus_epi16(lo, hi), opaque));
  }
  for (; i < count; ++i) dst[i] = alpha_pixel(dst[i], src[i], colour);
}
#else
// Without SSE2 every pixel takes the scalar rule.
void alpha_span(uint32_t* dst, const uint32_t* src, int count, uint32_t colour) {
  for (int i = 0; i < count; ++i) dst[i] = alpha_pixel(dst[i], src[i], colour);
}
#endif

}  // namespace

// Copy stores the source and alpha uses alpha_pixel. Add and multiply first scale each source
// channel by o, then either add with a ceiling of 255 or multiply into the destination. Example
// with o = 255: add of a source channel of 100 onto a destination of 200 gives min(255, 300) =
// 255, and multiply of 200 by a term of 128 gives div255(25600) = 100.
void blend_pixel(uint32_t* dst, uint32_t s, uint32_t colour, Blend blend) {
  if (blend == Blend::kCopy) {
    *dst = s;
    return;
  }
  if (blend == Blend::kAlpha) {
    *dst = alpha_pixel(*dst, s, colour);
    return;
  }
  const uint32_t o = div255((s >> 24) * (colour >> 24));
  if (o == 0) return;
  const uint32_t d = *dst;
  // Add and multiply keep the destination's alpha byte, unlike alpha, which writes 255.
  uint32_t out = d & 0xFF000000u;
  for (int c = 0; c < 3; ++c) {
    const uint32_t term = div255(ch(s, c) * o);
    const uint32_t v =
        blend == Blend::kAdd ? std::min<uint32_t>(255, ch(d, c) + term) : div255(ch(d, c) * term);
    out |= v << (8 * c);
  }
  *dst = out;
}

// Zero or negative counts return before any pointer is touched. Copy ignores the colour and moves
// count*4 bytes. The default case covers kAdd and kMultiply.
void blend_span(uint32_t* dst, const uint32_t* src, int count, uint32_t colour, Blend blend) {
  if (count <= 0) return;
  switch (blend) {
    case Blend::kCopy:
      std::memcpy(dst, src, static_cast<size_t>(count) * 4);
      return;
    case Blend::kAlpha:
      alpha_span(dst, src, count, colour);
      return;
    default:
      for (int i = 0; i < count; ++i) blend_pixel(dst + i, src[i], colour, blend);
      return;
  }
}

KivRect stretched_area(const KivRect& part, int sw, int sh, const KivRect& to) {
  // Widths are taken in 64 bits because right - left of two ints can overflow int.
  const int64_t rw = int64_t{to.right} - to.left, rh = int64_t{to.bottom} - to.top;
  if (part.left >= part.right || part.top >= part.bottom || rw <= 0 || rh <= 0 || sw <= 0 || sh <= 0)
    return {};
  // At 1:1 the part only shifts by the target's origin.
  if (rw == sw && rh == sh)
    return {to.left + part.left, to.top + part.top, to.left + part.right, to.top + part.bottom};
  // Source pixel s covers the destination from s * r / size to (s + 1) *
  // r / size. A destination pixel reads at most the source pixel under its
  // centre and the next one (bilinear), or the pixels it covers (box
  // average): one source pixel more on each side, and one destination pixel
  // more for the rounding of the centres, reach every pixel that depends on
  // the part.
  const auto floor_div = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  // Rounds down for either sign of a with positive b, where C++ division truncates: floor_div(-3,
  // 2) gives -2, not -1. ceil_div mirrors it. Negative numerators come from part.left or part.top
  // of 0.
  const auto ceil_div = [&](int64_t a, int64_t b) { return -floor_div(-a, b); };
  // Edges are clamped to half the int range, so the difference of two edges still fits an int.
  const auto at = [](int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
  };
  // Example: part columns 2 to 3 of a 4-wide source on an 8-wide target at 0 gives left
  // floor(1*8/4) - 1 = 1 and right ceil(4*8/4) + 1 = 9, while source column 2 itself covers
  // destination 4 to 6.
  return {at(to.left + floor_div((int64_t{part.left} - 1) * rw, sw) - 1),
          at(to.top + floor_div((int64_t{part.top} - 1) * rh, sh) - 1),
          at(to.left + ceil_div((int64_t{part.right} + 1) * rw, sw) + 1),
          at(to.top + ceil_div((int64_t{part.bottom} + 1) * rh, sh) + 1)};
}

// Clips the written area to the destination, to `to` and to `only`, then chooses exactly one path.
// Source offsets are computed relative to to.left and to.top, so a pixel gets the same value
// whatever `only` is.
void stretch(const uint32_t* src, int sw, int sh, uint32_t* dst, int pitch, int dw, int dh, const KivRect& to,
             bool smooth, const KivRect* only) {
  const int64_t rw = int64_t{to.right} - to.left, rh = int64_t{to.bottom} - to.top;
  if (rw <= 0 || rh <= 0 || sw <= 0 || sh <= 0) return;
  int64_t cl = std::max<int64_t>(0, to.left), ct = std::max<int64_t>(0, to.top);
  int64_t cr = std::min<int64_t>(dw, to.right), cb = std::min<int64_t>(dh, to.bottom);
  if (only) {
    cl = std::max<int64_t>(cl, only->left);
    ct = std::max<int64_t>(ct, only->top);
    cr = std::min<int64_t>(cr, only->right);
    cb = std::min<int64_t>(cb, only->bottom);
  }
  // max keeps an empty clip at zero width instead of letting it go negative.
  const int x0 = static_cast<int>(cl), x1 = static_cast<int>(std::max(cl, cr));
  const int y0 = static_cast<int>(ct), y1 = static_cast<int>(std::max(ct, cb));
  if (x0 >= x1 || y0 >= y1) return;
  // Same size: row y reads source row y - to.top from column x0 - to.left. Both are non-negative
  // because the clip starts at or after to.
  if (rw == sw && rh == sh) {
    for (int y = y0; y < y1; ++y)
      std::memcpy(dst + static_cast<size_t>(y) * pitch + x0,
                  src + static_cast<size_t>(y - to.top) * sw + (x0 - to.left),
                  static_cast<size_t>(x1 - x0) * 4);
    return;
  }
  // Decided for the whole picture from the sum of both sizes, so one axis may grow while the other
  // shrinks under the same filter.
  const bool enlarge = rw + rh > int64_t{sw} + sh;
  if (!smooth || enlarge) {
    // Source positions in 1/256 pixel, from the centres of the target pixels.
    const size_t n = static_cast<size_t>(x1 - x0);
    std::vector<int64_t> xs(n);
    for (int x = x0; x < x1; ++x)
      xs[x - x0] = ((2 * (x - int64_t{to.left}) + 1) * sw * 256) / (2 * rw) - (smooth ? 128 : 0);
    const auto source_row = [&](int y) {
      return ((2 * (y - int64_t{to.top}) + 1) * sh * 256) / (2 * rh) - (smooth ? 128 : 0);
    };
    if (!smooth) {
      for (int y = y0; y < y1; ++y) {
        uint32_t* out = dst + static_cast<size_t>(y) * pitch;
        // min with sh - 1 keeps the rounded position inside the source; unsmoothed positions are
        // never negative.
        const uint32_t* row = src + static_cast<size_t>(std::min<int64_t>(source_row(y) >> 8, sh - 1)) * sw;
        for (int x = x0; x < x1; ++x) out[x] = row[std::min<int64_t>(xs[x - x0] >> 8, sw - 1)];
      }
      return;
    }
    // Bilinear, in two steps: a source row is first stretched across (each
    // channel times 256, kept exact in 16 bits), and an output row then mixes
    // two stretched rows. Rows are kept while the next output rows use them.
    std::vector<uint32_t> left(n), right(n), weight(n);
    for (size_t i = 0; i < n; ++i) {
      // Clamping makes the outer half pixels repeat the edge colour. The integer part is the left
      // pixel and the low byte is the right pixel's weight out of 256.
      const int64_t cx = std::clamp<int64_t>(xs[i], 0, int64_t{sw - 1} * 256);
      left[i] = static_cast<uint32_t>(cx >> 8);
      // At the right edge the weight is 0, so repeating the last column changes nothing.
      right[i] = static_cast<uint32_t>(std::min<int64_t>((cx >> 8) + 1, sw - 1));
      weight[i] = static_cast<uint32_t>(cx & 255);
    }
    // Two cached stretched source rows, four 16-bit channels per pixel; held gives their source
    // row numbers, -1 for none.
    std::vector<uint16_t> rows[2] = {std::vector<uint16_t>(4 * n), std::vector<uint16_t>(4 * n)};
    int64_t held[2] = {-1, -1};
    const auto stretched = [&](int64_t ty) -> const uint16_t* {
      for (int k = 0; k < 2; ++k)
        if (held[k] == ty) return rows[k].data();
      // Replace the row that is not the other one needed next.
      const int k = held[0] < held[1] ? 0 : 1;
      const uint32_t* r = src + static_cast<size_t>(ty) * sw;
      uint16_t* out = rows[k].data();
      size_t i = 0;
#if defined(__SSE2__)
      // Four channels at once; every product and sum fits 16 bits
      // (255 * 256 at most), so the 16-bit multiply is exact.
      const __m128i zero = _mm_setzero_si128();
      for (; i < n; ++i) {
        const __m128i a = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(r[left[i]])), zero);
        const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(r[right[i]])), zero);
        // a*(256-w) + b*w is at most 255*256 = 65280, so the low 16 bits of each product are the
        // whole unsigned value.
        const __m128i sum =
            _mm_add_epi16(_mm_mullo_epi16(a, _mm_set1_epi16(static_cast<short>(256 - weight[i]))),
                          _mm_mullo_epi16(b, _mm_set1_epi16(static_cast<short>(weight[i]))));
        // Stores four lanes, one pixel's eight bytes.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * i), sum);
      }
#endif
      // Without SSE2 this does every pixel; with it, i already equals n here.
      for (; i < n; ++i) {
        const uint32_t a = r[left[i]], b = r[right[i]], wx = weight[i];
        for (int c = 0; c < 4; ++c)
          out[4 * i + c] = static_cast<uint16_t>(ch(a, c) * (256 - wx) + ch(b, c) * wx);
      }
      held[k] = ty;
      return out;
    };
    std::vector<uint8_t> mixed(4 * n);
    for (int y = y0; y < y1; ++y) {
      // Vertical position clamped as across: ty is the upper row and wy the lower row's weight out
      // of 256.
      const int64_t cy = std::clamp<int64_t>(source_row(y), 0, int64_t{sh - 1} * 256);
      const int64_t ty = cy >> 8;
      const uint32_t wy = static_cast<uint32_t>(cy & 255);
      const uint16_t* top = stretched(ty);
      const uint16_t* bottom = stretched(std::min<int64_t>(ty + 1, sh - 1));
      if (ty + 1 >= sh) top = bottom;  // the last row mixes with itself
      size_t i = 0;
#if defined(__SSE2__)
      // Eight channel values at once, the products in 32 bits from their
      // 16-bit halves.
      const __m128i w_top = _mm_set1_epi16(static_cast<short>(256 - wy));
      const __m128i w_bottom = _mm_set1_epi16(static_cast<short>(wy));
      const __m128i half = _mm_set1_epi32(32768);
      // Products of cached values (up to 65280) and weights (up to 256) overflow 16 bits, so mullo
      // and mulhi give the low and high halves, which are joined into 32-bit lanes. Example:
      // 200*256 and 100*256 mixed at wy 128 give (9830400 + 32768) >> 16 = 150.
      for (; i + 8 <= 4 * n; i += 8) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i));
        const __m128i t_lo = _mm_mullo_epi16(t, w_top), t_hi = _mm_mulhi_epu16(t, w_top);
        const __m128i b_lo = _mm_mullo_epi16(b, w_bottom), b_hi = _mm_mulhi_epu16(b, w_bottom);
        const __m128i first = _mm_srli_epi32(
            _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(t_lo, t_hi), _mm_unpacklo_epi16(b_lo, b_hi)),
                          half),
            16);
        const __m128i second = _mm_srli_epi32(
            _mm_add_epi32(_mm_add_epi32(_mm_unpackhi_epi16(t_lo, t_hi), _mm_unpackhi_epi16(b_lo, b_hi)),
                          half),
            16);
        // Values are at most 255, so the signed saturating pack leaves them as they are.
        const __m128i words = _mm_packs_epi32(first, second);  // each at most 255
        // The second packus copy is ignored; only eight bytes, two pixels, are stored.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(mixed.data() + i), _mm_packus_epi16(words, words));
      }
#endif
      for (; i < 4 * n; ++i)
        mixed[i] = static_cast<uint8_t>((top[i] * (256 - wy) + bottom[i] * wy + 32768) >> 16);
      // n pixels, 4n bytes, copied from the row buffer into the clipped span of row y.
      std::memcpy(dst + static_cast<size_t>(y) * pitch + x0, mixed.data(), 4 * n);
    }
    return;
  }
  // Reducing: each target pixel averages the source pixels it covers.
  const auto span = [](int64_t i, int64_t size, int64_t target, int64_t* a, int64_t* b) {
    *a = i * size / target;
    *b = std::max(*a + 1, (i + 1) * size / target);
  };
  // Target pixel i averages source [i*size/target, (i+1)*size/target), and at least one pixel is
  // always taken. Example: size 10, target 4 gives 0..2, 2..5, 5..7, 7..10.
  for (int y = y0; y < y1; ++y) {
    int64_t ya, yb;
    span(y - int64_t{to.top}, sh, rh, &ya, &yb);
    uint32_t* out = dst + static_cast<size_t>(y) * pitch;
    for (int x = x0; x < x1; ++x) {
      int64_t xa, xb;
      span(x - int64_t{to.left}, sw, rw, &xa, &xb);
      // 64-bit sums cannot overflow for any area whose pixel count fits int64.
      uint64_t sum[4] = {0, 0, 0, 0};
      for (int64_t sy = ya; sy < yb; ++sy) {
        const uint32_t* row = src + static_cast<size_t>(sy) * sw;
        for (int64_t sx = xa; sx < xb; ++sx)
          for (int c = 0; c < 4; ++c) sum[c] += (row[sx] >> (8 * c)) & 0xFF;
      }
      // The covered pixel count, never zero because each span is at least one pixel wide.
      const uint64_t n = static_cast<uint64_t>((yb - ya) * (xb - xa));
      uint32_t v = 0;
      // Divides with rounding for all four bytes, alpha included.
      for (int c = 0; c < 4; ++c) v |= static_cast<uint32_t>((sum[c] + n / 2) / n) << (8 * c);
      out[x] = v;
    }
  }
}

// The function-local static is built once, on the first call, and C++ makes that first build
// thread-safe. The pointer stays valid for the rest of the program.
const float* sine_table() {
  static const std::vector<float> table = [] {
    std::vector<float> t(512);
    for (int i = 0; i < 512; ++i) t[i] = static_cast<float>(std::sin(2.0 * M_PI * i / 512.0));
    return t;
  }();
  return table.data();
}

}  // namespace kiv::soft

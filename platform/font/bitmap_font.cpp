// The game's pre-rendered bitmap font (".dat"), the bilinear scaler that
// fits its glyphs and the symbols to other sizes, and the symbol strip
// (".tga"). Every offset and size read from the files is checked here: a
// glyph whose record does not fit is a missing glyph, a file that cannot
// hold its own metrics does not load.
#include <cstdint>
#include <cstring>

#include "font/font.h"

namespace kiv {
namespace {

// load() reads the font's height and ascent from the file's last 56 bytes, and glyph() treats
// everything before them as the offset table plus the glyph records.
constexpr size_t kMetricsSize = 56;  // the trailer: tmHeight at 0, tmAscent at 4
// Each glyph record holds the box width at 0, the box height at 4, origin x and y at 8 and 12,
// 16-bit advances at 16 and 18, and the bitmap byte count at 20. The bitmap follows the record.
constexpr size_t kRecordHeader = 24;
constexpr size_t kTgaHeader = 18;
constexpr size_t kTgaTrailer = 26;

// The top byte is widened to uint32_t before the 24-bit shift, so a byte of 0x80 or more never
// shifts into an int's sign bit.
uint32_t u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
int32_t i32(const uint8_t* p) { return static_cast<int32_t>(u32(p)); }
int16_t i16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

// Single bytes by their value; double bytes from lead 0x80 on, 255 a row.
size_t glyph_index(uint16_t code) {
  if (code < 0x100) return code;
  // For example, 0x8140 gives (0x81 - 0x80) x 255 + 0x40 = 319, so its offset is read at byte
  // 1276.
  return static_cast<size_t>((code >> 8) - 0x80) * 255 + (code & 0xFF);
}

// trunc(v x scale), saturating.
int32_t scaled(int32_t v, float scale) {
  const double r = static_cast<double>(static_cast<float>(v) * scale);
  // The range is checked before the cast because an out-of-range conversion is undefined.
  // 2147483647 x 2 gives INT32_MAX, and -7 x 0.5 truncates toward zero to -3.
  return r >= 2147483647.0 ? INT32_MAX : r <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(r);
}

}  // namespace

bool BitmapFont::load(std::vector<uint8_t> data) {
  if (data.size() < kMetricsSize) return false;
  const uint8_t* m = data.data() + data.size() - kMetricsSize;
  const int32_t height = i32(m), ascent = i32(m + 4);
  // The height divides every scale.
  if (height <= 0) return false;
  data_ = std::move(data);
  // Every glyph offset and byte count is bounded by this end, so no record can reach into the
  // trailer.
  table_end_ = data_.size() - kMetricsSize;
  height_ = height;
  ascent_ = ascent;
  return true;
}

float BitmapFont::scale(int size) const {
  if (size < 1) size = 1;
  if (size > kMaxGlyphSize) size = kMaxGlyphSize;
  // For example, a stored height of 24 gives 0.5 at size 12, and size 2000 is first clamped to
  // 1024. An exact match returns exactly 1.0 so that glyph() copies the bitmap unscaled.
  return size == height_ ? 1.0f : static_cast<float>(size) / static_cast<float>(height_);
}

FontMetrics BitmapFont::metrics(int size) const {
  const float s = scale(size);
  if (s == 1.0f) return {height_, ascent_};
  return {scaled(height_, s), scaled(ascent_, s)};
}

bool BitmapFont::glyph(uint16_t code, int size, Glyph* out) const {
  *out = Glyph{};
  const size_t index = glyph_index(code);
  if ((index + 1) * 4 > table_end_) return false;
  const uint32_t offset = u32(data_.data() + index * 4);
  // An offset of 0 marks a missing glyph. The offset is compared to table_end_ first, so the
  // subtraction that follows cannot wrap.
  if (offset == 0 || offset > table_end_ || table_end_ - offset < kRecordHeader) return false;
  const uint8_t* r = data_.data() + offset;
  const uint32_t bbw = u32(r), bbh = u32(r + 4), bytes = u32(r + 20);
  // The count is compared with the remaining space rather than offset + bytes, which could
  // overflow.
  if (bytes > table_end_ - offset - kRecordHeader) return false;
  Glyph g;
  g.origin_x = i32(r + 8);
  g.origin_y = i32(r + 12);
  g.advance_x = i16(r + 16);
  g.advance_y = i16(r + 18);
  uint32_t row = 0;
  if (bytes > 0) {
    if (bbw == 0 || bbh == 0 || bbw > kMaxGlyphSide || bbh > kMaxGlyphSide) return false;
    // The row pitch is derived from the byte count, rounded down to a multiple of 4. For example,
    // 144 bytes over 12 rows gives 12, which must be at least the box width. Since row x bbh never
    // exceeds bytes, the copies stay inside the record.
    row = (bytes / bbh) & ~3u;
    if (row < bbw) return false;
  }
  const uint8_t* bits = r + kRecordHeader;
  const float s = scale(size);
  if (s == 1.0f) {
    if (bytes > 0) {
      g.black_width = static_cast<int32_t>(bbw);
      g.black_height = static_cast<int32_t>(bbh);
      g.pitch = static_cast<int32_t>(row);
      g.bitmap.assign(bits, bits + static_cast<size_t>(row) * bbh);
      // The stored values are clamped to the 65-level coverage range.
      for (uint8_t& v : g.bitmap) v = v > 64 ? 64 : v;
    }
    *out = std::move(g);
    return true;
  }
  g.origin_x = scaled(g.origin_x, s);
  g.origin_y = scaled(g.origin_y, s);
  g.advance_x = scaled(g.advance_x, s);
  g.advance_y = scaled(g.advance_y, s);
  // A scaled glyph always moves the pen by at least one pixel.
  if (g.advance_x == 0) g.advance_x = 1;
  if (bytes > 0) {
    // The pitch is scaled rather than the box width, so the padding columns are scaled along with
    // the ink.
    int32_t w = scaled(static_cast<int32_t>(row), s), h = scaled(static_cast<int32_t>(bbh), s);
    if (w <= 0) w = 1;
    if (h <= 0) h = 1;
    w = (w + 3) & ~3;
    if (w > kMaxGlyphSide || h > kMaxGlyphSide) return false;
    std::vector<uint8_t> source(bits, bits + static_cast<size_t>(row) * bbh);
    for (uint8_t& v : source) v = v > 64 ? 64 : v;
    g.black_width = w;
    g.black_height = h;
    g.pitch = w;
    g.bitmap.assign(static_cast<size_t>(w) * h, 0);
    scale_coverage(source.data(), static_cast<int>(row), static_cast<int>(bbh), static_cast<int>(row),
                   g.bitmap.data(), w, h, w, s);
    if (g.advance_x < w) g.advance_x = w;
  }
  *out = std::move(g);
  return true;
}

void scale_coverage(const uint8_t* src, int sw, int sh, int src_pitch, uint8_t* dst, int dw, int dh,
                    int dst_pitch, float factor) {
  if (!(factor > 0.0f) || sw <= 0 || sh <= 0) return;
  const float fw = static_cast<float>(sw) * factor, fh = static_cast<float>(sh) * factor;
  const int ow = fw < static_cast<float>(dw) ? static_cast<int>(fw) : dw;
  const int oh = fh < static_cast<float>(dh) ? static_cast<int>(fh) : dh;
  const float step_f = 256.0f / factor;
  // For example, factor 2 gives a step of 128: output x 3 samples at 384/256, which is columns 1
  // and 2 weighted equally. The clamp keeps tiny factors from overflowing the step.
  const int64_t step = step_f > 1e9f ? int64_t{1000000000} : static_cast<int64_t>(step_f);
  const auto at = [&](int64_t x, int64_t y) -> uint32_t {
    return x < sw && y < sh ? src[y * src_pitch + x] : 0u;
  };
  for (int y = 0; y < oh; ++y) {
    const int64_t sy = y * step, iy = sy >> 8;
    const uint32_t fy = static_cast<uint32_t>(sy & 255);
    uint8_t* out = dst + static_cast<ptrdiff_t>(y) * dst_pitch;
    for (int x = 0; x < ow; ++x) {
      const int64_t sx = x * step, ix = sx >> 8;
      const uint32_t fx = static_cast<uint32_t>(sx & 255);
      const uint32_t top = at(ix, iy) * (256 - fx) + at(ix + 1, iy) * fx;
      const uint32_t bottom = at(ix, iy + 1) * (256 - fx) + at(ix + 1, iy + 1) * fx;
      // Both sets of weights sum to 256, so the product spans 65536 and the shift by 16 returns to
      // the source range.
      out[x] = static_cast<uint8_t>((top * (256 - fy) + bottom * fy) >> 16);
    }
  }
}

bool symbol_strip_from_tga(const uint8_t* data, size_t size, SymbolStrip* out) {
  if (!data || size < kTgaHeader + kTgaTrailer) return false;
  const int w = data[12] | data[13] << 8, h = data[14] | data[15] << 8;
  if (w == 0 || h == 0) return false;
  // Width and height are read from header bytes 12 to 15, so each is at most 65535. Their product
  // cannot overflow and must fit between the header and the trailer.
  if (static_cast<size_t>(w) * h > size - kTgaHeader - kTgaTrailer) return false;
  SymbolStrip s;
  s.width = w;
  s.height = h;
  s.pixels.resize(static_cast<size_t>(w) * h);
  // The file stores rows bottom-up, so source row h-1-y becomes row y.
  for (int y = 0; y < h; ++y)
    std::memcpy(s.pixels.data() + static_cast<size_t>(y) * w,
                data + kTgaHeader + static_cast<size_t>(h - 1 - y) * w, static_cast<size_t>(w));
  *out = std::move(s);
  return true;
}

}  // namespace kiv

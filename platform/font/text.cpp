// Text layout: drawing and measuring Shift-JIS strings with line breaks,
// tags, spaces and "%n" symbols, the outline and shadow effects, and the
// glyph cache. Drawing is clipped to the buffer on all four sides: a pen
// left of or above the buffer, or a glyph taller than the ascent, writes
// nothing outside it.
#include <cstring>

#include "font/font.h"
#include "format/sjis.h"

namespace kiv {
namespace {

// A cache of this many bytes of glyph maps starts again from empty.
constexpr size_t kCacheBytes = 32u << 20;

// The caller's pixel buffer with 64-bit sizes, so that y * row_length and the clipped bounds
// cannot overflow int.
struct Target {
  uint32_t* pixels;
  int64_t row_length;
  int64_t rows;

  bool holds(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < row_length && y < rows; }
  uint32_t& at(int64_t x, int64_t y) const { return pixels[y * row_length + x]; }
};

// Maps glyph coverage 1..64 to alpha: 64 gives 255 and 1 gives 3. Callers pass only nonzero
// coverage.
uint32_t alpha_of(uint8_t g) { return static_cast<uint32_t>(4 * g - 1); }

// An opaque source or a fully transparent destination is overwritten with the colour at alpha a.
// Otherwise each channel mixes as (d x (255 - a) + c x a) >> 8, and alpha moves toward 255 the
// same way: white at a = 128 over opaque black gives 0xFE7F7F7F.
void blend(uint32_t& d, uint32_t colour, uint32_t a) {
  if (a == 255 || (d >> 24) == 0) {
    d = colour | a << 24;
    return;
  }
  const uint32_t keep = 255 - a;
  const uint32_t b = ((d & 0xFF) * keep + (colour & 0xFF) * a) >> 8;
  const uint32_t g = (((d >> 8) & 0xFF) * keep + ((colour >> 8) & 0xFF) * a) >> 8;
  const uint32_t r = (((d >> 16) & 0xFF) * keep + ((colour >> 16) & 0xFF) * a) >> 8;
  const uint32_t al = ((d >> 24) * keep + 255 * a) >> 8;
  d = al << 24 | r << 16 | g << 8 | b;
}

// The glyph's rows and columns that land inside the target at (gx, gy).
struct Span {
  int64_t i0, i1, j0, j1;
};
// A glyph left of or above the target starts at -gx or -gy, and the ends are cut at the right and
// bottom edges. A glyph wholly outside yields an empty or inverted range that the loops skip.
Span clip(const Glyph& glyph, const Target& t, int64_t gx, int64_t gy) {
  Span s;
  s.i0 = gx < 0 ? -gx : 0;
  s.j0 = gy < 0 ? -gy : 0;
  s.i1 = glyph.black_width;
  s.j1 = glyph.black_height;
  if (gx + s.i1 > t.row_length) s.i1 = t.row_length - gx;
  if (gy + s.j1 > t.rows) s.j1 = t.rows - gy;
  return s;
}

void paint_glyph(const Glyph& glyph, const Target& t, int64_t gx, int64_t gy, uint32_t colour) {
  const Span s = clip(glyph, t, gx, gy);
  for (int64_t j = s.j0; j < s.j1; ++j) {
    const uint8_t* row = glyph.bitmap.data() + j * glyph.pitch;
    uint32_t* out = t.pixels + (gy + j) * t.row_length;
    for (int64_t i = s.i0; i < s.i1; ++i)
      if (row[i]) blend(out[gx + i], colour, alpha_of(row[i]));
  }
}

// Writes the effect colour with the glyph's alpha straight over the pixels without blending; the
// text painted afterwards blends on top.
void shadow_glyph(const Glyph& glyph, const Target& t, int64_t gx, int64_t gy, uint32_t colour) {
  const Span s = clip(glyph, t, gx, gy);
  for (int64_t j = s.j0; j < s.j1; ++j) {
    const uint8_t* row = glyph.bitmap.data() + j * glyph.pitch;
    uint32_t* out = t.pixels + (gy + j) * t.row_length;
    for (int64_t i = s.i0; i < s.i1; ++i)
      if (row[i]) out[gx + i] = colour | alpha_of(row[i]) << 24;
  }
}

// ORs the effect colour into the twelve neighbours of every glyph pixel.
void outline_glyph(const Glyph& glyph, const Target& t, int64_t gx, int64_t gy, uint32_t colour) {
  static const int kAround[12][2] = {{0, -2}, {0, 2}, {-2, 0}, {2, 0}, {-1, -1}, {1, -1},
                                     {-1, 1}, {1, 1}, {0, -1}, {0, 1}, {-1, 0},  {1, 0}};
  // When the glyph plus its two-pixel border fits, the per-neighbour bounds checks are skipped.
  const bool inside = gx - 2 >= 0 && gy - 2 >= 0 && gx + glyph.black_width + 2 <= t.row_length &&
                      gy + glyph.black_height + 2 <= t.rows;
  for (int64_t j = 0; j < glyph.black_height; ++j) {
    const uint8_t* row = glyph.bitmap.data() + j * glyph.pitch;
    for (int64_t i = 0; i < glyph.black_width; ++i) {
      if (!row[i]) continue;
      const uint32_t v = colour | alpha_of(row[i]) << 24;
      const int64_t x = gx + i, y = gy + j;
      if (inside) {
        // ORed rather than blended, so overlapping neighbours and existing pixels combine bitwise.
        for (const auto& o : kAround) t.at(x + o[0], y + o[1]) |= v;
      } else {
        for (const auto& o : kAround)
          if (t.holds(x + o[0], y + o[1])) t.at(x + o[0], y + o[1]) |= v;
      }
    }
  }
}

// Only "<br>" and "<BR>" break lines; any other tag, mixed case included, is skipped without
// effect.
bool is_break_tag(const char* tag, size_t length) {
  return length == 2 && (std::memcmp(tag, "br", 2) == 0 || std::memcmp(tag, "BR", 2) == 0);
}

// One step of the layout: what the next character is.
enum class Step { End, LineBreak, Space, WideSpace, Tag, Symbol, Glyph };

// code holds the byte or the lead << 8 | trail pair of a glyph; symbol holds the index after "%".
struct Token {
  Step step = Step::End;
  uint16_t code = 0;
  int symbol = -1;
};

// Reads one character or tag at *p and moves past it. A lead byte, "<" or
// "%" without what must follow ends the text there.
Token next_token(const char*& p) {
  Token t;
  const uint8_t c = static_cast<uint8_t>(*p);
  if (c == 0) return t;
  // "\r\n" yields two tokens and so two line breaks.
  if (c == '\n' || c == '\r') {
    ++p;
    t.step = Step::LineBreak;
    return t;
  }
  if (c == ' ') {
    ++p;
    t.step = Step::Space;
    return t;
  }
  if (rovel::format::is_lead_byte(c)) {
    if (p[1] == 0) {
      p += 1;
      return t;
    }
    t.code = static_cast<uint16_t>(c << 8 | static_cast<uint8_t>(p[1]));
    p += 2;
    // 0x8140 is the full-width space, which advances the pen without a glyph.
    t.step = t.code == 0x8140 ? Step::WideSpace : Step::Glyph;
    return t;
  }
  if (c == '<') {
    const char* close = std::strchr(p + 1, '>');
    if (!close) {
      p += std::strlen(p);
      return t;
    }
    t.step = is_break_tag(p + 1, static_cast<size_t>(close - p - 1)) ? Step::LineBreak : Step::Tag;
    p = close + 1;
    return t;
  }
  if (c == '%') {
    if (p[1] == 0) {
      p += 1;
      return t;
    }
    // Any character after "%" is taken. Characters other than digits give an index outside 0..9,
    // possibly negative, which symbol() rejects.
    t.symbol = static_cast<uint8_t>(p[1]) - '0';
    p += 2;
    t.step = Step::Symbol;
    return t;
  }
  ++p;
  t.code = c;
  t.step = Step::Glyph;
  return t;
}

}  // namespace

// Type goes in the high 32 bits, size (as 16 bits) in bits 16-31 and the code in the low 16: type
// 1, size 24, code 0x824F gives 0x10018824F.
uint64_t GlyphCache::key(int type, int size, uint16_t code) {
  return static_cast<uint64_t>(static_cast<uint32_t>(type)) << 32 |
         static_cast<uint64_t>(static_cast<uint16_t>(size)) << 16 | code;
}

const Glyph* GlyphCache::find(int type, int size, uint16_t code) const {
  const auto it = map_.find(key(type, size, code));
  return it == map_.end() ? nullptr : &it->second;
}

// When the new entry would pass kCacheBytes, the whole cache is emptied first, which invalidates
// every pointer handed out before; no pointer may be held across another lookup. Each entry counts
// its map plus a fixed overhead.
const Glyph* GlyphCache::insert(int type, int size, uint16_t code, Glyph glyph) {
  const size_t bytes = glyph.bitmap.size() + sizeof(Glyph) + 32;
  if (bytes_ + bytes > kCacheBytes) clear();
  bytes_ += bytes;
  auto [it, added] = map_.insert_or_assign(key(type, size, code), std::move(glyph));
  return &it->second;
}

void GlyphCache::clear() {
  map_.clear();
  bytes_ = 0;
}

void draw_coverage(const TextStyle& style, const Glyph& glyph, uint32_t* pixels, int row_length, int rows,
                   int gx, int gy) {
  if (!glyph.has_bitmap() || !pixels || row_length <= 0 || rows <= 0) return;
  const Target t{pixels, row_length, rows};
  const uint32_t text = style.colour & 0xFFFFFF, effect = style.effect_colour & 0xFFFFFF;
  const int64_t x = gx, y = gy;
  // Effect 0 draws the text at +1,+1. Effect 1 draws the outline and the text at +2,+2, with the
  // outline reaching two pixels beyond the glyph. Effect 2 draws the shadow at +2,+2 and the text
  // at +1,+1 over it. Other effects draw nothing.
  switch (style.effect) {
    case 0:
      paint_glyph(glyph, t, x + 1, y + 1, text);
      break;
    case 1:
      outline_glyph(glyph, t, x + 2, y + 2, effect);
      paint_glyph(glyph, t, x + 2, y + 2, text);
      break;
    case 2:
      shadow_glyph(glyph, t, x + 2, y + 2, effect);
      paint_glyph(glyph, t, x + 1, y + 1, text);
      break;
    default:
      break;
  }
}

void draw_text(GlyphSource& source, const TextStyle& style, uint32_t* pixels, int row_length, int rows,
               const char* text, int x0, int y0) {
  if (!text) return;
  // Spaces advance half the line height and wide spaces a whole one: at height 24, " " moves the
  // pen 12 and 0x8140 moves it 24.
  const int64_t line = style.metrics.height, ascent = style.metrics.ascent;
  int64_t x = x0, y = y0;
  // Positions far off the buffer stop mattering; keep them in int range.
  const auto pos = [](int64_t v) {
    return static_cast<int>(v < -0x40000000 ? -0x40000000 : v > 0x40000000 ? 0x40000000 : v);
  };
  for (const char* p = text;;) {
    const Token t = next_token(p);
    switch (t.step) {
      case Step::End:
        return;
      case Step::LineBreak:
        x = x0;
        y += line;
        break;
      case Step::Space:
        x += line >> 1;
        break;
      case Step::WideSpace:
        x += line;
        break;
      case Step::Tag:
        break;
      case Step::Symbol:
        // A symbol's top is placed at the pen's line top rather than against the ascent, and the
        // pen then moves by the symbol size.
        if (const Glyph* s = source.symbol(t.symbol)) {
          draw_coverage(style, *s, pixels, row_length, rows, pos(x), pos(y));
          x += source.symbol_size();
        }
        break;
      case Step::Glyph: {
        const Glyph* g = source.glyph(t.code);
        // A glyph without a map leaves the pen where it is.
        if (!g || !g->has_bitmap()) break;
        // The glyph's top lands at y + ascent - origin_y: with ascent 20 and origin_y 15 it starts
        // five rows below the line top.
        draw_coverage(style, *g, pixels, row_length, rows, pos(x + g->origin_x),
                      pos(y + ascent - g->origin_y));
        x += g->advance_x;
        break;
      }
    }
  }
}

// Width is the widest line, and height is one line plus one per break; both get 2 more pixels.
// With height 24, "ab\ncd" gives a height of 24 + 24 + 2 = 50.
void measure_text(GlyphSource& source, const TextStyle& style, const char* text, int* width, int* height) {
  const int64_t line = style.metrics.height;
  int64_t w = 0, widest = 0, h = line;
  if (text) {
    for (const char* p = text;;) {
      const Token t = next_token(p);
      if (t.step == Step::End) break;
      switch (t.step) {
        case Step::LineBreak:
          if (w > widest) widest = w;
          w = 0;
          h += line;
          break;
        case Step::Space:
          w += line >> 1;
          break;
        case Step::WideSpace:
          w += line;
          break;
        case Step::Symbol:
          if (source.symbol(t.symbol)) w += source.symbol_size() + 2;
          break;
        case Step::Glyph:
          if (const Glyph* g = source.glyph(t.code)) w += g->advance_x;
          break;
        default:
          break;
      }
    }
  }
  if (w > widest) widest = w;
  // Capped two below INT32_MAX so that the added 2 cannot overflow.
  const auto clamp = [](int64_t v) {
    return static_cast<int>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX - 2 ? INT32_MAX - 2 : v);
  };
  *width = clamp(widest) + 2;
  *height = clamp(h) + 2;
}

}  // namespace kiv

/*
 * Converts between a list of glyphs with text metrics and a bitmap font file, and also builds
 * patterned glyphs and a grey symbol strip image. The font file starts with a fixed table of
 * 32-bit offsets indexed by bitmap_font_index. One record per glyph follows: its metric words,
 * then its rows of 0-64 coverage levels padded to 4 bytes. The file ends with a metrics block of
 * kBitmapFontMetricsSize bytes. bitmap_font_encode and bitmap_font_decode share this layout
 * through the little-endian helpers, pattern_font_glyphs fills glyphs from pattern_font_level, and
 * symbol_strip_encode writes a separate Truevision TGA image.
 */
#include "format/bitmap_font.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace rovel::format {
namespace {

// put_u32 overwrites four bytes already present at `at`, while the add_ helpers append; the get_
// helpers read without bounds checks, so decode checks each range before calling them.
void put_u32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
void add_u32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}
void add_u16(std::string& s, uint16_t v) {
  s += static_cast<char>(v);
  s += static_cast<char>(v >> 8);
}
uint32_t get_u32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
  return v;
}
uint16_t get_u16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

}  // namespace

// Single-byte codes keep their value; a double-byte code becomes (lead - 0x80) * 255 + trail, so
// 0x8140 gives 255 + 0x40 = 319.
size_t bitmap_font_index(uint16_t code) {
  if (code < 0x100) return code;
  return static_cast<size_t>((code >> 8) - 0x80) * 255 + (code & 0xFF);
}

bool bitmap_font_encode(const std::vector<FontGlyph>& glyphs, const FontTextMetrics& m, std::string* out,
                        std::string* error) {
  if (m.height <= 0) {
    *error = "the font's height must be positive";
    return false;
  }
  // The offset table comes first and zero marks no glyph; records always start after the table, so
  // no real glyph offset is zero.
  std::string s(kBitmapFontTableEntries * 4, '\0');
  std::set<size_t> used;
  for (const FontGlyph& g : glyphs) {
    if (g.code >= 0x100 && (g.code >> 8) < 0x80) {
      *error = "code " + std::to_string(g.code) + " is not a Shift-JIS code";
      return false;
    }
    const size_t index = bitmap_font_index(g.code);
    // The set turns away a second glyph landing on the same table entry, and the size check turns
    // away a code past the table.
    if (index >= kBitmapFontTableEntries || !used.insert(index).second) {
      *error = "code " + std::to_string(g.code) + " is given twice or has no table entry";
      return false;
    }
    // A glyph with empty coverage keeps only its metrics and stores a bitmap size of 0.
    const bool bitmap = !g.coverage.empty();
    if (bitmap && (g.black_width == 0 || g.black_height == 0 ||
                   g.coverage.size() != static_cast<size_t>(g.black_width) * g.black_height)) {
      *error = "glyph " + std::to_string(g.code) + ": the coverage does not match its size";
      return false;
    }
    // The table entry is the record's offset, which is the string's length before the record is
    // appended.
    put_u32(s, index * 4, static_cast<uint32_t>(s.size()));
    // Width 10 gives rows of 12 bytes, so a 10 by 3 glyph stores 36 bitmap bytes.
    const uint32_t row = (g.black_width + 3) & ~3u;
    add_u32(s, g.black_width);
    add_u32(s, g.black_height);
    add_u32(s, static_cast<uint32_t>(g.origin_x));
    add_u32(s, static_cast<uint32_t>(g.origin_y));
    add_u16(s, static_cast<uint16_t>(g.advance_x));
    add_u16(s, static_cast<uint16_t>(g.advance_y));
    add_u32(s, bitmap ? row * g.black_height : 0);
    if (!bitmap) continue;
    for (uint32_t y = 0; y < g.black_height; ++y) {
      // Levels above 64 are clamped to 64, and pad columns are written as 0.
      for (uint32_t x = 0; x < row; ++x)
        s += static_cast<char>(x < g.black_width ? std::min<uint8_t>(64, g.coverage[y * g.black_width + x])
                                                 : 0);
    }
  }
  // The metrics block starts zeroed, so fields not set below, such as those at offsets 12, 16 and
  // 32, stay 0.
  const size_t trailer = s.size();
  s.append(kBitmapFontMetricsSize, '\0');
  put_u32(s, trailer + 0, static_cast<uint32_t>(m.height));
  put_u32(s, trailer + 4, static_cast<uint32_t>(m.ascent));
  put_u32(s, trailer + 8, static_cast<uint32_t>(m.descent));
  put_u32(s, trailer + 20, static_cast<uint32_t>(m.average_width));
  put_u32(s, trailer + 24, static_cast<uint32_t>(m.max_width));
  put_u32(s, trailer + 28, static_cast<uint32_t>(m.weight));
  put_u32(s, trailer + 36, 96);  // digitised aspect x and y
  put_u32(s, trailer + 40, 96);
  s[trailer + 44] = static_cast<char>(m.first_char);
  s[trailer + 45] = static_cast<char>(m.last_char);
  s[trailer + 46] = static_cast<char>(m.default_char);
  s[trailer + 47] = static_cast<char>(m.break_char);
  s[trailer + 52] = static_cast<char>(m.charset);
  *out = std::move(s);
  return true;
}

bool bitmap_font_decode(const std::string& s, std::vector<FontGlyph>* glyphs, FontTextMetrics* m,
                        std::string* error) {
  if (s.size() < kBitmapFontMetricsSize) {
    *error = "too short for a bitmap font";
    return false;
  }
  // Only height, ascent, descent and charset are read back; the other metrics fields of m keep
  // whatever the caller had in them.
  const size_t end = s.size() - kBitmapFontMetricsSize;
  m->height = static_cast<int32_t>(get_u32(s, end));
  m->ascent = static_cast<int32_t>(get_u32(s, end + 4));
  m->descent = static_cast<int32_t>(get_u32(s, end + 8));
  m->charset = static_cast<uint8_t>(s[end + 52]);
  glyphs->clear();
  // Inverts bitmap_font_index: 319 gives lead 319 / 255 + 0x80 = 0x81 and trail 64, code 0x8140.
  // An index whose trail would fall below 0x40 gives -1, which fails any non-zero entry.
  const auto code_of = [](size_t index) -> int {
    if (index < 0x100) return static_cast<int>(index);
    const size_t lead = index / 255 + 0x80, trail = index % 255;
    if (lead < 0x81 || lead > 0xFF || trail < 0x40) return -1;
    return static_cast<int>(lead << 8 | trail);
  };
  // The loop stops before any table word that would reach into the metrics block, so a short file
  // has fewer table entries.
  for (size_t index = 0; index < kBitmapFontTableEntries && (index + 1) * 4 <= end; ++index) {
    const uint32_t offset = get_u32(s, index * 4);
    if (offset == 0) continue;
    const int code = code_of(index);
    // end - offset is computed only after offset <= end, so it cannot wrap; the bitmap size check
    // below relies on the record fitting.
    if (code < 0 || offset > end || end - offset < kBitmapFontRecordSize) {
      *error = "entry " + std::to_string(index) + " points outside the glyph data";
      return false;
    }
    FontGlyph g;
    g.code = static_cast<uint16_t>(code);
    g.black_width = get_u32(s, offset);
    g.black_height = get_u32(s, offset + 4);
    g.origin_x = static_cast<int32_t>(get_u32(s, offset + 8));
    g.origin_y = static_cast<int32_t>(get_u32(s, offset + 12));
    g.advance_x = static_cast<int16_t>(get_u16(s, offset + 16));
    g.advance_y = static_cast<int16_t>(get_u16(s, offset + 18));
    const uint32_t bytes = get_u32(s, offset + 20);
    if (bytes > end - offset - kBitmapFontRecordSize) {
      *error = "glyph " + std::to_string(code) + " runs past the glyph data";
      return false;
    }
    if (bytes > 0) {
      // The row length is rebuilt from the byte count: 36 bytes over 3 rows gives 12, rounded down
      // to a multiple of 4, and it must cover the width.
      const uint32_t row = g.black_height ? (bytes / g.black_height) & ~3u : 0;
      if (g.black_height == 0 || row < g.black_width) {
        *error = "glyph " + std::to_string(code) + " has a bitmap smaller than its size";
        return false;
      }
      g.coverage.resize(static_cast<size_t>(g.black_width) * g.black_height);
      // Only width bytes of each row are copied, dropping the padding that encode adds.
      for (uint32_t y = 0; y < g.black_height; ++y)
        std::memcpy(g.coverage.data() + static_cast<size_t>(y) * g.black_width,
                    s.data() + offset + kBitmapFontRecordSize + static_cast<size_t>(y) * row, g.black_width);
    }
    glyphs->push_back(std::move(g));
  }
  return true;
}

// Border pixels get full coverage 64; inner pixels take a level 1-63 from the code and position,
// so code 0x41 at (1, 1) gives 1 + (65 + 3 + 5) % 63 = 11.
uint8_t pattern_font_level(uint16_t code, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  if (x == 0 || y == 0 || x + 1 == width || y + 1 == height) return 64;
  return static_cast<uint8_t>(1 + (code + x * 3 + y * 5) % 63);
}

std::vector<FontGlyph> pattern_font_glyphs(const std::vector<uint16_t>& codes, int height, int ascent) {
  std::vector<FontGlyph> glyphs;
  for (uint16_t code : codes) {
    FontGlyph g;
    g.code = code;
    const bool wide = code >= 0x100;
    // Height 16 gives a wide glyph 14 columns and an advance of 16, a single-byte glyph 7 columns
    // and 8; std::max keeps both sizes at least 1.
    g.black_width = static_cast<uint32_t>(std::max(1, wide ? height - 2 : height / 2 - 1));
    g.black_height = static_cast<uint32_t>(std::max(1, ascent));
    g.origin_x = 1;
    g.origin_y = ascent;
    g.advance_x = static_cast<int16_t>(wide ? height : height / 2);
    g.coverage.resize(static_cast<size_t>(g.black_width) * g.black_height);
    for (uint32_t y = 0; y < g.black_height; ++y)
      for (uint32_t x = 0; x < g.black_width; ++x)
        g.coverage[y * g.black_width + x] = pattern_font_level(code, x, y, g.black_width, g.black_height);
    glyphs.push_back(std::move(g));
  }
  return glyphs;
}

bool symbol_strip_encode(int cell, const std::vector<std::vector<uint8_t>>& symbols, std::string* out,
                         std::string* error) {
  // Symbols sit side by side, so the image is cell times count pixels wide and one cell high, and
  // both sizes must fit the header's 16-bit fields.
  const size_t width = static_cast<size_t>(cell) * symbols.size();
  if (cell <= 0 || cell > 0xFFFF || symbols.empty() || width > 0xFFFF) {
    *error = "the strip must hold at least one symbol and fit 65535 pixels a side";
    return false;
  }
  for (const auto& symbol : symbols) {
    if (symbol.size() != static_cast<size_t>(cell) * cell) {
      *error = "every symbol must have cell x cell pixels";
      return false;
    }
  }
  // A TGA header with width at bytes 12-13, height at 14-15 and 8 bits per pixel at 16; the
  // descriptor byte 17 stays 0, which means a bottom-up image.
  std::string s(18, '\0');
  s[2] = 3;  // uncompressed grey
  s[12] = static_cast<char>(width);
  s[13] = static_cast<char>(width >> 8);
  s[14] = static_cast<char>(cell);
  s[15] = static_cast<char>(cell >> 8);
  s[16] = 8;
  // Because the image is bottom-up, rows run from the last to the first, each joining that row of
  // every symbol in order.
  for (int y = cell - 1; y >= 0; --y)
    for (const auto& symbol : symbols)
      s.append(reinterpret_cast<const char*>(symbol.data()) + static_cast<size_t>(y) * cell,
               static_cast<size_t>(cell));
  s.append(8, '\0');  // extension and developer area offsets
  // The TGA footer signature, followed by its terminating NUL.
  s += "TRUEVISION-XFILE.";
  s += '\0';
  *out = std::move(s);
  return true;
}

}  // namespace rovel::format

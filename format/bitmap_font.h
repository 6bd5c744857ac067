// Writers and a reader of the game's font files: the pre-rendered bitmap
// font (".dat") and the symbol strip of "%n" (an 8-bit ".tga"). The runtime
// has its own reader (platform/font/); these make content and test
// fixtures. Everything is little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rovel::format {

// The offset table covers every index up to lead byte 0xFC, trail 0xFF.
constexpr size_t kBitmapFontTableEntries = 31876;
constexpr size_t kBitmapFontRecordSize = 24;  // the glyph record before its bitmap
constexpr size_t kBitmapFontMetricsSize = 56;

// A single-byte code by its value, a two-byte code (lead >= 0x80) as
// (lead - 0x80) x 255 + trail.
size_t bitmap_font_index(uint16_t code);

struct FontGlyph {
  uint16_t code = 0;  // Shift-JIS: a byte, or lead x 256 + trail
  uint32_t black_width = 0;
  uint32_t black_height = 0;
  int32_t origin_x = 0;
  int32_t origin_y = 0;  // baseline up to the top row
  int16_t advance_x = 0;
  int16_t advance_y = 0;
  // black_width x black_height levels 0-64, rows unpadded; empty: a glyph
  // without a bitmap (it still has its advance).
  std::vector<uint8_t> coverage;
};

// The trailer: the traditional 56-byte text-metric record. The runtime
// reads the height (the stored size) and the ascent.
struct FontTextMetrics {
  int32_t height = 0;
  int32_t ascent = 0;
  int32_t descent = 0;
  int32_t average_width = 0;
  int32_t max_width = 0;
  int32_t weight = 400;
  uint8_t first_char = 0x20;
  uint8_t last_char = 0xFC;
  uint8_t default_char = 0x1F;
  uint8_t break_char = 0x20;
  uint8_t charset = 128;  // Shift-JIS
};

// Glyph codes must be unique; rows are padded to multiples of 4.
bool bitmap_font_encode(const std::vector<FontGlyph>& glyphs, const FontTextMetrics& metrics,
                        std::string* out, std::string* error);
// Every glyph the table names, in code order (padding dropped).
bool bitmap_font_decode(const std::string& bytes, std::vector<FontGlyph>* glyphs, FontTextMetrics* metrics,
                        std::string* error);

// A font of plain shapes with exactly known pixels, for tests: each glyph
// is a frame of level 64 around a fill whose level depends on the code.
// Single-byte glyphs are height / 2 - 1 wide and advance height / 2,
// double-byte ones height - 2 wide and advance height; all are `ascent`
// rows tall, start one column after the pen and touch the line's top.
std::vector<FontGlyph> pattern_font_glyphs(const std::vector<uint16_t>& codes, int height, int ascent);
uint8_t pattern_font_level(uint16_t code, uint32_t x, uint32_t y, uint32_t width, uint32_t height);

// The symbol strip: symbols of cell x cell grey levels (0-255, rows
// top-down) side by side; stored bottom-up with the 26-byte trailer.
bool symbol_strip_encode(int cell, const std::vector<std::vector<uint8_t>>& symbols, std::string* out,
                         std::string* error);

}  // namespace rovel::format

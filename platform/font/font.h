// Text rendering inside the library: glyph sources (the built-in faces
// through fontconfig and FreeType, the game's bitmap font), the symbol strip,
// the glyph cache, and the layout that draws and measures Shift-JIS text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kiv.h"

namespace kiv {

// A glyph: a coverage map of 65 levels (0-64), rows of `pitch` bytes (a
// multiple of 4), with the metrics of the traditional glyph record. Origin
// y is the distance from the baseline up to the map's top row.
struct Glyph {
  int32_t black_width = 0;
  int32_t black_height = 0;
  int32_t origin_x = 0;
  int32_t origin_y = 0;
  int32_t advance_x = 0;
  int32_t advance_y = 0;
  int32_t pitch = 0;
  std::vector<uint8_t> bitmap;  // pitch x black_height; empty: no bitmap

  bool has_bitmap() const { return !bitmap.empty(); }
};

// What the layout needs of a font: the line height and the ascent.
struct FontMetrics {
  int32_t height = 0;
  int32_t ascent = 0;
};

// Font types 0-3 are faces, 4 the loaded bitmap font.
constexpr int kFaceCount = 4;
constexpr int kBitmapFontType = 4;
// The largest size glyphs are rasterised or scaled at; bigger requests keep
// their line height but their glyphs stop growing.
constexpr int kMaxGlyphSize = 1024;
// The longest side of a glyph map the library makes or accepts.
constexpr int kMaxGlyphSide = 4096;

// ---- Shift-JIS (sjis_table.cpp) ----
// The Unicode character of a code page 932 code (a single byte, or lead
// byte x 256 + trail byte); 0 when the code is no character. Lead bytes are
// told by rovel::format::is_lead_byte.
uint32_t sjis_to_unicode(uint16_t code);

// ---- faces (face.cpp) ----
// A scalable face found through fontconfig. Sizes are cell heights: the
// pixel size is chosen so that ascender + descender equal it.
class FontFace {
 public:
  // A fontconfig pattern ("IPAGothic", "serif:lang=ja"); `emboldened`
  // thickens every outline as a synthetic bold does. Null when nothing
  // matches or the file cannot be opened.
  static std::unique_ptr<FontFace> open(const std::string& pattern, bool emboldened);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  const std::string& family() const { return family_; }
  const std::string& file() const { return file_; }
  FontMetrics metrics(int size);
  // The glyph of a Unicode character at a cell height; false when the face
  // cannot render it (the glyph then has no bitmap and no advance).
  bool glyph(uint32_t character, int size, Glyph* out);

 private:
  FontFace() = default;
  bool set_size(int size);

  void* face_ = nullptr;  // FT_Face
  std::string family_;
  std::string file_;
  bool emboldened_ = false;
  int current_size_ = 0;
  int ppem_ = 0;  // 26.6
};

// The built-in face of a type (0-3): loaded on first use and kept until
// faces_release(). Falls back to the generic Japanese face, loudly, when the
// named one is missing; null only when no face at all can be found.
FontFace* builtin_face(int type);
// Opens the built-in face of a type on a thread of its own, so that the
// fontconfig and FreeType set-up (tens of milliseconds) overlaps the
// window's start rather than delaying the first line. Once per run.
void faces_prefetch(int type);
// The family each type asks fontconfig for.
const char* builtin_family(int type);
void faces_release();

// ---- the game's bitmap font (bitmap_font.cpp) ----
class BitmapFont {
 public:
  // Takes the whole file; false when it is too short to hold its metrics or
  // its stored height is not positive.
  bool load(std::vector<uint8_t> data);
  // The stored metrics scaled to a font size (scale = size / stored height).
  FontMetrics metrics(int size) const;
  float scale(int size) const;
  int stored_height() const { return height_; }
  // The glyph of a Shift-JIS code at a font size; false (no glyph) when the
  // code has none or its record does not fit the file.
  bool glyph(uint16_t code, int size, Glyph* out) const;

 private:
  std::vector<uint8_t> data_;
  size_t table_end_ = 0;  // glyph data ends where the metrics begin
  int32_t height_ = 0;
  int32_t ascent_ = 0;
};

// The 8-bit bilinear scaler: output min(destination, trunc(source x
// factor)) a side, steps of trunc(256 / factor) 1/256 pixels, neighbours
// beyond the last column or row count as 0. Pitches in bytes.
void scale_coverage(const uint8_t* src, int src_width, int src_height, int src_pitch, uint8_t* dst,
                    int dst_width, int dst_height, int dst_pitch, float factor);

// ---- the symbol strip of "%n" (bitmap_font.cpp) ----
struct SymbolStrip {
  int width = 0;
  int height = 0;               // also each symbol's width
  std::vector<uint8_t> pixels;  // width x height, top-down, as stored (0-255)

  int count() const { return height > 0 ? width / height : 0; }
};
// An 8-bit TGA: 18-byte header, W x H pixels bottom-up, 26-byte trailer.
bool symbol_strip_from_tga(const uint8_t* data, size_t size, SymbolStrip* out);

// ---- the glyph cache (text.cpp) ----
class GlyphCache {
 public:
  // Null when the glyph is not cached.
  const Glyph* find(int type, int size, uint16_t code) const;
  const Glyph* insert(int type, int size, uint16_t code, Glyph glyph);
  void clear();
  size_t entries() const { return map_.size(); }

 private:
  static uint64_t key(int type, int size, uint16_t code);
  std::unordered_map<uint64_t, Glyph> map_;
  size_t bytes_ = 0;
};

// ---- layout (text.cpp) ----
// Everything one draw or measure uses, from the begun font state.
struct TextStyle {
  int type = 0;  // the glyph source actually used
  int size = 24;
  int effect = 0;
  uint32_t colour = 0xFFFFFF;
  uint32_t effect_colour = 0;
  FontMetrics metrics;
};

// Where glyphs come from while drawing or measuring.
class GlyphSource {
 public:
  virtual ~GlyphSource() = default;
  // Null when the code has no glyph.
  virtual const Glyph* glyph(uint16_t code) = 0;
  // Symbol k of the strip as coverage scaled to n x n (n from the font
  // size); null when there is no such symbol.
  virtual const Glyph* symbol(int k) = 0;
  // The symbols' size and advance at this font size; 0 without a strip.
  virtual int symbol_size() = 0;
};

// Draws the text with its top-left pen position at (x, y) into a buffer of
// `rows` rows of `row_length` pixels. Nothing lands outside the buffer.
void draw_text(GlyphSource& source, const TextStyle& style, uint32_t* pixels, int row_length, int rows,
               const char* text, int x, int y);
// The measured size: (widest line + 2, height + 2).
void measure_text(GlyphSource& source, const TextStyle& style, const char* text, int* width, int* height);
// Draws one coverage map at (gx, gy) with the style's effect.
void draw_coverage(const TextStyle& style, const Glyph& glyph, uint32_t* pixels, int row_length, int rows,
                   int gx, int gy);

// ---- the library's font state (font_state.cpp) ----
void font_create();
void font_destroy();
// Drops every cached glyph (benchmarks measure a cold cache).
void font_cache_clear();
size_t font_cache_entries();

}  // namespace kiv

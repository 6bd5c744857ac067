/*
 * Turns a face's characters into the game's bitmap font and symbol-strip bytes, and turns UTF-8
 * text into sorted, de-duplicated code page 932 codes. A font is built from a list of codes,
 * either every character code from all_codes() or only those found in a text by codes_of_text(),
 * which uses iconv one character at a time. Both renderers check the size, open the face, draw
 * each glyph through the face code and give the result to an encoder from format. Nothing is
 * shared between calls: each call opens and releases its own converter or face.
 */
#include "fontgen/fontgen.h"

#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "font/font.h"
#include "format/sjis.h"
#include "format/bitmap_font.h"

namespace rovel::fontgen {
namespace {

// UTF-8 to code points; false at a malformed sequence.
bool decode_utf8(const std::string& s, std::vector<uint32_t>* out) {
  for (size_t i = 0; i < s.size();) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    // The lead byte gives the number of continuation bytes: 0xxxxxxx has none, 110xxxxx one,
    // 1110xxxx two and 11110xxx three. Any other lead byte, including a stray continuation byte,
    // gives -1 and fails.
    const int extra = c < 0x80             ? 0
                      : (c & 0xE0) == 0xC0 ? 1
                      : (c & 0xF0) == 0xE0 ? 2
                      : (c & 0xF8) == 0xF0 ? 3
                                           : -1;
    // Fails when the sequence would run past the end. For example, a two-byte lead at i = size - 1
    // gives i + 1 >= size.
    if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) return false;
    // Keeps the payload bits of the lead byte. 0x3F >> extra gives 0x1F, 0x0F or 0x07 for one, two
    // or three continuation bytes, and each continuation byte then adds 6 bits.
    uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const uint8_t t = static_cast<uint8_t>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = cp << 6 | (t & 0x3F);
    }
    out->push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

// One character's code page 932 code; 0 when it has none.
uint16_t cp932_of(iconv_t cd, uint32_t cp) {
  // The code point is laid out as four little-endian bytes to match the converter's "UTF-32LE"
  // input.
  char in[4] = {static_cast<char>(cp), static_cast<char>(cp >> 8), static_cast<char>(cp >> 16),
                static_cast<char>(cp >> 24)};
  char out[4] = {};
  char* src = in;
  char* dst = out;
  size_t in_left = 4, out_left = 4;
  // Resets the converter's shift state so that one character cannot affect the next.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &src, &in_left, &dst, &out_left) == static_cast<size_t>(-1)) return 0;
  const size_t n = 4 - out_left;
  // A one-byte result such as 'A' gives 0x41. A two-byte result gives lead byte << 8 | trail byte,
  // the same big-endian form the rest of the code uses for double-byte codes.
  if (n == 1) return static_cast<uint8_t>(out[0]);
  if (n == 2) return static_cast<uint16_t>(static_cast<uint8_t>(out[0]) << 8 | static_cast<uint8_t>(out[1]));
  return 0;
}

}  // namespace

std::vector<uint16_t> all_codes() {
  std::vector<uint16_t> codes;
  // Each 16-bit value is tried. A lone lead byte and 0x7F are skipped, as are codes whose Unicode
  // mapping is below 0x20, so control characters drop out.
  for (uint32_t code = 1; code < 0x10000; ++code)
    if ((code >= 0x100 || !rovel::format::is_lead_byte(static_cast<uint8_t>(code))) && code != 0x7F &&
        kiv::sjis_to_unicode(static_cast<uint16_t>(code)) >= 0x20)
      codes.push_back(static_cast<uint16_t>(code));
  return codes;
}

bool codes_of_text(const std::string& utf8, std::vector<uint16_t>* codes, std::string* error) {
  std::vector<uint32_t> points;
  if (!decode_utf8(utf8, &points)) {
    *error = "the text is not UTF-8";
    return false;
  }
  iconv_t cd = iconv_open("CP932", "UTF-32LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    *error = "no code page 932 converter";
    return false;
  }
  // The set removes duplicates and orders the codes, which gives the "each once, in code order"
  // result.
  std::set<uint16_t> found;
  bool ok = true;
  for (uint32_t cp : points) {
    // Line breaks, tabs and a byte-order mark in the text are skipped, so they never cause a "no
    // code" failure.
    if (cp == '\n' || cp == '\r' || cp == '\t' || cp == 0xFEFF) continue;
    const uint16_t code = cp932_of(cd, cp);
    if (code == 0) {
      char text[64];
      std::snprintf(text, sizeof(text), "U+%04X has no code page 932 code", cp);
      *error = text;
      ok = false;
      break;
    }
    found.insert(code);
  }
  // The converter is closed on both the success and the failure path. `codes` is changed only when
  // every character converted.
  iconv_close(cd);
  if (ok) codes->assign(found.begin(), found.end());
  return ok;
}

bool render_bitmap_font(const std::string& face_name, int size, const std::vector<uint16_t>& codes,
                        std::string* out, std::string* error) {
  if (size < 1 || size > kiv::kMaxGlyphSize) {
    *error = "the size must be 1.." + std::to_string(kiv::kMaxGlyphSize);
    return false;
  }
  std::unique_ptr<kiv::FontFace> face = kiv::FontFace::open(face_name, false);
  if (!face) {
    *error = "no face matches '" + face_name + "'";
    return false;
  }
  std::vector<format::FontGlyph> glyphs;
  int32_t widest = 0;
  int64_t total = 0;
  for (uint16_t code : codes) {
    kiv::Glyph g;
    // The code is mapped back to Unicode for the face. Characters the face cannot draw are
    // skipped, so the font may hold fewer glyphs than `codes`.
    if (!face->glyph(kiv::sjis_to_unicode(code), size, &g)) continue;
    format::FontGlyph f;
    f.code = code;
    f.origin_x = g.origin_x;
    f.origin_y = g.origin_y;
    // The advance is clamped into int16 range before narrowing, so an extreme advance saturates
    // instead of wrapping.
    f.advance_x = static_cast<int16_t>(std::clamp(g.advance_x, -32768, 32767));
    f.advance_y = static_cast<int16_t>(g.advance_y);
    if (g.has_bitmap()) {
      f.black_width = static_cast<uint32_t>(g.black_width);
      f.black_height = static_cast<uint32_t>(g.black_height);
      f.coverage.resize(f.black_width * f.black_height);
      // Rows are copied one at a time because the source rows are `pitch` bytes apart, while the
      // stored coverage is packed at black_width bytes per row.
      for (uint32_t y = 0; y < f.black_height; ++y)
        std::copy_n(g.bitmap.data() + static_cast<size_t>(y) * g.pitch, f.black_width,
                    f.coverage.data() + static_cast<size_t>(y) * f.black_width);
    }
    widest = std::max<int32_t>(widest, f.advance_x);
    total += f.advance_x;
    glyphs.push_back(std::move(f));
  }
  const kiv::FontMetrics m = face->metrics(size);
  format::FontTextMetrics tm;
  tm.height = m.height;
  tm.ascent = m.ascent;
  // Descent is derived from the face's height and ascent. For example, height 16 and ascent 13
  // give descent 3.
  tm.descent = m.height - m.ascent;
  tm.max_width = widest;
  // Integer mean of the kept glyphs' advances. With 0 glyphs it is 0, which avoids a division by
  // zero.
  tm.average_width = glyphs.empty() ? 0 : static_cast<int32_t>(total / static_cast<int64_t>(glyphs.size()));
  return format::bitmap_font_encode(glyphs, tm, out, error);
}

bool render_symbol_strip(const std::string& face_name, int size, const std::string& utf8, std::string* out,
                         std::string* error) {
  if (size < 1 || size > kiv::kMaxGlyphSize) {
    *error = "the size must be 1.." + std::to_string(kiv::kMaxGlyphSize);
    return false;
  }
  std::vector<uint32_t> points;
  if (!decode_utf8(utf8, &points) || points.empty()) {
    *error = "the symbols must be a UTF-8 text of at least one character";
    return false;
  }
  std::unique_ptr<kiv::FontFace> face = kiv::FontFace::open(face_name, false);
  if (!face) {
    *error = "no face matches '" + face_name + "'";
    return false;
  }
  const kiv::FontMetrics m = face->metrics(size);
  std::vector<std::vector<uint8_t>> symbols;
  for (uint32_t cp : points) {
    // Every character gets a cell, even when the face has no glyph for it. That keeps symbol n at
    // cell n.
    std::vector<uint8_t> cell(static_cast<size_t>(size) * size, 0);
    kiv::Glyph g;
    if (face->glyph(cp, size, &g) && g.has_bitmap()) {
      // Centres the glyph across the cell and places it from the ascent. For example, size 16 and
      // a glyph 10 wide give left 3. Pixels that fall outside the cell are dropped by the check
      // below.
      const int left = (size - g.black_width) / 2, top = m.ascent - g.origin_y;
      for (int y = 0; y < g.black_height; ++y) {
        for (int x = 0; x < g.black_width; ++x) {
          const int cx = left + x, cy = top + y;
          const uint8_t c = g.bitmap[static_cast<size_t>(y) * g.pitch + x];
          // Level c comes back as (v + 1) >> 2.
          if (c && cx >= 0 && cy >= 0 && cx < size && cy < size)
            cell[static_cast<size_t>(cy) * size + cx] = static_cast<uint8_t>(4 * c - 1);
        }
      }
    }
    symbols.push_back(std::move(cell));
  }
  return format::symbol_strip_encode(size, symbols, out, error);
}

}  // namespace rovel::fontgen

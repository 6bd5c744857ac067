// Fonts and text: exact output through a generated bitmap font (placement,
// the three effects, the scaler, symbols, layout rules), the library's
// faces by their properties, code page 932, clipping of everything that
// could reach outside the buffer, bad font files, and text sprites with
// their option block.
#include "font/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "format/bitmap_font.h"
#include "kiv.h"
#include "format/png_file.h"
#include "render/sprite.h"
#include "render_support.h"
#include "support/temp_folder.h"

namespace {

using rovel::format::FontGlyph;
using rovel::format::FontTextMetrics;

// The test strings are code page 932 (the project compiles its literals
// that way): "あ" is 0x82A0 and "漢" 0x8ABF.
constexpr uint16_t kA = 0x82A0;
constexpr uint16_t kKan = 0x8ABF;
static_assert(sizeof("あ") == 3, "literals must be code page 932");

// The pattern font of the format library at height 16, ascent 12: half-width
// glyphs are 7 x 12 and advance 8, full-width ones 14 x 12 and advance 16;
// each starts one column after the pen and touches the line's top.
constexpr int kHeight = 16;
constexpr int kAscent = 12;

std::string pattern_font(int height = kHeight, int ascent = kAscent) {
  const std::vector<uint16_t> codes = {'A', 'B', 'C', 'g', kA, kKan};
  FontTextMetrics m;
  m.height = height;
  m.ascent = ascent;
  m.descent = height - ascent;
  std::string out, error;
  EXPECT_TRUE(rovel::format::bitmap_font_encode(rovel::format::pattern_font_glyphs(codes, height, ascent), m,
                                                &out, &error))
      << error;
  return out;
}

uint8_t level(uint16_t code, int x, int y) {
  const bool wide = code >= 0x100;
  const uint32_t w = wide ? kHeight - 2 : kHeight / 2 - 1;
  return rovel::format::pattern_font_level(code, static_cast<uint32_t>(x), static_cast<uint32_t>(y), w,
                                           kAscent);
}

// A symbol strip of 8 x 8 cells: symbol 3 is solid, the others have their
// own flat value, so each one is recognisable.
std::string symbol_strip() {
  std::vector<std::vector<uint8_t>> symbols;
  for (int k = 0; k < 5; ++k) symbols.emplace_back(64, static_cast<uint8_t>(k == 3 ? 255 : 40 * k));
  std::string out, error;
  EXPECT_TRUE(rovel::format::symbol_strip_encode(8, symbols, &out, &error)) << error;
  return out;
}

// A pixel buffer with guard rows above and below the rows the text may use.
class Canvas {
 public:
  Canvas(int width, int rows)
      : width_(width), rows_(rows), data_(static_cast<size_t>(width) * (rows + 2 * kGuard), kFill) {
    std::fill(pixels(), pixels() + static_cast<size_t>(width) * rows, 0u);
  }
  uint32_t* pixels() { return data_.data() + static_cast<size_t>(kGuard) * width_; }
  int width() const { return width_; }
  int rows() const { return rows_; }
  uint32_t at(int x, int y) const { return data_[static_cast<size_t>(y + kGuard) * width_ + x]; }
  bool guards_intact() const {
    const size_t inner = static_cast<size_t>(width_) * rows_, guard = static_cast<size_t>(width_) * kGuard;
    for (size_t i = 0; i < guard; ++i)
      if (data_[i] != kFill || data_[guard + inner + i] != kFill) return false;
    return true;
  }
  int draw(const char* text, int x, int y) { return KivFontDrawText(pixels(), text, x, y, width_, rows_); }

 private:
  static constexpr int kGuard = 64;
  static constexpr uint32_t kFill = 0xA5A5A5A5u;
  int width_, rows_;
  std::vector<uint32_t> data_;
};

// The blend of a glyph pixel of alpha a over d, as the text drawing defines it.
uint32_t over(uint32_t d, uint32_t colour, uint32_t a) {
  if (a == 255 || (d >> 24) == 0) return colour | a << 24;
  uint32_t out = ((d >> 24) * (255 - a) + 255 * a) >> 8 << 24;
  for (int c = 0; c < 24; c += 8)
    out |= (((d >> c) & 0xFF) * (255 - a) + ((colour >> c) & 0xFF) * a) >> 8 << c;
  return out;
}

uint32_t alpha(uint8_t g) { return static_cast<uint32_t>(4 * g - 1); }

struct Box {
  int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;  // inclusive
  bool empty() const { return x1 < 0; }
  void add(int x, int y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
};

// The box of the pixels whose colour (without alpha) is `rgb`; with
// `opaque`, only those of alpha 255.
Box box_of(const Canvas& c, uint32_t rgb, bool opaque = false) {
  Box b;
  for (int y = 0; y < c.rows(); ++y)
    for (int x = 0; x < c.width(); ++x) {
      const uint32_t a = c.at(x, y) >> 24;
      if (a && (!opaque || a == 255) && (c.at(x, y) & 0xFFFFFF) == rgb) b.add(x, y);
    }
  return b;
}

Box ink_of(const Canvas& c) {
  Box b;
  for (int y = 0; y < c.rows(); ++y)
    for (int x = 0; x < c.width(); ++x)
      if (c.at(x, y) >> 24) b.add(x, y);
  return b;
}

int measured_width(const char* text) {
  int size[2] = {0, 0};
  EXPECT_EQ(KivFontGetSize(text, size), 1);
  return size[0];
}
int measured_height(const char* text) {
  int size[2] = {0, 0};
  EXPECT_EQ(KivFontGetSize(text, size), 1);
  return size[1];
}

// The font state with files from a temporary game folder.
class Fonts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kiv::memory_pool_create());
    ASSERT_TRUE(kiv::files_create());
    ASSERT_EQ(KivSystemPathSet(folder_.path().c_str()), 1);
    kiv::font_create();
  }
  void TearDown() override {
    kiv::font_destroy();
    kiv::files_destroy();
  }
  // Loads the pattern font (or the given bytes) as the current type 4.
  void use_pattern_font(const std::string& bytes = pattern_font()) {
    folder_.write("FONT.DAT", bytes);
    ASSERT_EQ(KivFontLoad("font.dat"), 1);
    ASSERT_EQ(KivFontSetType(4), 1);
    KivFontSetFontSize(kHeight);
  }
  rovel_test::TempFolder folder_{"fonts"};
};

// ---- the font state ----

TEST_F(Fonts, StateStartsAtItsDefaultsAndRefusesUnknownTypes) {
  EXPECT_EQ(KivFontGetType(), 0);
  EXPECT_EQ(KivFontGetFontSize(), 24);
  EXPECT_EQ(KivFontGetEffect(), 0);
  int text = 0, effect = -1;
  KivFontGetColor(&text, &effect);
  EXPECT_EQ(text, 0xFFFFFF);
  EXPECT_EQ(effect, 0);
  KivFontGetColor(nullptr, nullptr);  // either pointer may be null

  for (int type : {-1, 5, 0x10000, 4}) EXPECT_EQ(KivFontSetType(type), 0) << type;
  EXPECT_EQ(KivFontGetType(), 0);
  for (int type : {3, 1, 2, 0}) {
    EXPECT_EQ(KivFontSetType(type), 1);
    EXPECT_EQ(KivFontGetType(), type);
  }
  KivFontSetFontSize(40);
  KivFontSetEffect(2);
  KivFontSetColor(0x123456, 0xABCDEF);
  EXPECT_EQ(KivFontGetFontSize(), 40);
  EXPECT_EQ(KivFontGetEffect(), 2);
  KivFontGetColor(&text, &effect);
  EXPECT_EQ(text, 0x123456);
  EXPECT_EQ(effect, 0xABCDEF);
}

TEST_F(Fonts, UnloadingTheCurrentBitmapFontFallsBackToFaceZero) {
  use_pattern_font();
  EXPECT_EQ(measured_width("AB"), 16 + 2);
  KivFontUnload();
  EXPECT_EQ(KivFontSetType(4), 0);  // nothing to choose any more
  // Drawing and measuring carry on with face 0 at the same size.
  Canvas c(64, 24);
  EXPECT_EQ(c.draw("AB", 0, 0), 1);
  EXPECT_TRUE(c.guards_intact());
  EXPECT_FALSE(ink_of(c).empty());
  EXPECT_EQ(measured_width("AB"), kHeight + 2);  // face 0's half-width glyphs
  // A second load replaces the first without an unload in between.
  use_pattern_font();
  use_pattern_font(pattern_font(20, 15));
  EXPECT_EQ(measured_height("A"), 16 + 2);  // the stored height 20 scaled to the size 16
}

// ---- exact output through the bitmap font ----

TEST_F(Fonts, BitmapFontDrawsEachEffectAtItsOffset) {
  use_pattern_font();
  const uint32_t text = 0x102030, shade = 0x405060;
  KivFontSetColor(text, shade);

  // Effect 0: every pixel of "AB" then a second line with "漢", at (1, 1)
  // from each glyph's place, and nothing else.
  Canvas plain(48, 40);
  KivFontSetEffect(0);
  plain.draw("AB\n漢", 3, 2);
  std::vector<uint32_t> expected(48 * 40, 0);
  const auto put = [&](uint16_t code, int gx, int gy) {
    const int w = code >= 0x100 ? kHeight - 2 : kHeight / 2 - 1;
    for (int y = 0; y < kAscent; ++y)
      for (int x = 0; x < w; ++x) expected[(gy + y) * 48 + gx + x] = text | alpha(level(code, x, y)) << 24;
  };
  // Pen + origin x (1) + the effect's offset (1); the top touches the line.
  put('A', 3 + 1 + 1, 2 + 1);
  put('B', 3 + 8 + 1 + 1, 2 + 1);
  put(kKan, 3 + 1 + 1, 2 + kHeight + 1);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 48; ++x) ASSERT_EQ(plain.at(x, y), expected[y * 48 + x]) << x << "," << y;

  // Effect 2: the shadow replaces pixels at (2, 2), the text blends over it
  // at (1, 1).
  Canvas shadow(24, 24);
  KivFontSetEffect(2);
  shadow.draw("A", 0, 0);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x) {
      uint32_t want = 0;
      const int sx = x - 3, sy = y - 2, tx = x - 2, ty = y - 1;  // glyph coordinates of both layers
      if (sx >= 0 && sx < 7 && sy >= 0 && sy < kAscent) want = shade | alpha(level('A', sx, sy)) << 24;
      if (tx >= 0 && tx < 7 && ty >= 0 && ty < kAscent) want = over(want, text, alpha(level('A', tx, ty)));
      ASSERT_EQ(shadow.at(x, y), want) << x << "," << y;
    }
  }

  // Effect 1: the text at (2, 2) with the outline around it. The glyph's
  // frame is fully covered, so the two columns left of it are solid
  // outline, the third is untouched, and the diagonal corner two pixels out
  // is not one of the twelve neighbours.
  Canvas outline(24, 24);
  KivFontSetEffect(1);
  outline.draw("A", 0, 3);
  const int gx = 0 + 1 + 2, gy = 3 + 2;  // the glyph's top-left
  for (int y = 0; y < kAscent; ++y) {
    EXPECT_EQ(outline.at(gx, gy + y), text | 0xFF000000u) << y;  // the frame in the text colour
    EXPECT_EQ(outline.at(gx - 1, gy + y), shade | 0xFF000000u) << y;
    EXPECT_EQ(outline.at(gx - 2, gy + y), shade | 0xFF000000u) << y;
    EXPECT_EQ(outline.at(gx - 3, gy + y), 0u) << y;
    EXPECT_EQ(outline.at(gx + 7 + 1, gy + y), shade | 0xFF000000u) << y;
  }
  EXPECT_EQ(outline.at(gx - 1, gy - 1), shade | 0xFF000000u);
  EXPECT_EQ(outline.at(gx - 2, gy - 2), 0u);
  EXPECT_EQ(outline.at(gx + 3, gy - 2), shade | 0xFF000000u);
  EXPECT_EQ(outline.at(gx + 3, gy - 3), 0u);
  const Box ink = ink_of(outline);
  EXPECT_EQ(ink.x0, gx - 2);
  EXPECT_EQ(ink.x1, gx + 6 + 2);
  EXPECT_EQ(ink.y0, gy - 2);
  EXPECT_EQ(ink.y1, gy + kAscent - 1 + 2);

  // An unknown effect draws nothing.
  Canvas none(24, 24);
  KivFontSetEffect(7);
  none.draw("A", 0, 0);
  EXPECT_TRUE(ink_of(none).empty());
}

TEST_F(Fonts, TextBlendsOverWhatIsThere) {
  use_pattern_font();
  KivFontSetColor(0xFF0000, 0);
  Canvas c(24, 24);
  const uint32_t under = 0x80204060;
  std::fill(c.pixels(), c.pixels() + 24 * 24, under);
  c.draw("A", 0, 0);
  for (int y = 0; y < kAscent; ++y)
    for (int x = 0; x < 7; ++x) {
      const uint8_t g = level('A', x, y);
      ASSERT_EQ(c.at(x + 2, y + 1), over(under, 0xFF0000, alpha(g))) << x << "," << y;
    }
  EXPECT_EQ(c.at(0, 0), under);
}

TEST_F(Fonts, BilinearScalerMatchesHandWorkedValues) {
  // Factor 2 over [64 0]: steps of half a pixel, and the missing neighbour
  // beyond the last column and row counts as 0.
  const uint8_t src[2] = {64, 0};
  uint8_t dst[4 * 2];
  std::memset(dst, 0xEE, sizeof(dst));
  kiv::scale_coverage(src, 2, 1, 2, dst, 4, 2, 4, 2.0f);
  const uint8_t want[8] = {64, 32, 0, 0, 32, 16, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + 8), std::vector<uint8_t>(want, want + 8));
  // The output stops at the destination's size.
  uint8_t small[3 * 1];
  std::memset(small, 0xEE, sizeof(small));
  kiv::scale_coverage(src, 2, 1, 2, small, 2, 1, 3, 2.0f);
  EXPECT_EQ(small[0], 64);
  EXPECT_EQ(small[1], 32);
  EXPECT_EQ(small[2], 0xEE);
}

TEST_F(Fonts, OtherSizesGoThroughTheScaler) {
  use_pattern_font();
  KivFontSetFontSize(32);  // twice the stored 16
  KivFontSetColor(0xFFFFFF, 0);
  EXPECT_EQ(measured_width("AB"), 2 * 16 + 2);
  EXPECT_EQ(measured_height("A\nB"), 2 * 32 + 2);

  // The stored rows are 8 wide (7 padded to 4): the glyph becomes 16 x 24
  // with origin (2, 24), which puts it at (2 + 1, 1) below a pen at (0, 0).
  std::vector<uint8_t> stored(8 * kAscent, 0), scaled(16 * 24, 0);
  for (int y = 0; y < kAscent; ++y)
    for (int x = 0; x < 7; ++x) stored[y * 8 + x] = level('A', x, y);
  kiv::scale_coverage(stored.data(), 8, kAscent, 8, scaled.data(), 16, 24, 16, 2.0f);
  Canvas c(40, 40);
  c.draw("A", 0, 0);
  // Worked by hand: "A"'s stored row 1 is the frame 64, the fill
  // 1 + (65 + 3x + 5) mod 63 = 11 14 17 20 23, the frame 64 and the padding
  // 0. Doubled, scaled row 2 samples it at whole pixels (even columns) and
  // half-way between two (odd columns: the mean, rounded down); column 15
  // falls past the padding, where the missing neighbour counts as 0.
  const uint8_t row[16] = {64, 37, 11, 12, 14, 15, 17, 18, 20, 21, 23, 43, 64, 32, 0, 0};
  for (int x = 0; x < 16; ++x) {
    EXPECT_EQ(int{scaled[2 * 16 + x]}, int{row[x]}) << x;
    EXPECT_EQ(c.at(3 + x, 1 + 2), row[x] ? 0xFFFFFFu | alpha(row[x]) << 24 : 0u) << x;
  }
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      const int gx = x - 3, gy = y - 1;
      const uint8_t g = gx >= 0 && gx < 16 && gy >= 0 && gy < 24 ? scaled[gy * 16 + gx] : 0;
      ASSERT_EQ(c.at(x, y), g ? 0xFFFFFFu | alpha(g) << 24 : 0u) << x << "," << y;
    }
}

TEST_F(Fonts, LayoutBreaksLinesSkipsTagsAndSpaces) {
  use_pattern_font();
  const int L = kHeight;
  struct Case {
    const char* text;
    int width, height;
  } cases[] = {
      {"", 2, L + 2},
      {"A", 8 + 2, L + 2},
      {"A\r\nB", 8 + 2, 3 * L + 2},  // CR and LF each break
      {"AB<br>A<BR>", 16 + 2, 3 * L + 2},
      {"A<font color=red>B</font>", 16 + 2, L + 2},
      {"A B", 8 + L / 2 + 8 + 2, L + 2},
      {"A　B", 8 + L + 8 + 2, L + 2},  // a full-width space
      {"あ漢\nABC", 32 + 2, 2 * L + 2},
      {"A\nあ漢", 32 + 2, 2 * L + 2},
      {"Z", 2, L + 2},  // no glyph: no width
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int size[2] = {0, 0};
    ASSERT_EQ(KivFontGetSize(c.text, size), 1);
    EXPECT_EQ(size[0], c.width);
    EXPECT_EQ(size[1], c.height);
  }
  // Drawing follows the same pen: after "<br>" and a space the glyphs land
  // where measuring put them.
  KivFontSetColor(0xFFFFFF, 0);
  Canvas c(64, 40);
  c.draw("A<x>B<br> A", 0, 0);
  EXPECT_EQ(c.at(2, 1), 0xFFFFFFFFu);              // A at pen 0
  EXPECT_EQ(c.at(8 + 2, 1), 0xFFFFFFFFu);          // B right after it, the tag took nothing
  EXPECT_EQ(c.at(L / 2 + 2, L + 1), 0xFFFFFFFFu);  // second line, after a half-width space
  EXPECT_EQ(c.at(2, L + 1), 0u);
}

TEST_F(Fonts, PercentDrawsASymbolOfTheStrip) {
  use_pattern_font();
  // Without a strip the escape is nothing at all.
  EXPECT_EQ(measured_width("%3A"), 8 + 2);
  folder_.write("SYM.TGA", symbol_strip());
  ASSERT_EQ(KivExFontLoad("sym.tga"), 1);
  KivFontSetColor(0xFFFFFF, 0);
  // The 8-pixel symbols at font size 16: n = 16, advancing 16 when drawn
  // and 18 when measured.
  EXPECT_EQ(measured_width("%3"), 16 + 2 + 2);
  EXPECT_EQ(measured_width("%3A"), 16 + 2 + 8 + 2);
  for (const char* invalid : {"%9A", "%/A",
                              "%\x82"
                              "A"})
    EXPECT_EQ(measured_width(invalid), 8 + 2) << invalid;

  Canvas c(48, 24);
  c.draw("%3A", 0, 0);
  // Solid 255 gives level 64; doubled, the last column and row blend with
  // the missing neighbour beyond the cell.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint32_t a = (x == 15 && y == 15) ? 63 : (x == 15 || y == 15) ? 127 : 255;
      ASSERT_EQ(c.at(x + 1, y + 1), 0xFFFFFFu | a << 24) << x << "," << y;
    }
  EXPECT_EQ(c.at(17, 1), 0u);
  EXPECT_EQ(c.at(16 + 2, 1), 0xFFFFFFFFu);  // "A" after the symbol's 16

  // Symbol 2 is 80 everywhere: coverage (80 + 1) >> 2 = 20.
  Canvas two(24, 24);
  two.draw("%2", 0, 0);
  EXPECT_EQ(two.at(1, 1), 0xFFFFFFu | alpha(20) << 24);

  // A broken strip is refused and the loaded one stays.
  const std::string strip = symbol_strip();
  folder_.write("SHORT.TGA", strip.substr(0, strip.size() - 30));
  EXPECT_EQ(KivExFontLoad("short.tga"), 0);
  EXPECT_EQ(KivExFontLoad("missing.tga"), 0);
  EXPECT_EQ(measured_width("%3"), 16 + 2 + 2);
  KivExFontUnload();
  EXPECT_EQ(measured_width("%3"), 2);
}

// ---- nothing lands outside the buffer ----

TEST_F(Fonts, EveryEdgeAndBrokenTextStaysInsideTheBuffer) {
  use_pattern_font();
  folder_.write("SYM.TGA", symbol_strip());
  ASSERT_EQ(KivExFontLoad("sym.tga"), 1);
  KivFontSetEffect(1);  // the widest footprint
  const int W = 30, H = 20;
  struct Case {
    const char* text;
    int x, y;
  } cases[] = {
      {"A漢%3", -5, -5},
      {"A漢%3", -100, 3},
      {"A漢%3", 3, -100},
      {"漢漢", 22, 3},
      {"漢漢", 3, 12},
      {"漢%3", 26, 16},
      {"A\nA\nA", 0, 10},
      {"A", INT_MIN, INT_MIN},
      {"A", INT_MAX, INT_MAX},
      {"A", INT_MIN, 0},
      {"A%", 0, 0},
      {"A<br", 0, 0},
      {"A\x82", 0, 0},
      {"<bkcolor=0xFF", 0, 0},
      {"%\x82"
       "A",
       0, 0},
      {"%3%3%3%3", -40, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.text) + " at " + std::to_string(k.x) + "," + std::to_string(k.y));
    Canvas c(W, H);
    EXPECT_EQ(c.draw(k.text, k.x, k.y), 1);
    EXPECT_TRUE(c.guards_intact());
    // Right of the row would wrap into the next row's start.
    if (k.x > 10) {
      for (int y = 0; y < H; ++y) EXPECT_EQ(c.at(0, y), 0u) << y;
    }
    int size[2];
    EXPECT_EQ(KivFontGetSize(k.text, size), 1);
  }
  // Draws into nothing, and a null text, do nothing.
  EXPECT_EQ(KivFontDrawText(nullptr, "A", 0, 0, 10, 10), 0);
  uint32_t one = 0;
  EXPECT_EQ(KivFontDrawText(&one, nullptr, 0, 0, 1, 1), 0);
  EXPECT_EQ(KivFontDrawText(&one, "A", 0, 0, 0, 0), 1);
  EXPECT_EQ(KivFontDrawText(&one, "A", 0, 0, -5, 3), 1);
  EXPECT_EQ(KivFontGetSize(nullptr, nullptr), 0);
}

TEST_F(Fonts, BrokenBitmapFontsAreRefusedAndBrokenGlyphsAreMissing) {
  const std::string good = pattern_font();
  const auto set_u32 = [](std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
  };
  const auto get_u32 = [](const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
    return v;
  };
  // Whole files that are not fonts.
  std::string no_height = good;
  set_u32(no_height, good.size() - 56, 0);
  std::string negative = good;
  set_u32(negative, good.size() - 56, 0xFFFFFFF0u);
  for (const std::string& bad : {std::string(55, '\0'), no_height, negative}) {
    folder_.write("BAD.DAT", bad);
    EXPECT_EQ(KivFontLoad("bad.dat"), 0);
  }
  EXPECT_EQ(KivFontLoad("missing.dat"), 0);
  EXPECT_EQ(KivFontSetType(4), 0);

  // Glyph records that do not fit: each such glyph is missing, the rest
  // of the font works.
  std::string broken = good;
  const uint32_t b = get_u32(good, 'B' * 4), c = get_u32(good, 'C' * 4);
  set_u32(broken, 'A' * 4, static_cast<uint32_t>(good.size() - 10));  // inside the metrics
  set_u32(broken, b + 4, 0);                                          // no rows, but a bitmap
  set_u32(broken, c + 20, 0x7FFFFFFF);                                // bitmap past the end
  set_u32(broken, 'g' * 4, 0xFFFFFFFF);                               // offset past the file
  use_pattern_font(broken);
  EXPECT_EQ(measured_width("ABCg"), 2);
  EXPECT_EQ(measured_width("あ"), 16 + 2);
  Canvas canvas(40, 20);
  canvas.draw("ABCgあ", 0, 0);
  EXPECT_TRUE(canvas.guards_intact());
  EXPECT_EQ(canvas.at(2, 1), 0xFFFFFFFFu);  // あ drawn at the start: the others took no room
}

// ---- the faces ----

TEST_F(Fonts, CodePage932IsTheConversion) {
  struct Case {
    uint16_t code;
    uint32_t unicode;
  } cases[] = {
      {'A', 'A'},       {0x5C, 0x5C},     {0xB1, 0xFF71},  // backslash stays; half-width ｱ
      {0x82A0, 0x3042}, {0x8ABF, 0x6F22}, {0x8140, 0x3000}, {0x8742, 0x2462},  // あ 漢 space ③
      {0xED40, 0x7E8A}, {0x815F, 0xFF3C}, {0x81AF, 0},      {0x82, 0},         // NEC row; wide backslash
  };
  for (const Case& c : cases) EXPECT_EQ(kiv::sjis_to_unicode(c.code), c.unicode) << std::hex << c.code;
}

TEST_F(Fonts, BuiltinFacesAreTheInstalledJapaneseFonts) {
  const char* families[] = {"IPAGothic", "IPAMincho", "IPAPGothic", "IPAPMincho"};
  for (int type = 0; type < 4; ++type) {
    kiv::FontFace* face = kiv::builtin_face(type);
    ASSERT_NE(face, nullptr) << type;
    // A missing font still renders through the fallback, but measures
    // differently: scripts/deps.sh installs the IPA fonts.
    EXPECT_EQ(face->family(), families[type]) << face->file();
  }
}

TEST_F(Fonts, EveryFaceRendersKanaKanjiAndHalfWidthKana) {
  KivFontSetFontSize(24);
  for (int type = 0; type < 4; ++type) {
    ASSERT_EQ(KivFontSetType(type), 1);
    for (const char* text : {"あ", "漢", "\xB1"}) {
      SCOPED_TRACE(std::to_string(type) + " " + std::to_string(static_cast<uint8_t>(text[0])));
      Canvas c(40, 40);
      c.draw(text, 0, 0);
      const Box ink = ink_of(c);
      ASSERT_FALSE(ink.empty());
      // Inside the cell below the pen, and more than a speck.
      const int size[2] = {measured_width(text), measured_height(text)};
      EXPECT_GE(ink.x0, 0);
      EXPECT_GE(ink.y0, 1);
      EXPECT_LE(ink.x1, size[0]);
      EXPECT_LE(ink.y1, size[1]);
      EXPECT_GE(ink.x1 - ink.x0, 5);
      EXPECT_GE(ink.y1 - ink.y0, 8);
    }
  }
}

TEST_F(Fonts, FaceZeroIsMonospaced) {
  for (int size : {16, 24, 32}) {
    SCOPED_TRACE(size);
    KivFontSetFontSize(size);
    EXPECT_EQ(measured_width("ＡＡ"), 2 * size + 2);
    EXPECT_EQ(measured_width("AA"), size + 2);
    EXPECT_EQ(measured_width("漢あ"), 2 * size + 2);
    EXPECT_EQ(measured_width("iW"), size + 2);
    EXPECT_EQ(measured_height("A\nA"), 2 * size + 2);
  }
  // The proportional face is not.
  ASSERT_EQ(KivFontSetType(2), 1);
  KivFontSetFontSize(24);
  EXPECT_LT(measured_width("ii"), measured_width("WW"));
}

TEST_F(Fonts, FaceEffectsWidenAndShiftTheInk) {
  const uint32_t text = 0xFFFFFF, shade = 0x000080;
  KivFontSetColor(text, shade);
  const auto render = [](int effect, Canvas* c) {
    KivFontSetEffect(effect);
    c->draw("漢", 4, 4);
  };
  Canvas plain(48, 48), outline(48, 48), shadow(48, 48);
  render(0, &plain);
  render(1, &outline);
  render(2, &shadow);
  const Box p = ink_of(plain), o = ink_of(outline), s = box_of(shadow, shade);
  const Box solid = box_of(plain, text, true);
  ASSERT_FALSE(solid.empty());
  // The outline grows the plain ink by the text's extra pixel plus two on
  // every side.
  EXPECT_EQ(o.x0, p.x0 + 1 - 2);
  EXPECT_EQ(o.y0, p.y0 + 1 - 2);
  EXPECT_EQ(o.x1, p.x1 + 1 + 2);
  EXPECT_EQ(o.y1, p.y1 + 1 + 2);
  // Fully covered pixels show the text colour itself, one pixel further.
  const Box ot = box_of(outline, text, true);
  EXPECT_EQ(ot.x0, solid.x0 + 1);
  EXPECT_EQ(ot.y0, solid.y0 + 1);
  EXPECT_EQ(ot.x1, solid.x1 + 1);
  EXPECT_EQ(ot.y1, solid.y1 + 1);
  // The shadow is the glyph one pixel further right and down than the text,
  // which stays where plain text is.
  EXPECT_EQ(s.x1, p.x1 + 1);
  EXPECT_EQ(s.y1, p.y1 + 1);
  const Box st = box_of(shadow, text, true);
  EXPECT_EQ(st.x0, solid.x0);
  EXPECT_EQ(st.y1, solid.y1);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x)
      if (plain.at(x, y) >> 24 == 255) {
        ASSERT_EQ(shadow.at(x, y), plain.at(x, y)) << x << "," << y;
      }
}

TEST_F(Fonts, BoldFaceIsHeavierThanItsRegularFamily) {
  const auto ink_amount = [](int type) {
    EXPECT_EQ(KivFontSetType(type), 1);
    Canvas c(64, 40);
    c.draw("漢字", 0, 0);
    long sum = 0;
    for (int y = 0; y < c.rows(); ++y)
      for (int x = 0; x < c.width(); ++x) sum += c.at(x, y) >> 24;
    return sum;
  };
  // Type 1 is IPAMincho made bold; type 3 the same design, proportional.
  EXPECT_GT(ink_amount(1), ink_amount(3) * 11 / 10);
}

TEST_F(Fonts, RepeatedTextComesFromTheGlyphCache) {
  const char* line = "吾輩は猫である。名前はまだ無い。";
  int size[2];
  KivFontGetSize(line, size);
  const size_t entries = kiv::font_cache_entries();
  EXPECT_GE(entries, 14u);
  Canvas first(400, 40), second(400, 40);
  first.draw(line, 0, 0);
  EXPECT_EQ(kiv::font_cache_entries(), entries);
  kiv::font_cache_clear();
  EXPECT_EQ(kiv::font_cache_entries(), 0u);
  second.draw(line, 0, 0);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 400; ++x) ASSERT_EQ(first.at(x, y), second.at(x, y));
  // Another size is another glyph.
  KivFontSetFontSize(30);
  KivFontGetSize("吾", size);
  EXPECT_EQ(kiv::font_cache_entries(), entries + 1);
}

// ---- text sprites ----

class TextSprites : public Fonts {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scene_.ok());
    Fonts::SetUp();
  }
  uint32_t pixel(KivSprite* s, int x, int y) {
    int pitch = 0;
    const uint32_t v = KivSpriteLock(s, &pitch, nullptr)[y * pitch + x];
    KivSpriteUnlock(s);
    return v;
  }
  render_test::Scene scene_{render_test::Kind::kSoft};
};

TEST_F(TextSprites, SpriteIsTheMeasuredSizePlusTwo) {
  use_pattern_font();
  KivFontSetColor(0xFFFFFF, 0);
  KivSprite* s = KivSpriteCreateText(scene_.list(), "AB\nA", 5, 0x80FFFFFF);
  ASSERT_NE(s, nullptr);
  // Measured (16 + 2, 32 + 2); the image is two more each way.
  EXPECT_EQ(KivSpriteGetWidth(s), 18);
  EXPECT_EQ(KivSpriteGetHeight(s), 34);
  EXPECT_EQ(s->width, 20);
  EXPECT_EQ(s->height, 36);
  EXPECT_EQ(s->colour, 0x80FFFFFFu);
  EXPECT_EQ(s->priority, 5);
  EXPECT_EQ(pixel(s, 2, 1), 0xFFFFFFFFu);
  EXPECT_EQ(pixel(s, 2, kHeight + 1), 0xFFFFFFFFu);
  EXPECT_EQ(pixel(s, 0, 0), 0u);
  EXPECT_EQ(KivSpriteCreateText(nullptr, "A", 0, 0), nullptr);
  EXPECT_EQ(KivSpriteRelease(scene_.list(), s), 1);
}

TEST_F(TextSprites, SizeOptionAppliesToOneCallOnly) {
  KivSprite* normal = KivSpriteCreateText(scene_.list(), "ABC", 0, 0xFFFFFFFF);
  KivSprite* big = KivSpriteCreateText(scene_.list(), "<size=32>ABC", 0, 0xFFFFFFFF);
  ASSERT_NE(normal, nullptr);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(KivSpriteGetHeight(normal), 24 + 2);
  EXPECT_EQ(KivSpriteGetHeight(big), 32 + 2);
  EXPECT_GT(KivSpriteGetWidth(big), KivSpriteGetWidth(normal));
  EXPECT_EQ(KivFontGetFontSize(), 24);
  // An option block and nothing after it makes nothing, and changes nothing.
  EXPECT_EQ(KivSpriteCreateText(scene_.list(), "<size=32>", 0, 0), nullptr);
  EXPECT_EQ(KivSpriteCreateText(scene_.list(), "<size=32", 0, 0), nullptr);
  EXPECT_EQ(KivSpriteCreateTextEx(normal, "<size=40>", 0, 0, 0), 0);
  EXPECT_EQ(KivFontGetFontSize(), 24);
}

TEST_F(TextSprites, BackgroundOptionFillsTheWholeImage) {
  use_pattern_font();
  struct Case {
    const char* text;
    uint32_t background;
  } cases[] = {
      {"<bkcolor=0xFF000080>A", 0xFF000080},
      {"<bkcolor=80ff0000>A", 0x80FF0000},
      {"<size=16 bkcolor=0x0x80FF0000>A", 0x80FF0000},  // the digits after the last x
      {"<bkcolor=0>A", 0},                              // no background
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    KivSprite* s = KivSpriteCreateText(scene_.list(), c.text, 0, 0xFFFFFFFF);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->width, 8 + 2 + 2);
    ASSERT_EQ(s->height, kHeight + 2 + 2);
    for (int y = 0; y < s->height; ++y)
      for (int x = 0; x < s->width; ++x) {
        const bool glyph = x >= 2 && x < 9 && y >= 1 && y < 1 + kAscent;
        if (!glyph) {
          ASSERT_EQ(pixel(s, x, y), c.background) << x << "," << y;
        }
      }
    KivSpriteRelease(scene_.list(), s);
  }
}

TEST_F(TextSprites, DrawingIntoASpriteKeepsWhatIsThereAndClips) {
  use_pattern_font();
  KivFontSetColor(0x00FF00, 0);
  KivSprite* s = KivSpriteCreate(scene_.list(), 20, 20, 0);
  ASSERT_NE(s, nullptr);
  KivSpritePaint(s, nullptr, 0xFF0000FF);
  // The option's background is read and ignored here.
  EXPECT_EQ(KivSpriteCreateTextEx(s, "<bkcolor=0xFFFFFFFF>A", 4, 3, 0x40FFFFFF), 1);
  EXPECT_EQ(s->colour, 0x40FFFFFFu);
  EXPECT_EQ(pixel(s, 4 + 2, 3 + 1), 0xFF00FF00u);
  EXPECT_EQ(pixel(s, 0, 0), 0xFF0000FFu);
  EXPECT_EQ(pixel(s, 19, 19), 0xFF0000FFu);
  // Off every edge, from the script's negative positions to past the end.
  for (int x : {-30, -3, 15, 40})
    for (int y : {-30, -3, 15, 40}) EXPECT_EQ(KivSpriteCreateTextEx(s, "A漢", x, y, 0xFFFFFFFF), 1);
  EXPECT_EQ(KivSpriteCreateTextEx(nullptr, "A", 0, 0, 0), 0);
}

}  // namespace

namespace {

// A Japanese line on the screen in face 0, once outlined and once shadowed,
// over a coloured backdrop. ROVEL_TEXT_CAPTURE names a PNG file to keep the
// composed picture in, for a look at it.
TEST_F(TextSprites, JapaneseLineOnTheScreenWithOutlineAndShadow) {
  const char* line = "「吾輩は猫である。」名前はまだ無い、ｶﾀｶﾅも！";
  const uint32_t backdrop = 0xFF4060A0, text = 0xFFFFFF, edge = 0x202020;
  KivSprite* back = scene_.block(760, 120, backdrop, 0, 0, 100);
  ASSERT_NE(back, nullptr);
  KivFontSetColor(text, edge);
  KivFontSetFontSize(28);
  KivSprite* shown[2] = {};
  for (int effect : {1, 2}) {
    KivFontSetEffect(effect);
    KivSprite* s = KivSpriteCreateText(scene_.list(), line, 10, 0xFFFFFFFF);
    ASSERT_NE(s, nullptr);
    KivSpriteSetPos(s, 20, effect == 1 ? 16 : 66, 0);
    KivSpriteViewCtrl(s, 1);
    shown[effect - 1] = s;
  }
  const std::vector<uint32_t> frame = scene_.frame();
  ASSERT_FALSE(frame.empty());
  if (const char* path = std::getenv("ROVEL_TEXT_CAPTURE")) {
    EXPECT_TRUE(rovel::format::png_write(path, frame.data(), 760, 120, scene_.width(), true));
  }

  // Each line shows the text colour and the effect's colour inside its
  // sprite, and only the backdrop outside.
  for (int i = 0; i < 2; ++i) {
    const int x0 = 20, y0 = i == 0 ? 16 : 66;
    const int w = shown[i]->width, h = shown[i]->height;
    int lit = 0, dark = 0;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 760; ++x) {
        const uint32_t p = scene_.at(frame, x, y) & 0xFFFFFF;
        const bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
        if (!inside) continue;
        lit += p == text;
        dark += p == edge;
      }
    EXPECT_GT(lit, 300) << i;
    EXPECT_GT(dark, 200) << i;
    EXPECT_GT(w, 20 * 28) << i;  // some 22 characters at 28 pixels, a few half-width
  }
  EXPECT_EQ(scene_.at(frame, 5, 5) & 0xFFFFFF, backdrop & 0xFFFFFF);
  EXPECT_EQ(scene_.at(frame, 755, 115) & 0xFFFFFF, backdrop & 0xFFFFFF);
  // Outside both sprites, every pixel is the backdrop.
  int stray = 0, first_x = -1, first_y = -1;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 760; ++x) {
      bool inside = false;
      for (int i = 0; i < 2; ++i) {
        const int x0 = 20, y0 = i == 0 ? 16 : 66;
        inside = inside || (x >= x0 && x < x0 + shown[i]->width && y >= y0 && y < y0 + shown[i]->height);
      }
      if (!inside && (scene_.at(frame, x, y) & 0xFFFFFF) != (backdrop & 0xFFFFFF) && stray++ == 0)
        first_x = x, first_y = y;
    }
  EXPECT_EQ(stray, 0) << "first at (" << first_x << ", " << first_y << ")";
}

}  // namespace

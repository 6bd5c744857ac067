// rvtool font and fontex run as programs: bitmap fonts from an installed face
// (every character, or only those of a scenario's text) read back through
// the format library, symbol strips from a face and from a picture, and the
// refusals.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "format/bitmap_font.h"
#include "support/rvtool_run.h"
#include "support/temp_folder.h"

namespace {

using rovel::format::FontGlyph;
using rovel::format::FontTextMetrics;
using rovel_test::TempFolder;

using Result = rovel_test::ToolResult;
using rovel_test::quoted;
using rovel_test::rvtool;

// The Shift-JIS codes of a code page 932 string (the test's literals are
// compiled as code page 932).
std::set<uint16_t> codes_of(const std::string& sjis) {
  std::set<uint16_t> codes;
  for (size_t i = 0; i < sjis.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(sjis[i]);
    if (c == '\n') continue;
    if (((c >= 0x81 && c <= 0x9F) || c >= 0xE0) && i + 1 < sjis.size())
      codes.insert(static_cast<uint16_t>(c << 8 | static_cast<uint8_t>(sjis[++i])));
    else
      codes.insert(c);
  }
  return codes;
}

bool decode(const std::string& bytes, std::vector<FontGlyph>* glyphs, FontTextMetrics* m) {
  std::string error;
  const bool ok = rovel::format::bitmap_font_decode(bytes, glyphs, m, &error);
  EXPECT_TRUE(ok) << error;
  return ok;
}

TEST(FontTool, OnlyTheScenariosCharactersAtTheCellSize) {
  TempFolder dir("font_tool");
  // The scenario is UTF-8 with a byte-order mark; its characters in the
  // game's code page are the same text as this literal.
  dir.write(
      "scene.txt",
      "\xEF\xBB\xBF" + std::string(reinterpret_cast<const char*>(u8"吾輩は猫である。\r\nName: ｱｲｳ ＡＢ")));
  const std::set<uint16_t> want = codes_of("吾輩は猫である。Name: ｱｲｳ ＡＢ");
  const Result r =
      rvtool(dir, {"font", "make", dir / "f.dat", "IPAGothic", "24", "--text", dir / "scene.txt"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<FontGlyph> glyphs;
  FontTextMetrics m;
  ASSERT_TRUE(decode(dir.read("f.dat"), &glyphs, &m));
  EXPECT_EQ(m.height, 24);
  EXPECT_GT(m.ascent, 12);
  EXPECT_LT(m.ascent, 24);
  std::set<uint16_t> got;
  for (const FontGlyph& g : glyphs) {
    got.insert(g.code);
    SCOPED_TRACE(g.code);
    // IPAGothic is monospaced: half-width characters take half the cell.
    const bool half = g.code < 0x100;
    EXPECT_EQ(g.advance_x, half ? 12 : 24);
    if (g.code == ' ') {
      EXPECT_TRUE(g.coverage.empty());
      continue;
    }
    ASSERT_FALSE(g.coverage.empty());
    // Coverage has 65 levels; every glyph has some nearly solid ink.
    const uint8_t most = *std::max_element(g.coverage.begin(), g.coverage.end());
    EXPECT_LE(most, 64);
    EXPECT_GE(most, 48);
    // The ink stands inside the cell.
    EXPECT_LE(g.origin_y, m.ascent + 1);
    EXPECT_GE(static_cast<int>(g.black_height) - g.origin_y, -m.ascent);
    EXPECT_LE(g.black_width, 24u);
  }
  EXPECT_EQ(got, want);

  const Result info = rvtool(dir, {"font", "info", dir / "f.dat"});
  ASSERT_EQ(info.code, 0) << info.err;
  EXPECT_EQ(info.out, "height 24\nascent " + std::to_string(m.ascent) + "\nglyphs " +
                          std::to_string(want.size()) + "\n");
}

TEST(FontTool, WholeFaceHoldsEveryCharacterItHas) {
  TempFolder dir("font_tool");
  const Result r = rvtool(dir, {"font", "make", dir / "all.dat", "IPAMincho", "12"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<FontGlyph> glyphs;
  FontTextMetrics m;
  ASSERT_TRUE(decode(dir.read("all.dat"), &glyphs, &m));
  EXPECT_EQ(m.height, 12);
  // The JIS rows, the vendor rows and half-width kana: thousands of glyphs.
  EXPECT_GT(glyphs.size(), 7000u);
  std::set<uint16_t> got;
  for (const FontGlyph& g : glyphs) got.insert(g.code);
  for (uint16_t code : codes_of("Aｱあ漢①纊")) EXPECT_TRUE(got.count(code)) << std::hex << code;
}

TEST(FontTool, SymbolStripsFromAFaceAndFromAPicture) {
  TempFolder dir("font_tool");
  const Result r = rvtool(
      dir, {"fontex", "make", dir / "sym.tga", "IPAGothic", "16", reinterpret_cast<const char*>(u8"★♪→")});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string tga = dir.read("sym.tga");
  ASSERT_EQ(tga.size(), 18u + 48 * 16 + 26);
  EXPECT_EQ(static_cast<uint8_t>(tga[12]) | static_cast<uint8_t>(tga[13]) << 8, 48);
  EXPECT_EQ(static_cast<uint8_t>(tga[14]) | static_cast<uint8_t>(tga[15]) << 8, 16);
  for (int k = 0; k < 3; ++k) {
    int ink = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) ink += static_cast<uint8_t>(tga[18 + y * 48 + k * 16 + x]) > 0;
    EXPECT_GT(ink, 10) << k;
  }

  // A picture of two 16-pixel cells: an opaque white square in the first,
  // half-transparent white filling the second's right part.
  dir.write("strip.txt",
            "size 32 16\n"
            "fill 0x00000000\n"
            "rect 2 3 4 5 0xFFFFFFFF\n"
            "rect 20 0 12 16 0x80FFFFFF\n");
  ASSERT_EQ(rvtool(dir, {"img", "encode", dir / "strip.tga", dir / "strip.txt", "--bpp", "32"}).code, 0);
  ASSERT_EQ(rvtool(dir, {"img", "decode", dir / "strip.tga", dir / "strip.png"}).code, 0);
  const Result p = rvtool(dir, {"fontex", "png", dir / "pic.tga", dir / "strip.png"});
  ASSERT_EQ(p.code, 0) << p.err;
  const std::string pic = dir.read("pic.tga");
  ASSERT_EQ(pic.size(), 18u + 32 * 16 + 26);
  const auto at = [&](int x, int y) {
    return static_cast<uint8_t>(pic[18 + (15 - y) * 32 + x]);
  };  // bottom-up
  EXPECT_EQ(at(2, 3), 255);
  EXPECT_EQ(at(5, 7), 255);
  EXPECT_EQ(at(6, 7), 0);
  EXPECT_EQ(at(1, 3), 0);
  EXPECT_EQ(at(20, 0), 128);
  EXPECT_EQ(at(31, 15), 128);
  EXPECT_EQ(at(19, 0), 0);
}

TEST(FontTool, RefusesWhatItCannotMake) {
  TempFolder dir("font_tool");
  struct Case {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{"font", "make", dir / "x.dat", "IPAGothic", "0"}, 2},
      {{"font", "make", dir / "x.dat", "IPAGothic", "2000"}, 2},
      {{"font", "make", dir / "x.dat", "IPAGothic"}, 2},
      {{"font", "make", dir / "x.dat", "IPAGothic", "24", "--chars", reinterpret_cast<const char*>(u8"A😀")},
       1},
      {{"font", "make", dir / "x.dat", "IPAGothic", "24", "--text", dir / "missing.txt"}, 1},
      {{"font", "make", dir / "x.dat", "IPAGothic", "24", "--bold"}, 2},
      {{"font", "info", dir / "missing.dat"}, 1},
      {{"fontex", "make", dir / "x.tga", "IPAGothic", "16", ""}, 1},
      {{"fontex", "png", dir / "x.tga", dir / "missing.png"}, 1},
      {{"font", "draw"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args.back());
    const Result r = rvtool(dir, c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_FALSE(std::ifstream(dir / "x.dat").good());
  EXPECT_FALSE(std::ifstream(dir / "x.tga").good());
  // A file that is not a font.
  dir.write("short.dat", std::string(20, '\0'));
  EXPECT_EQ(rvtool(dir, {"font", "info", dir / "short.dat"}).code, 1);
}

}  // namespace

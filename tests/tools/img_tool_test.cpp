// rvtool img run as a program: every encoder's file decodes through the
// runtime's decoders to the picture it was made from. Decoded pictures are
// compared as the PNG files the tool writes: the same pixels give the same
// bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "format/image.h"
#include "format/picture.h"
#include "support/rvtool_run.h"
#include "support/temp_folder.h"

namespace {

using rovel::format::Picture;
using rovel_test::TempFolder;

using Result = rovel_test::ToolResult;
using rovel_test::quoted;
using rovel_test::rvtool;

// Colour with alpha; opaque with few colours; grey.
constexpr const char kColour[] =
    "size 45 31\n"
    "gradient x 0xFF103050 0xFFF0C020\n"
    "circle 20 15 9 0x80FFFFFF\n"
    "rect 30 2 10 6 0x00000000\n"
    "text 1 22 1 0xFF00FF00 AB 7\n"
    "noise 3 9\n";
// Every colour here has alpha 0xFF, so this recipe serves the encodings that carry no alpha or use
// a palette: 24 bits, the mapped TGA and the 8-bit BMP.
constexpr const char kFew[] =
    "size 45 31\n"
    "fill 0xFF204060\n"
    "rect 3 3 20 9 0xFFFFFFFF\n"
    "circle 30 20 8 0xFFC00000\n";
// Both gradient ends and the rect are grey, with equal red, green and blue, which is what lets the
// 8-bit TGA case keep its pixels.
constexpr const char kGrey[] =
    "size 45 31\n"
    "gradient y 0xFF000000 0xFFFFFFFF\n"
    "rect 10 10 5 5 0xFF808080\n";

// One encoding to check. recipe names both the .txt input and the reference .png made from it, the
// options follow the two paths on the command line, and out is a file name inside the folder. No
// case passes --format, so the extension of out is all that differs between the PGD, TGA and BMP
// cases.
struct Case {
  const char* recipe;
  std::vector<std::string> options;
  const char* out;
};

// Each picture is first encoded raw and decoded to a reference PNG. Every other encoding of the
// same recipe must then decode to a PNG with the same bytes.
TEST(ImgTool, EveryEncoderDecodesToTheSamePixels) {
  TempFolder dir("img");
  dir.write("colour.txt", kColour);
  dir.write("few.txt", kFew);
  dir.write("grey.txt", kGrey);
  // The reference of each picture: raw GE rows, decoded to PNG.
  for (const char* recipe : {"colour", "few", "grey"}) {
    const std::string base = std::string(recipe);
    ASSERT_EQ(
        rvtool(dir, {"img", "encode", dir / (base + "_raw.pgd"), dir / (base + ".txt"), "--method", "0"})
            .code,
        0);
    // The reference is named after the recipe alone, so each case below finds it as recipe +
    // ".png".
    ASSERT_EQ(rvtool(dir, {"img", "decode", dir / (base + "_raw.pgd"), dir / (base + ".png")}).code, 0);
  }
  // Methods 1 and 3 each run with the literal stream and with the default one, and one method 3
  // case sets a row pattern. The few-colour and grey recipes go only to the encodings their
  // colours allow.
  const Case cases[] = {
      {"colour", {"--method", "1", "--lz", "literal"}, "m1l.pgd"},
      {"colour", {"--method", "1"}, "m1g.pgd"},
      {"colour", {"--method", "3", "--lz", "literal"}, "m3l.pgd"},
      {"colour", {"--method", "3", "--rows", "1,2,4,4,2"}, "m3g.pgd"},
      {"few", {"--method", "3", "--bpp", "24"}, "m3_24.pgd"},
      {"colour", {"--method", "7"}, "raw7.pgd"},
      {"colour", {}, "c32.tga"},
      {"colour", {"--rle", "--top-left"}, "c32rle.tga"},
      {"few", {"--bpp", "24", "--rle"}, "f24.tga"},
      {"few", {"--mapped"}, "f8map.tga"},
      {"grey", {"--bpp", "8"}, "g8.tga"},
      {"colour", {}, "c32.bmp"},
      {"colour", {"--top-down"}, "c32td.bmp"},
      {"few", {"--bpp", "24"}, "f24.bmp"},
      {"few", {"--bpp", "8"}, "f8.bmp"},
  };
  // Every case decodes to the same out.png, overwritten each time. The comparison is on file
  // bytes, so any mismatch means different pixels or a different size.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"img", "encode", dir / c.out, dir / (std::string(c.recipe) + ".txt")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result e = rvtool(dir, args);
    ASSERT_EQ(e.code, 0) << c.out << ": " << e.err;
    const Result d = rvtool(dir, {"img", "decode", dir / c.out, dir / "out.png"});
    ASSERT_EQ(d.code, 0) << c.out << ": " << d.err;
    EXPECT_EQ(dir.read("out.png"), dir.read(std::string(c.recipe) + ".png")) << c.out;
  }
  // The software device's reader takes the plain files and refuses the rest.
  EXPECT_EQ(rvtool(dir, {"img", "decode", dir / "c32.tga", dir / "out.png", "--reader", "software"}).code, 0);
  // f8map.tga is the colour-mapped TGA. The software reader exits with 1 on it and names the index
  // colour match in its error.
  const Result mapped =
      rvtool(dir, {"img", "decode", dir / "f8map.tga", dir / "out.png", "--reader", "software"});
  EXPECT_EQ(mapped.code, 1);
  EXPECT_NE(mapped.err.find("err : match / tga index color"), std::string::npos) << mapped.err;
}

// A difference image is checked against a plain encoding of the changed picture, in both the PGD3
// and the PGD2 form.
TEST(ImgTool, DifferenceImagesAndTheHeaderTheyDecodeFrom) {
  TempFolder dir("img");
  dir.write("base.txt", kFew);
  // The added rect is 3x3 at 40,25 with alpha 0x80, inside the 45x31 picture, so the only changed
  // area is exactly that rect.
  dir.write("changed.txt", std::string(kFew) + "rect 40 25 3 3 0x80FF00FF\n");
  // BASE.PGD carries the position and cell. ev.pgd is encoded without them, yet its decode prints
  // -4,9 and 15x31; they come from the BASE.PGD in the folder, which --base-name names.
  ASSERT_EQ(
      rvtool(dir, {"img", "encode", dir / "BASE.PGD", dir / "base.txt", "--pos", "-4,9", "--cell", "15,31"})
          .code,
      0);
  // The plain picture the difference must decode to, kept as changed.png.
  ASSERT_EQ(rvtool(dir, {"img", "encode", dir / "changed.pgd", dir / "changed.txt", "--method", "0"}).code,
            0);
  ASSERT_EQ(rvtool(dir, {"img", "decode", dir / "changed.pgd", dir / "changed.png"}).code, 0);
  // An empty extra gives the default PGD3 form, whose decode reports the changed area; --pgd2
  // gives the PGD2 form.
  for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{{}, {"--pgd2"}}) {
    std::vector<std::string> args = {"img",    "encode",         dir / "ev.pgd", dir / "changed.txt",
                                     "--base", dir / "base.txt", "--base-name",  "BASE.PGD"};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_EQ(rvtool(dir, args).code, 0);
    const Result d = rvtool(dir, {"img", "decode", dir / "ev.pgd", dir / "ev.png"});
    ASSERT_EQ(d.code, 0) << d.err;
    EXPECT_EQ(dir.read("ev.png"), dir.read("changed.png"));
    // Area 40,25 3x3 is the added rect's position and size: the bounding box of every pixel that
    // differs from the base.
    EXPECT_NE(d.out.find(extra.empty() ? "PGD3 32 bits, area 40,25 3x3" : "PGD2 32 bits"), std::string::npos)
        << d.out;
    EXPECT_NE(d.out.find("position -4,9, cell 15x31"), std::string::npos) << d.out;
  }
  // 24 bits cannot change alpha; the tool says so.
  const Result alpha = rvtool(dir, {"img", "encode", dir / "ev.pgd", dir / "changed.txt", "--base",
                                    dir / "base.txt", "--base-name", "BASE.PGD", "--bpp", "24"});
  // The added rect has alpha 0x80, not the base's 0xFF, and a 24-bit difference has no alpha to
  // carry it. Encoding therefore exits with 1, with an error that mentions alpha.
  EXPECT_EQ(alpha.code, 1);
  EXPECT_NE(alpha.err.find("alpha"), std::string::npos);
}

// The pixels of a PNG file, read back through the tool itself: a PNG input
// encoded as raw GE rows, whose layout is plain (rows at the data offset
// plus the two size words).
Picture png_pixels(const TempFolder& dir, const std::string& png) {
  // The raw file sits next to the PNG, under its name plus ".raw.pgd", so each PNG read gets its
  // own file.
  const std::string raw = png + ".raw.pgd";
  EXPECT_EQ(rvtool(dir, {"img", "encode", dir / raw, dir / png, "--method", "0"}).code, 0) << png;
  const std::string f = dir.read(raw);
  // Reads a little-endian 32-bit word starting at byte at. Bytes past the end of the file count as
  // zero; for example, bytes 2D 00 00 00 give 45.
  const auto word = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4 && at + i < f.size(); ++i)
      v |= static_cast<uint32_t>(static_cast<uint8_t>(f[at + i])) << (8 * i);
    return v;
  };
  // The file is too short for the header whose size words are read. An empty picture is returned,
  // which the caller's emptiness and size checks then catch.
  if (f.size() < 32) return {};
  // Width is the word at byte 12, height the word at byte 16.
  Picture p(static_cast<int>(word(12)), static_cast<int>(word(16)));
  // The 16-bit little-endian value at bytes 2 and 3, plus 8, is where the rows start. For example,
  // bytes 1C 00 give 28 + 8 = 36.
  const size_t rows = (static_cast<uint8_t>(f[2]) | static_cast<uint8_t>(f[3]) << 8) + 8u;
  // Returns an empty picture when the file is too short for width x height 4-byte pixels after
  // that offset, rather than reading past its end.
  if (rows + p.pixels.size() * 4 > f.size()) return {};
  // The pixels are copied as contiguous 32-bit words in the file's byte order, with no row
  // padding.
  std::memcpy(p.pixels.data(), f.data() + rows, p.pixels.size() * 4);
  return p;
}

// Method 2 is encoded from the decoded PNG file rather than the recipe. It is compared channel by
// channel within a tolerance, not byte for byte.
TEST(ImgTool, LumaChromaAndTwentyFourBitDifferencesFromPngFiles) {
  TempFolder dir("img");
  // Shapes on even pixels, so that each 2x2 block has one colour and method 2
  // loses only its rounding; and a grey ramp, which it keeps exactly.
  dir.write("blocks.txt",
            "size 46 32\nfill 0xFF204060\nrect 4 4 20 10 0xFFFFFFFF\nrect 24 14 12 8 0xFFC00000\n"
            "rect 0 24 46 8 0xFF000000\nrect 30 2 6 4 0xFF10E040\n");
  dir.write("grey.txt", kGrey);
  for (const char* name : {"blocks", "grey"}) {
    const std::string n = name;
    ASSERT_EQ(
        rvtool(dir, {"img", "encode", dir / (n + "_raw.pgd"), dir / (n + ".txt"), "--method", "0"}).code, 0);
    ASSERT_EQ(rvtool(dir, {"img", "decode", dir / (n + "_raw.pgd"), dir / (n + ".png")}).code, 0);
    // From the PNG file, not the recipe.
    const Result e =
        rvtool(dir, {"img", "encode", dir / (n + "_m2.pgd"), dir / (n + ".png"), "--method", "2"});
    ASSERT_EQ(e.code, 0) << e.err;
    const Result d = rvtool(dir, {"img", "decode", dir / (n + "_m2.pgd"), dir / (n + "_m2.png")});
    ASSERT_EQ(d.code, 0) << d.err;
    // rfind at position 0 can only match at the start, so the decode's output must begin with this
    // method line.
    EXPECT_EQ(d.out.rfind("GE method 2, ", 0), 0u) << d.out;
    const Picture want = png_pixels(dir, n + ".png");
    const Picture got = png_pixels(dir, n + "_m2.png");
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    // An empty picture means png_pixels failed, and the loop below would then compare nothing.
    ASSERT_FALSE(want.pixels.empty());
    // The grey ramp must come back exact; the blocks may lose up to 3 per channel to rounding.
    const int tolerance = n == "grey" ? 0 : 3;
    // worst is the largest difference of any 8-bit channel in any pixel, each 32-bit pixel taken
    // apart at shifts 0, 8, 16 and 24. For example, 0xFF204060 against 0xFF204063 gives 3.
    int worst = 0;
    for (size_t i = 0; i < want.pixels.size(); ++i)
      for (int c = 0; c < 32; c += 8)
        worst = std::max(worst, std::abs(static_cast<int>((want.pixels[i] >> c) & 0xFF) -
                                         static_cast<int>((got.pixels[i] >> c) & 0xFF)));
    EXPECT_LE(worst, tolerance) << name;
  }

  // A 24-bit difference from PNG files: colour changes only, the base's alpha
  // stays; with literal and greedy streams alike.
  dir.write("base.txt", kFew);
  // Both additions are opaque, so a 24-bit difference can hold them while the base's alpha stays.
  dir.write("changed.txt", std::string(kFew) + "rect 40 25 3 3 0xFFFF00FF\ncircle 10 10 3 0xFF00FFFF\n");
  // The base and changed pictures go through raw PGD to PNG, and the difference is then made from
  // those PNG files.
  for (const char* n : {"base", "changed"}) {
    ASSERT_EQ(rvtool(dir, {"img", "encode", dir / (std::string(n) + ".pgd"), dir / (std::string(n) + ".txt"),
                           "--method", "0"})
                  .code,
              0);
    ASSERT_EQ(
        rvtool(dir, {"img", "decode", dir / (std::string(n) + ".pgd"), dir / (std::string(n) + ".png")}).code,
        0);
  }
  // The 24-bit BASE.PGD that the difference names and is decoded against.
  ASSERT_EQ(rvtool(dir, {"img", "encode", dir / "BASE.PGD", dir / "base.png", "--bpp", "24"}).code, 0);
  for (const char* lz : {"literal", "greedy"}) {
    const Result e = rvtool(dir, {"img", "encode", dir / "ev.pgd", dir / "changed.png", "--base",
                                  dir / "base.png", "--base-name", "BASE.PGD", "--bpp", "24", "--lz", lz});
    ASSERT_EQ(e.code, 0) << e.err;
    const Result d = rvtool(dir, {"img", "decode", dir / "ev.pgd", dir / "ev.png"});
    ASSERT_EQ(d.code, 0) << d.err;
    // The area is the box around both changes. The circle at 10,10 with radius 3 starts at 7,7,
    // and the rect ends at x 42 and y 27, so the size is 42 - 7 + 1 = 36 by 27 - 7 + 1 = 21.
    EXPECT_NE(d.out.find("PGD3 24 bits, area 7,7 36x21"), std::string::npos) << d.out;
    EXPECT_EQ(dir.read("ev.png"), dir.read("changed.png")) << lz;
  }
}

// Code 1 is for input the tool cannot use, code 2 for a command line it cannot parse.
TEST(ImgTool, MistakesGiveTheirExitCodes) {
  TempFolder dir("img");
  // square is not a recipe command, and it stands on the second line, which the error must name.
  dir.write("bad.txt", "size 4 4\nsquare 1 2\n");
  // Alpha 0x80, so the 24-bit BMP, which has no alpha, is refused with 1.
  dir.write("ok.txt", "size 4 4\nfill 0x80FFFFFF\n");
  const Result recipe = rvtool(dir, {"img", "encode", dir / "x.pgd", dir / "bad.txt"});
  EXPECT_EQ(recipe.code, 1);
  EXPECT_NE(recipe.err.find("line 2"), std::string::npos) << recipe.err;
  EXPECT_EQ(rvtool(dir, {"img", "encode", dir / "x.bmp", dir / "ok.txt", "--bpp", "24"}).code,
            1);  // not opaque
  // The input path is missing, so the command line itself is refused.
  EXPECT_EQ(rvtool(dir, {"img", "encode", dir / "x.pgd"}).code, 2);
  EXPECT_EQ(rvtool(dir, {"img", "encode", dir / "x.pgd", dir / "ok.txt", "--lz", "fast"}).code, 2);
  EXPECT_EQ(rvtool(dir, {"img", "encode", dir / "x.pgd", dir / "ok.txt", "--format", "jpeg"}).code, 2);
  EXPECT_EQ(rvtool(dir, {"img", "flip"}).code, 2);
  // Starts with GE but is not an image: decoding fails with 1 and leaves no PNG behind.
  dir.write("junk.pgd", "GE not really an image");
  EXPECT_EQ(rvtool(dir, {"img", "decode", dir / "junk.pgd", dir / "junk.png"}).code, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "junk.png"));
}

TEST(PictureRecipe, PaintsWhatItSays) {
  rovel::format::Picture p;
  std::string error;
  // Size 10x4, with a trailing # comment. The gradient covers row 0 only, from black at x 0 to
  // blue at x 9. The 5x5 red rect at 8,2 is clipped to columns 8-9 and rows 2-3. The green circle
  // has radius 1 at 0,3.
  ASSERT_TRUE(rovel::format::paint_recipe(
      "size 10 4 # a comment\nfill 0xFF000000\ngradient x 0xFF000000 0xFF0000FF 0 0 10 1\n"
      "rect 8 2 5 5 0xFFFF0000\ncircle 0 3 1 0xFF00FF00\n",
      &p, &error))
      << error;
  EXPECT_EQ(p.at(0, 0), 0xFF000000u);
  EXPECT_EQ(p.at(9, 0), 0xFF0000FFu);
  EXPECT_EQ(p.at(9, 3), 0xFFFF0000u);
  // Column 7 lies left of the clipped rect, so it keeps the fill.
  EXPECT_EQ(p.at(7, 3), 0xFF000000u);
  EXPECT_EQ(p.at(0, 3), 0xFF00FF00u);
  // 1,2 is diagonal to the circle's centre, farther away than radius 1, so it stays black.
  EXPECT_EQ(p.at(1, 2), 0xFF000000u);
  // Refused when size does not come first, when a size is zero, and when a rect lacks its colour.
  EXPECT_FALSE(rovel::format::paint_recipe("fill 0xFF000000\n", &p, &error));
  EXPECT_FALSE(rovel::format::paint_recipe("size 0 5\n", &p, &error));
  EXPECT_FALSE(rovel::format::paint_recipe("size 5 5\nrect 1 1 1\n", &p, &error));
}

}  // namespace

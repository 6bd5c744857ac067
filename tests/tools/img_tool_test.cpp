// rvtool img run as a program: every encoder's file decodes through the
// runtime's decoders to the picture it was made from. Decoded pictures are
// compared as the PNG files the tool writes: the same pixels give the same
// bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "format/image.h"
#include "format/picture.h"
#include "support/temp_folder.h"

namespace {

using rovel_test::TempFolder;

struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

Result rvtool(const TempFolder& dir, const std::vector<std::string>& args) {
  std::string command = quoted(RVTOOL_PATH);
  for (const std::string& a : args) command += " " + quoted(a);
  command += " >" + quoted(dir / "rvtool.out") + " 2>" + quoted(dir / "rvtool.err");
  const int status = std::system(command.c_str());
  Result r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = dir.read("rvtool.out");
  r.err = dir.read("rvtool.err");
  return r;
}

// Colour with alpha; opaque with few colours; grey.
constexpr const char kColour[] =
    "size 45 31\n"
    "gradient x 0xFF103050 0xFFF0C020\n"
    "circle 20 15 9 0x80FFFFFF\n"
    "rect 30 2 10 6 0x00000000\n"
    "text 1 22 1 0xFF00FF00 AB 7\n"
    "noise 3 9\n";
constexpr const char kFew[] =
    "size 45 31\n"
    "fill 0xFF204060\n"
    "rect 3 3 20 9 0xFFFFFFFF\n"
    "circle 30 20 8 0xFFC00000\n";
constexpr const char kGrey[] =
    "size 45 31\n"
    "gradient y 0xFF000000 0xFFFFFFFF\n"
    "rect 10 10 5 5 0xFF808080\n";

struct Case {
  const char* recipe;
  std::vector<std::string> options;
  const char* out;
};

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
    ASSERT_EQ(rvtool(dir, {"img", "decode", dir / (base + "_raw.pgd"), dir / (base + ".png")}).code, 0);
  }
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
  const Result mapped =
      rvtool(dir, {"img", "decode", dir / "f8map.tga", dir / "out.png", "--reader", "software"});
  EXPECT_EQ(mapped.code, 1);
  EXPECT_NE(mapped.err.find("err : match / tga index color"), std::string::npos) << mapped.err;
}

TEST(ImgTool, DifferenceImagesAndTheHeaderTheyDecodeFrom) {
  TempFolder dir("img");
  dir.write("base.txt", kFew);
  dir.write("changed.txt", std::string(kFew) + "rect 40 25 3 3 0x80FF00FF\n");
  ASSERT_EQ(
      rvtool(dir, {"img", "encode", dir / "BASE.PGD", dir / "base.txt", "--pos", "-4,9", "--cell", "15,31"})
          .code,
      0);
  ASSERT_EQ(rvtool(dir, {"img", "encode", dir / "changed.pgd", dir / "changed.txt", "--method", "0"}).code,
            0);
  ASSERT_EQ(rvtool(dir, {"img", "decode", dir / "changed.pgd", dir / "changed.png"}).code, 0);
  for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{{}, {"--pgd2"}}) {
    std::vector<std::string> args = {"img",    "encode",         dir / "ev.pgd", dir / "changed.txt",
                                     "--base", dir / "base.txt", "--base-name",  "BASE.PGD"};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_EQ(rvtool(dir, args).code, 0);
    const Result d = rvtool(dir, {"img", "decode", dir / "ev.pgd", dir / "ev.png"});
    ASSERT_EQ(d.code, 0) << d.err;
    EXPECT_EQ(dir.read("ev.png"), dir.read("changed.png"));
    EXPECT_NE(d.out.find(extra.empty() ? "PGD3 32 bits, area 40,25 3x3" : "PGD2 32 bits"), std::string::npos)
        << d.out;
    EXPECT_NE(d.out.find("position -4,9, cell 15x31"), std::string::npos) << d.out;
  }
  // 24 bits cannot change alpha; the tool says so.
  const Result alpha = rvtool(dir, {"img", "encode", dir / "ev.pgd", dir / "changed.txt", "--base",
                                    dir / "base.txt", "--base-name", "BASE.PGD", "--bpp", "24"});
  EXPECT_EQ(alpha.code, 1);
  EXPECT_NE(alpha.err.find("alpha"), std::string::npos);
}

TEST(ImgTool, MistakesGiveTheirExitCodes) {
  TempFolder dir("img");
  dir.write("bad.txt", "size 4 4\nsquare 1 2\n");
  dir.write("ok.txt", "size 4 4\nfill 0x80FFFFFF\n");
  const Result recipe = rvtool(dir, {"img", "encode", dir / "x.pgd", dir / "bad.txt"});
  EXPECT_EQ(recipe.code, 1);
  EXPECT_NE(recipe.err.find("line 2"), std::string::npos) << recipe.err;
  EXPECT_EQ(rvtool(dir, {"img", "encode", dir / "x.bmp", dir / "ok.txt", "--bpp", "24"}).code,
            1);  // not opaque
  EXPECT_EQ(rvtool(dir, {"img", "encode", dir / "x.pgd"}).code, 2);
  EXPECT_EQ(rvtool(dir, {"img", "encode", dir / "x.pgd", dir / "ok.txt", "--lz", "fast"}).code, 2);
  EXPECT_EQ(rvtool(dir, {"img", "encode", dir / "x.pgd", dir / "ok.txt", "--format", "jpeg"}).code, 2);
  EXPECT_EQ(rvtool(dir, {"img", "flip"}).code, 2);
  dir.write("junk.pgd", "GE not really an image");
  EXPECT_EQ(rvtool(dir, {"img", "decode", dir / "junk.pgd", dir / "junk.png"}).code, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "junk.png"));
}

TEST(PictureRecipe, PaintsWhatItSays) {
  rovel::format::Picture p;
  std::string error;
  ASSERT_TRUE(rovel::format::paint_recipe(
      "size 10 4 # a comment\nfill 0xFF000000\ngradient x 0xFF000000 0xFF0000FF 0 0 10 1\n"
      "rect 8 2 5 5 0xFFFF0000\ncircle 0 3 1 0xFF00FF00\n",
      &p, &error))
      << error;
  EXPECT_EQ(p.at(0, 0), 0xFF000000u);
  EXPECT_EQ(p.at(9, 0), 0xFF0000FFu);
  EXPECT_EQ(p.at(9, 3), 0xFFFF0000u);
  EXPECT_EQ(p.at(7, 3), 0xFF000000u);
  EXPECT_EQ(p.at(0, 3), 0xFF00FF00u);
  EXPECT_EQ(p.at(1, 2), 0xFF000000u);
  EXPECT_FALSE(rovel::format::paint_recipe("fill 0xFF000000\n", &p, &error));
  EXPECT_FALSE(rovel::format::paint_recipe("size 0 5\n", &p, &error));
  EXPECT_FALSE(rovel::format::paint_recipe("size 5 5\nrect 1 1 1\n", &p, &error));
}

}  // namespace

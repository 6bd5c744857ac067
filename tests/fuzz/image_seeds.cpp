/*
 * Builds well-formed inputs for each decoder kind by running the format library's encoders over
 * generated pictures; for lz it packs a fixed byte run and adds two hand-made streams. Every
 * encoder call goes through `keep`, which collects the encoded file or records the first failure.
 * A single failure empties the whole result at the end, so a caller gets every seed or none.
 */
#include "image_seeds.h"

#include <cstdio>

#include "format/image.h"

namespace image_fuzz {
namespace {

using rovel::format::LzMode;
using rovel::format::Picture;

// Fills a fixed pattern so seeds are repeatable. For example, at x=2, y=1 the value v is
// (74+11)&0xFF = 85. When not opaque, alpha is x*50 & 0xFF, so column 0 is fully transparent. Grey
// copies v into all three colour channels and always uses opaque alpha.
Picture picture(int w, int h, bool opaque, bool grey = false) {
  Picture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t v = static_cast<uint32_t>((x * 37 + y * 11) & 0xFF);
      const uint32_t a = opaque ? 0xFF : static_cast<uint32_t>((x * 50) & 0xFF);
      p.at(x, y) =
          grey ? (0xFF000000u | v << 16 | v << 8 | v)
               : (a << 24 | v << 16 | static_cast<uint32_t>(y * 40 & 0xFF) << 8 | (x > y ? 0x80u : 0x10u));
    }
  return p;
}

}  // namespace

std::vector<std::string> seeds(const std::string& kind) {
  std::vector<std::string> out;
  std::string file, error;
  // Every seed is wanted: an encoder that fails leaves no corpus at all, and
  // says why, rather than a smaller one nobody notices.
  bool failed = false;
  // Reads `file` and `error`, which the encoder call just filled. Only the first error is printed,
  // and it marks the whole set as failed.
  const auto keep = [&](bool encoded) {
    if (encoded) {
      out.push_back(file);
    } else if (!failed) {
      failed = true;
      std::fprintf(stderr, "image seeds (%s): %s\n", kind.c_str(), error.c_str());
    }
  };
  // The sizes include a single pixel, an odd width of 7 and a wide, short 33x3 picture.
  const std::pair<int, int> sizes[] = {{1, 1}, {7, 5}, {16, 16}, {33, 3}};
  if (kind == "ge") {
    for (const auto& [w, h] : sizes)
      for (int method : {0, 1, 2, 3})
        for (LzMode lz : {LzMode::kLiteral, LzMode::kGreedy}) {
          rovel::format::GeOptions o;
          o.method = method;
          o.lz = lz;
          // Only method 3 at width 7 uses 24 bits, and its picture is then opaque. This gives 4
          // sizes x 4 methods x 2 LZ modes = 32 GE seeds.
          o.bpp = method == 3 && w == 7 ? 24 : 32;
          o.row_flags = {1, 2, 4};
          keep(rovel::format::ge_encode(picture(w, h, o.bpp == 24), o, &file, &error));
        }
  } else if (kind == "pgd") {
    const Picture base = picture(40, 30, false);
    for (int bpp : {24, 32})
      for (bool pgd2 : {false, true}) {
        // Differs from the base only in a 15x6 area at (5,3). In 24-bit mode the XOR leaves the
        // alpha byte alone, which gives 4 PGD seeds in all.
        Picture changed = base;
        for (int y = 3; y < 9; ++y)
          for (int x = 5; x < 20; ++x) changed.at(x, y) ^= bpp == 24 ? 0x00332211u : 0x44332211u;
        rovel::format::PgdOptions o;
        o.bpp = bpp;
        o.pgd2 = pgd2;
        o.base_name = "BASE.PGD";
        o.row_flags = {1, 2, 4, 1};
        keep(rovel::format::pgd_encode(base, changed, o, &file, &error));
      }
  } else if (kind == "dib") {
    // Each size gives 3 BMP and 6 TGA files, 36 in all. The picture is opaque except at 32 bits,
    // and grey only for 8-bit data that is not colour-mapped.
    for (const auto& [w, h] : sizes) {
      for (int bpp : {8, 24, 32})
        keep(rovel::format::bmp_encode(picture(w, h, bpp != 32, bpp == 8), bpp, w == 7, &file, &error));
      const rovel::format::TgaOptions tga[] = {
          {8, false, false, false}, {24, false, false, false}, {32, false, false, false},
          {32, true, true, false},  {32, false, false, true},  {24, true, false, true},
      };
      for (const auto& o : tga)
        keep(rovel::format::tga_encode(picture(w, h, o.bpp != 32, o.bpp == 8 && !o.colour_mapped), o, &file,
                                       &error));
    }
  } else if (kind == "lz") {
    std::string raw;
    // A 900-byte run that repeats with period 21, so the greedy packer finds matches.
    for (int i = 0; i < 900; ++i) raw.push_back(static_cast<char>((i % 7) * (i % 3 ? 1 : 9)));
    for (LzMode lz : {LzMode::kLiteral, LzMode::kGreedy}) {
      const std::string stream = rovel::format::lz_pack(raw, lz);
      // Prefixes the unpacked size as two little-endian bytes, 900 = 0x0384 giving 0x84 then 0x03,
      // which is what the lz target reads first.
      out.push_back(std::string{static_cast<char>(raw.size() & 0xFF), static_cast<char>(raw.size() >> 8)} +
                    stream);
    }
    // Hand-made: a long copy from 2 back, and a short overlapping copy.
    out.push_back(
        std::string("\x07\x00\x02\x02"
                    "AB"
                    "\x20\x00\x01",
                    9));
    out.push_back(
        std::string("\x06\x00\x02\x01"
                    "A"
                    "\x19\x00",
                    7));
  }
  // Any failure drops even the seeds that were encoded successfully.
  if (failed) out.clear();
  return out;
}

}  // namespace image_fuzz

// rvtool font and fontex: the game's bitmap fonts (".dat") rendered from an
// installed face, and the symbol strips of "%n" (".tga") from a face's
// characters or from a PNG picture.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "common.h"
#include "fontgen/fontgen.h"
#include "format/bitmap_font.h"
#include "format/png_file.h"

namespace rvtool {
namespace {

// Upper bound for the SIZE argument, which must be between 1 and this value.
constexpr int64_t kMaxSize = 1024;

bool size_argument(const std::string& text, int* size) {
  int64_t v = 0;
  if (!parse_integer(text, 1, kMaxSize, &v)) return false;
  *size = static_cast<int>(v);
  return true;
}

// font make OUT.dat FACE SIZE [--text FILE]... [--chars TEXT]...
int font_make(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::string wanted;  // UTF-8 characters to include; empty: every character
  bool restricted = false;
  // --text and --chars may repeat and may come anywhere. Their characters are joined in order.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--text" || args[i] == "--chars") {
      if (i + 1 >= args.size()) return usage(args[i] + " needs a value");
      // A separate flag is kept because an empty `wanted` text cannot tell "no option given" from
      // "options that held nothing".
      restricted = true;
      if (args[i] == "--chars") {
        wanted += args[++i];
      } else {
        std::string text, error;
        if (!read_file(args[++i], &text, &error)) return fail(error);
        wanted += text;
      }
    } else if (args[i].rfind("--", 0) == 0) {
      return usage("unknown option '" + args[i] + "'");
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 3) return usage("font make needs OUT.dat FACE SIZE");
  int size = 0;
  if (!size_argument(positional[2], &size)) return usage("SIZE must be 1 to 1024 pixels");
  std::vector<uint16_t> codes;
  std::string error;
  if (!restricted) {
    codes = rovel::fontgen::all_codes();
  } else {
    // A byte-order mark or line breaks in the texts are no characters.
    if (!rovel::fontgen::codes_of_text(wanted, &codes, &error)) return fail(error);
    // Happens when the texts were empty or held only skipped characters, such as line breaks.
    if (codes.empty()) return fail("the texts hold no characters");
  }
  std::string bytes;
  if (!rovel::fontgen::render_bitmap_font(positional[1], size, codes, &bytes, &error)) return fail(error);
  if (!write_file_atomic(positional[0], bytes, &error)) return fail(error);
  return kExitOk;
}

// font info FILE.dat [--list]
int font_info(const std::vector<std::string>& args) {
  bool list = false;
  std::vector<std::string> positional;
  for (const std::string& a : args) {
    if (a == "--list")
      list = true;
    else
      positional.push_back(a);
  }
  if (positional.size() != 1) return usage("font info needs FILE.dat");
  std::string bytes, error;
  if (!read_file(positional[0], &bytes, &error)) return fail(error);
  std::vector<rovel::format::FontGlyph> glyphs;
  rovel::format::FontTextMetrics metrics;
  if (!rovel::format::bitmap_font_decode(bytes, &glyphs, &metrics, &error)) return fail(error);
  std::printf("height %d\nascent %d\nglyphs %zu\n", metrics.height, metrics.ascent, glyphs.size());
  if (list) {
    for (const auto& g : glyphs) {
      std::string code;
      // The code is rebuilt as the bytes of the character: a two-byte code is written lead byte
      // first, and a single-byte code is one byte.
      if (g.code >= 0x100) code += static_cast<char>(g.code >> 8);
      code += static_cast<char>(g.code & 0xFF);
      std::printf("0x%04X\t%s\t%ux%u\t%d,%d\t%d\n", g.code, printable(code).c_str(), g.black_width,
                  g.black_height, g.origin_x, g.origin_y, g.advance_x);
    }
  }
  return kExitOk;
}

// fontex make OUT.tga FACE SIZE SYMBOLS
int fontex_make(const std::vector<std::string>& args) {
  if (args.size() != 4) return usage("fontex make needs OUT.tga FACE SIZE SYMBOLS");
  int size = 0;
  if (!size_argument(args[2], &size)) return usage("SIZE must be 1 to 1024 pixels");
  std::string bytes, error;
  if (!rovel::fontgen::render_symbol_strip(args[1], size, args[3], &bytes, &error)) return fail(error);
  if (!write_file_atomic(args[0], bytes, &error)) return fail(error);
  return kExitOk;
}

// fontex png OUT.tga STRIP.png: the picture's height is the cell; light,
// opaque pixels are ink.
int fontex_png(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage("fontex png needs OUT.tga STRIP.png");
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  if (!rovel::format::png_read(args[1], &pixels, &w, &h)) return fail("cannot read the PNG file '" + args[1] + "'");
  // For example, a 64x16 picture holds 4 symbols of 16x16. A 60x16 picture is rejected.
  if (h <= 0 || w < h || w % h != 0)
    return fail("the picture must be a row of square symbols: its width a multiple of its height");
  const int count = w / h;
  std::vector<std::vector<uint8_t>> symbols(static_cast<size_t>(count),
                                            std::vector<uint8_t>(static_cast<size_t>(h) * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = pixels[static_cast<size_t>(y) * w + x];
      // The pixel is read as alpha in bits 24-31 and red, green and blue below it.
      const uint32_t grey = (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
      // x / h picks the symbol and x % h the column inside it. The grey level is scaled by alpha,
      // so opaque white gives 255 and white at alpha 128 gives 128.
      symbols[static_cast<size_t>(x / h)][static_cast<size_t>(y) * h + x % h] =
          static_cast<uint8_t>(grey * (p >> 24) / 255);
    }
  std::string bytes, error;
  if (!rovel::format::symbol_strip_encode(h, symbols, &bytes, &error)) return fail(error);
  if (!write_file_atomic(args[0], bytes, &error)) return fail(error);
  return kExitOk;
}

}  // namespace

// The first argument picks the subcommand, and the rest are passed to it.
int font_command(const std::vector<std::string>& args) {
  if (args.empty()) return usage("font needs make or info");
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "make") return font_make(rest);
  if (args[0] == "info") return font_info(rest);
  return usage("unknown font command '" + args[0] + "'");
}

// Same dispatch for fontex. An empty or unknown subcommand is a usage error.
int fontex_command(const std::vector<std::string>& args) {
  if (args.empty()) return usage("fontex needs make or png");
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "make") return fontex_make(rest);
  if (args[0] == "png") return fontex_png(rest);
  return usage("unknown fontex command '" + args[0] + "'");
}

}  // namespace rvtool

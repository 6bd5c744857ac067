// rvtool img: game images from PNG files or recipes, and back to PNG through
// the runtime's own decoders.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "common.h"
#include "format/image.h"
#include "format/picture.h"
#include "format/image_codec.h"
#include "format/png_file.h"

namespace rvtool {
namespace {

namespace fs = std::filesystem;
using rovel::format::Picture;

// --name VALUE options after the positional arguments; flags have no value.
struct Options {
  // Arguments that do not start with "--" in the order given; the command functions read OUT and
  // INPUT from here by index.
  std::vector<std::string> positional;
  // Option name and value pairs in command-line order; a repeated option stays here twice, but
  // value() only ever sees the first.
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<std::string> flags;
  // Holds an error message when an option needs a value and the arguments run out; callers must
  // check it before using the other fields.
  std::string bad;

  // A word starting with "--" is a flag only if it is in flag_names; any other such word takes the
  // next argument as its value, even one that itself starts with "--". For example, {"a.ge",
  // "--bpp", "24", "--rle"} with flag "--rle" gives positional {"a.ge"}, values {("--bpp","24")}
  // and flags {"--rle"}. A lone "-" or "-x" counts as positional.
  Options(const std::vector<std::string>& args, const std::vector<std::string>& flag_names) {
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (a.rfind("--", 0) != 0) {
        positional.push_back(a);
      } else if (std::find(flag_names.begin(), flag_names.end(), a) != flag_names.end()) {
        flags.push_back(a);
      } else if (i + 1 < args.size()) {
        values.emplace_back(a, args[++i]);
      } else {
        bad = a + " needs a value";
      }
    }
  }
  bool has(const std::string& flag) const {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
  }
  // Linear search that returns the first pair with this name, or null when the option was not
  // given; the pointer stays valid while the Options lives.
  const std::string* value(const std::string& name) const {
    for (const auto& [k, v] : values)
      if (k == name) return &v;
    return nullptr;
  }
};

// Returns true and leaves *out untouched when the option is absent, so the caller's preset value
// acts as the default. Returns false with a range message when parse_integer rejects the text for
// min..max.
bool int_option(const Options& o, const std::string& name, int64_t min, int64_t max, int64_t* out,
                std::string* error) {
  const std::string* v = o.value(name);
  if (!v) return true;
  if (!parse_integer(*v, min, max, out)) {
    *error = name + " takes a number from " + std::to_string(min) + " to " + std::to_string(max);
    return false;
  }
  return true;
}

// "A,B" or "A,B,C,D" of integers.
bool list_option(const Options& o, const std::string& name, size_t count, std::vector<int64_t>* out,
                 std::string* error) {
  const std::string* v = o.value(name);
  if (!v) return true;
  out->clear();
  size_t start = 0;
  // Using <= rather than < means a trailing comma still yields one more part (an empty string),
  // which goes to parse_integer like any other part.
  while (start <= v->size()) {
    const size_t comma = v->find(',', start);
    const std::string part = v->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    int64_t n = 0;
    if (!parse_integer(part, INT32_MIN, INT32_MAX, &n)) break;
    out->push_back(n);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (count && out->size() != count) {
    *error = name + " takes " + std::to_string(count) + " numbers separated by commas";
    return false;
  }
  return true;
}

// A PNG file, or else a recipe.
bool load_picture(const std::string& path, Picture* out, std::string* error) {
  std::string bytes;
  if (!read_file(path, &bytes, error)) return false;
  // Only files that start with the 8-byte PNG signature are decoded as PNG; anything else is
  // handed to the recipe painter as text.
  if (bytes.size() >= 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1A\n", 8) == 0) {
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    if (!rovel::format::png_read_memory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &pixels, &w,
                              &h)) {
      *error = "cannot read the PNG file '" + path + "'";
      return false;
    }
    *out = Picture(w, h);
    out->pixels = std::move(pixels);
    return true;
  }
  if (!rovel::format::paint_recipe(bytes, out, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

// Returns the extension with its dot, lower-cased, so "OUT.TGA" gives ".tga" and a name with no
// extension gives "". Each char is cast to unsigned char before tolower because a negative char
// value is undefined there.
std::string lower_extension(const std::string& path) {
  std::string e = fs::path(path).extension().string();
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

// When --lz is absent the mode is greedy and *ok is true. An unknown value also returns greedy but
// sets *ok to false, so callers must check *ok.
rovel::format::LzMode lz_mode(const Options& o, bool* ok) {
  const std::string* v = o.value("--lz");
  *ok = !v || *v == "greedy" || *v == "literal";
  return v && *v == "literal" ? rovel::format::LzMode::kLiteral : rovel::format::LzMode::kGreedy;
}

int encode(const std::vector<std::string>& args) {
  const Options o(args, {"--top-down", "--rle", "--top-left", "--mapped", "--pgd2"});
  if (!o.bad.empty()) return usage(o.bad);
  if (o.positional.size() != 2) return usage("img encode takes OUT and INPUT");
  const std::string& out_path = o.positional[0];
  // The format is chosen in this order: an explicit --format, then a ".bmp" or ".tga" ending on
  // OUT, then pgd when --base is given, and otherwise ge. For example, "bg.png.ge" with no options
  // gives ge, and "x.dat --base b.ge" gives pgd.
  std::string format = o.value("--format") ? *o.value("--format") : "";
  if (format.empty()) {
    const std::string e = lower_extension(out_path);
    format = e == ".bmp" ? "bmp" : e == ".tga" ? "tga" : o.value("--base") ? "pgd" : "ge";
  }
  std::string error;
  Picture picture;
  // The input picture is loaded before any number option is checked, so an unreadable input is
  // reported first.
  if (!load_picture(o.positional[1], &picture, &error)) return fail(error);
  // These are the defaults when --bpp or --method is absent; int_option only overwrites them when
  // the option is given.
  int64_t bpp = 32, method = 3;
  if (!int_option(o, "--bpp", 8, 32, &bpp, &error) || !int_option(o, "--method", 0, 65535, &method, &error))
    return usage(error);
  bool lz_ok = true;
  const rovel::format::LzMode lz = lz_mode(o, &lz_ok);
  if (!lz_ok) return usage("--lz takes literal or greedy");
  std::string file;
  if (format == "ge") {
    rovel::format::GeOptions g;
    g.method = static_cast<int>(method);
    g.bpp = static_cast<int>(bpp);
    g.lz = lz;
    std::vector<int64_t> pos, cell, rows;
    if (!list_option(o, "--pos", 2, &pos, &error) || !list_option(o, "--cell", 2, &cell, &error) ||
        !list_option(o, "--rows", 0, &rows, &error))
      return usage(error);
    if (!pos.empty()) g.x = static_cast<int32_t>(pos[0]), g.y = static_cast<int32_t>(pos[1]);
    if (!cell.empty()) {
      // Negative sizes are rejected here because the cast to uint32_t below would otherwise turn
      // them into huge cell sizes.
      if (cell[0] < 0 || cell[1] < 0) return usage("--cell takes sizes of 0 or more");
      g.cell_width = static_cast<uint32_t>(cell[0]);
      g.cell_height = static_cast<uint32_t>(cell[1]);
    }
    // Each --rows value is narrowed to one byte per row filter entry, in the order given.
    for (int64_t r : rows) g.row_flags.push_back(static_cast<uint8_t>(r));
    if (!rovel::format::ge_encode(picture, g, &file, &error)) return fail(error);
  } else if (format == "pgd") {
    const std::string* base_input = o.value("--base");
    const std::string* base_name = o.value("--base-name");
    // A difference image needs both the picture it is taken against and the name stored in the
    // file; --format pgd without --base also ends up here.
    if (!base_input || !base_name) return usage("a difference image needs --base INPUT and --base-name NAME");
    Picture base;
    if (!load_picture(*base_input, &base, &error)) return fail(error);
    rovel::format::PgdOptions p;
    p.pgd2 = o.has("--pgd2");
    p.bpp = static_cast<int>(bpp);
    p.lz = lz;
    // The base name is stored in Shift-JIS, so a name with no CP932 form cannot be written at all.
    if (!utf8_to_cp932(*base_name, &p.base_name)) return fail("the base name has no Shift-JIS form");
    std::vector<int64_t> area;
    if (!list_option(o, "--area", 4, &area, &error)) return usage(error);
    // Without --area, the PgdOptions defaults for the area are passed on to pgd_encode.
    if (!area.empty()) {
      p.x = static_cast<int>(area[0]), p.y = static_cast<int>(area[1]);
      p.width = static_cast<int>(area[2]), p.height = static_cast<int>(area[3]);
    }
    if (!rovel::format::pgd_encode(base, picture, p, &file, &error)) return fail(error);
  } else if (format == "bmp") {
    if (!rovel::format::bmp_encode(picture, static_cast<int>(bpp), o.has("--top-down"), &file, &error))
      return fail(error);
  } else if (format == "tga") {
    rovel::format::TgaOptions t;
    t.bpp = static_cast<int>(bpp);
    t.rle = o.has("--rle");
    t.top_left = o.has("--top-left");
    t.colour_mapped = o.has("--mapped");
    if (!rovel::format::tga_encode(picture, t, &file, &error)) return fail(error);
  } else {
    return usage("--format takes ge, pgd, bmp or tga");
  }
  // The output is written only after encoding has succeeded, so any earlier error writes nothing
  // to OUT.
  if (!write_file_atomic(out_path, file, &error)) return fail(error);
  return kExitOk;
}

// Decodes a whole image file (GE, BMP or TGA) the way the runtime does.
bool decode_file(const std::string& bytes, rovel::format::DibReader reader, Picture* out, std::string* info,
                 std::string* error) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  if (rovel::format::is_ge(data, bytes.size())) {
    rovel::format::GeHeader h;
    if (!rovel::format::ge_header(data, bytes.size(), &h)) return *error = "not a usable GE header", false;
    *out = Picture(static_cast<int>(h.width), static_cast<int>(h.height));
    std::vector<uint8_t> scratch;
    if (!rovel::format::ge_decode(data, bytes.size(), h, out->pixels.data(), out->width, &scratch))
      return *error = "the GE image is damaged", false;
    *info = "GE method " + std::to_string(h.method) + ", " + std::to_string(h.width) + "x" +
            std::to_string(h.height) + ", position " + std::to_string(h.x) + "," + std::to_string(h.y) +
            ", cell " + std::to_string(h.cell_width) + "x" + std::to_string(h.cell_height);
    return true;
  }
  rovel::format::DibInfo d;
  const char* message = nullptr;
  // The comma expression sizes the picture only after dib_info has succeeded. It then decodes into
  // it, so both failures share one error path.
  if (!rovel::format::dib_info(data, bytes.size(), reader, &d, &message) ||
      (*out = Picture(d.width, d.height),
       !rovel::format::dib_decode(data, bytes.size(), reader, out->pixels.data(), d.width, &message))) {
    *error = message ? message : "not a usable BMP or TGA file";
    return false;
  }
  *info = std::string(bytes.compare(0, 2, "BM") == 0 ? "BMP " : "TGA ") + std::to_string(d.width) + "x" +
          std::to_string(d.height);
  return true;
}

// A difference image (PGD) is not a whole picture. Its changed area is unpacked, its base image is
// decoded with decode_file, and the area is applied over the base. Any other input is decoded
// directly. Either way, the result is written as a PNG and a description is printed.
int decode(const std::vector<std::string>& args) {
  const Options o(args, {});
  if (!o.bad.empty()) return usage(o.bad);
  if (o.positional.size() != 2) return usage("img decode takes INPUT and OUT.png");
  const std::string* reader_name = o.value("--reader");
  if (reader_name && *reader_name != "software" && *reader_name != "extended")
    return usage("--reader takes software or extended");
  // With no --reader option, the extended reader is used.
  const rovel::format::DibReader reader =
      reader_name && *reader_name == "software" ? rovel::format::DibReader::kSoftware : rovel::format::DibReader::kExtended;
  std::string bytes, error, info;
  if (!read_file(o.positional[0], &bytes, &error)) return fail(error);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  Picture picture;
  if (rovel::format::is_pgd(data, bytes.size())) {
    rovel::format::PgdHeader h;
    std::vector<uint32_t> diff;
    if (!rovel::format::pgd_header(data, bytes.size(), &h) || !rovel::format::pgd_unpack(data, bytes.size(), h, &diff))
      return fail("the difference image is damaged");
    std::string base_path;
    // An explicit --base wins. Otherwise the base name stored in the file is converted from CP932
    // to UTF-8, or kept as raw bytes if that fails, and looked up in INPUT's own folder. For
    // example, input "cg/ev01a.pgd" storing "EV01.GE" gives "cg/EV01.GE".
    if (const std::string* b = o.value("--base")) {
      base_path = *b;
    } else {
      std::string name;
      if (!cp932_to_utf8(h.base, &name)) name = h.base;
      base_path = (fs::path(o.positional[0]).parent_path() / name).string();
    }
    std::string base_bytes, base_info;
    if (!read_file(base_path, &base_bytes, &error))
      return fail(error + " (the base image; give it with --base)");
    // The base goes through decode_file, so it must itself be a GE, BMP or TGA image and not
    // another difference image.
    if (!decode_file(base_bytes, reader, &picture, &base_info, &error)) return fail(base_path + ": " + error);
    // The base width is passed both as the row stride and as the width, with the height, so
    // pgd_apply can reject an area that falls outside the base.
    if (!rovel::format::pgd_apply(h, diff, picture.pixels.data(), picture.width, picture.width, picture.height))
      return fail("the changed area does not fit the base image");
    info = std::string(h.pgd3 ? "PGD3 " : "PGD2 ") + std::to_string(h.bpp) + " bits, area " +
           std::to_string(h.x) + "," + std::to_string(h.y) + " " + std::to_string(h.width) + "x" +
           std::to_string(h.height) + " over " + base_info;
  } else if (!decode_file(bytes, reader, &picture, &info, &error)) {
    return fail(o.positional[0] + ": " + error);
  }
  // The PNG goes to OUT.tmp first and is renamed over OUT only once it is complete, so a failed
  // write leaves any existing OUT in place.
  const std::string tmp = o.positional[1] + ".tmp";
  if (!rovel::format::png_write(tmp, picture.pixels.data(), picture.width, picture.height, picture.width, false))
    return fail("cannot write '" + o.positional[1] + "'");
  std::error_code ec;
  fs::rename(tmp, o.positional[1], ec);
  if (ec) return fail("cannot write '" + o.positional[1] + "': " + ec.message());
  // The description is printed only after the PNG is in place, so a printed line means the file
  // was written.
  std::printf("%s\n", info.c_str());
  return kExitOk;
}

}  // namespace

// The first argument picks the subcommand and is dropped; the remaining arguments go to encode or
// decode unchanged.
int img_command(const std::vector<std::string>& args) {
  if (args.empty()) return usage("img takes encode or decode");
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "encode") return encode(rest);
  if (args[0] == "decode") return decode(rest);
  return usage("unknown img command '" + args[0] + "'");
}

}  // namespace rvtool

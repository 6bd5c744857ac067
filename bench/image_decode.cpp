// Decoding speed of the game's image formats against libpng, on one
// 1280x720 photo-like picture (gradients, shapes, noise, text) decoded to
// BGRA on one thread. Median of the runs in processor time of that thread;
// MB/s counts decoded pixel bytes.
//
//   image_decode [RUNS]
#include <png.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "format/image.h"
#include "format/picture.h"
#include "format/image_codec.h"

namespace {

using rovel::format::Picture;

// The decoding thread's processor time: what a decode costs, even on a
// machine busy with other work.
double thread_ms() {
  // Reads the processor time used so far by the calling thread and turns seconds plus nanoseconds
  // into milliseconds, so 2 s and 500000 ns give 2000.5 ms.
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1.0e6;
}

// Times `runs` calls of `decode` in thread processor time and returns the middle one after
// sorting; with 50 runs that is index 25, the upper of the two middle values. One failed decode
// ends the program with status 1, so a broken codec never prints a time. Callers pass at least 1
// run, so `times` is never empty.
double median_ms(int runs, const std::function<bool()>& decode) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double start = thread_ms();
    if (!decode()) {
      std::fprintf(stderr, "image_decode: a decode failed\n");
      std::exit(1);
    }
    times.push_back(thread_ms() - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Encodes the picture as a BGRA PNG in two passes. The first pass, with no buffer, only fills in
// the needed size; the second writes into a string of that size and then trims it to the written
// length. A row stride of 0 lets libpng work it out from the width and the format. Returns an
// empty string when writing fails.
std::string png_bytes(const Picture& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(p.width);
  image.height = static_cast<png_uint_32>(p.height);
  image.format = PNG_FORMAT_BGRA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, p.pixels.data(), 0, nullptr);
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, p.pixels.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

// MB/s divides the decoded pixel bytes by seconds: 3686400 bytes in 5 ms print 737.3 MB/s. The
// last column is this time over libpng's, and 1.0 is printed when libpng's time is 0 so that
// nothing divides by zero.
void report(const char* what, double ms, size_t file_bytes, size_t pixel_bytes, double png_ms) {
  std::printf("%-34s %7.2f ms %8.1f MB/s  file %5.1f%% of raw  %5.2fx libpng's time\n", what, ms,
              pixel_bytes / (ms / 1000.0) / 1e6, 100.0 * file_bytes / pixel_bytes,
              png_ms > 0 ? ms / png_ms : 1.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const Picture photo = rovel::format::sample_photo(1280, 720);
  // Four bytes a pixel: 1280 x 720 x 4 = 3686400 bytes.
  const size_t raw = photo.pixels.size() * 4;
  // One output buffer and one scratch vector are shared by every run of every case.
  std::vector<uint32_t> out(photo.pixels.size());
  std::vector<uint8_t> scratch;

  const std::string png = png_bytes(photo);
  const double png_ms = median_ms(runs, [&] {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
    // The format is set after the header is read, so libpng converts to the same BGRA layout that
    // the GE decoder writes.
    image.format = PNG_FORMAT_BGRA;
    return png_image_finish_read(&image, nullptr, out.data(), 0, nullptr) != 0;
  });
  std::printf("image_decode: 1280x720 photo-like picture, median of %d runs, processor time of one thread\n",
              runs);
  report("PNG (libpng, default settings)", png_ms, png.size(), raw, png_ms);

  struct Case {
    const char* what;
    int method;
    int bpp;
    rovel::format::LzMode lz;
  };
  const Case cases[] = {
      {"GE method 1 (planes, greedy LZ)", 1, 32, rovel::format::LzMode::kGreedy},
      {"GE method 2 (luma/chroma, greedy LZ)", 2, 32, rovel::format::LzMode::kGreedy},
      {"GE method 3 (row filter 24, greedy)", 3, 24, rovel::format::LzMode::kGreedy},
      {"GE method 3 (row filter 32, greedy)", 3, 32, rovel::format::LzMode::kGreedy},
      {"GE method 3 (row filter 24, literal)", 3, 24, rovel::format::LzMode::kLiteral},
      {"GE raw rows", 0, 32, rovel::format::LzMode::kGreedy},
  };
  // Each case encodes the photo once, outside the timing, so only decoding is measured.
  for (const Case& c : cases) {
    rovel::format::GeOptions o;
    o.method = c.method;
    o.bpp = c.bpp;
    o.lz = c.lz;
    std::string file, error;
    if (!rovel::format::ge_encode(photo, o, &file, &error)) {
      std::fprintf(stderr, "image_decode: %s\n", error.c_str());
      return 1;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(file.data());
    rovel::format::GeHeader h;
    // The header is parsed once, outside the timed lambda.
    rovel::format::ge_header(data, file.size(), &h);
    const double ms =
        median_ms(runs, [&] { return rovel::format::ge_decode(data, file.size(), h, out.data(), 1280, &scratch); });
    report(c.what, ms, file.size(), raw, png_ms);
  }

  // A difference image of a 400x300 area over the method-3 base.
  Picture changed = photo;
  // Covers x 400 to 799 and y 200 to 499. Each pixel's colour bits are flipped by XOR and alpha is
  // forced opaque, so the two pictures differ only inside this 400 x 300 area.
  for (int y = 200; y < 500; ++y)
    for (int x = 400; x < 800; ++x) changed.at(x, y) = (changed.at(x, y) ^ 0x00304050u) | 0xFF000000u;
  rovel::format::GeOptions base_options;
  base_options.bpp = 24;
  std::string base, diff, error;
  rovel::format::PgdOptions pgd;
  pgd.bpp = 24;
  pgd.base_name = "BASE.PGD";
  if (!rovel::format::ge_encode(photo, base_options, &base, &error) ||
      !rovel::format::pgd_encode(photo, changed, pgd, &diff, &error)) {
    std::fprintf(stderr, "image_decode: %s\n", error.c_str());
    return 1;
  }
  const auto* bd = reinterpret_cast<const uint8_t*>(base.data());
  const auto* dd = reinterpret_cast<const uint8_t*>(diff.data());
  rovel::format::GeHeader bh;
  rovel::format::ge_header(bd, base.size(), &bh);
  const double base_ms =
      median_ms(runs, [&] { return rovel::format::ge_decode(bd, base.size(), bh, out.data(), 1280, &scratch); });
  // Each timed run parses and unpacks the difference, decodes the base into `out` and then applies
  // the difference, so `pgd_ms` includes the base decode and a fresh vector for the unpacked data.
  const double pgd_ms = median_ms(runs, [&] {
    rovel::format::PgdHeader h;
    std::vector<uint32_t> d;
    return rovel::format::pgd_header(dd, diff.size(), &h) && rovel::format::pgd_unpack(dd, diff.size(), h, &d) &&
           rovel::format::ge_decode(bd, base.size(), bh, out.data(), 1280, &scratch) &&
           rovel::format::pgd_apply(h, d, out.data(), 1280, 1280, 720);
  });
  report("PGD3 400x300 area over its base", pgd_ms, diff.size(), raw, png_ms);
  // For example, 6 ms against a 5 ms base alone prints 1.20x.
  std::printf("PGD3 with its base takes %.2fx the base alone\n", pgd_ms / base_ms);
  return 0;
}

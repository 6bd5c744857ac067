#include "format/png_file.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace rovel::format {
namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at;
};

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (length > r->size - r->at) png_error(png, "truncated");
  std::memcpy(out, r->data + r->at, length);
  r->at += length;
}

}  // namespace

bool png_write(const std::string& path, const uint32_t* pixels, int width, int height, int pitch,
               bool opaque) {
  if (!pixels || width <= 0 || height <= 0 || pitch < width) return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
  if (png && info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int channels = opaque ? 3 : 4;
    for (int y = 0; y < height; ++y) {
      const uint32_t* src = pixels + static_cast<size_t>(y) * pitch;
      for (int x = 0; x < width; ++x) {
        uint8_t* p = row.data() + static_cast<size_t>(x) * channels;
        p[0] = static_cast<uint8_t>(src[x] >> 16);
        p[1] = static_cast<uint8_t>(src[x] >> 8);
        p[2] = static_cast<uint8_t>(src[x]);
        if (!opaque) p[3] = static_cast<uint8_t>(src[x] >> 24);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  if (std::fclose(file) != 0) ok = false;
  if (!ok) std::remove(path.c_str());
  return ok;
}

bool png_read_memory(const uint8_t* data, size_t size, std::vector<uint32_t>* pixels, int* width,
                     int* height) {
  if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  Reader reader{data, size, 0};
  bool ok = false;
  std::vector<png_bytep> rows;
  if (png && info && !setjmp(png_jmpbuf(png))) {
    png_set_read_fn(png, &reader, read_bytes);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (w == 0 || h == 0 || w > 16384 || h > 16384) png_error(png, "size");
    // Everything becomes 8-bit blue, green, red, alpha.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    pixels->assign(static_cast<size_t>(w) * h, 0);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y)
      rows[y] = reinterpret_cast<png_bytep>(pixels->data() + static_cast<size_t>(y) * w);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    ok = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

bool png_read(const std::string& path, std::vector<uint32_t>* pixels, int* width, int* height) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return png_read_memory(bytes.data(), bytes.size(), pixels, width, height);
}

}  // namespace rovel::format

/*
 * Reads JPEG, PNG and BMP pictures from memory into packed 32-bit pixels, and writes pixels out as
 * PNG or JPEG bytes. picture_kind sniffs the leading bytes, and picture_decode sends the data to
 * the decoder for that kind. Each decoder checks the picture's declared size against the caller's
 * limits before it allocates. It decodes into a local vector and swaps that into the output only
 * on success. The JPEG paths share JpegError, which turns library errors into a longjmp back to a
 * setjmp point and records warnings.
 */
#include "render/picture_file.h"

#include <png.h>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format/image_codec.h"

namespace kiv {
namespace {

using rovel::format::DibInfo;
using rovel::format::DibReader;

// 256L << 20 is 268435456 bytes of libjpeg working memory.
constexpr long kJpegMemoryLimit = 256L << 20;

// Zero or negative sides fail, as do sides over either limit.
bool within(int w, int h, int max_w, int max_h) { return w > 0 && h > 0 && w <= max_w && h <= max_h; }

// libjpeg reports errors through a callback that must not return.
struct JpegError {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  bool warned;
};

// The cast holds because base is JpegError's first member, so info->err points at the whole
// JpegError.
void jpeg_fail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
// Level -1 is a warning about corrupt or missing data, which the library
// would fill in: such a picture is refused.
void jpeg_note(j_common_ptr info, int level) {
  if (level < 0) reinterpret_cast<JpegError*>(info->err)->warned = true;
}

bool jpeg_decode(const uint8_t* data, size_t size, int max_w, int max_h, std::vector<uint32_t>* out, int* w,
                 int* h) {
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.base);
  error.base.error_exit = jpeg_fail;
  error.base.emit_message = jpeg_note;
  error.warned = false;
  // pixels is declared before setjmp, so the jump lands in its scope and the failure return
  // destroys it normally.
  std::vector<uint32_t> pixels;
  // setjmp returns 0 on the first pass. A library error comes back here with 1.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  // Progressive files keep every coefficient until the end: bounded too.
  info.mem->max_memory_to_use = kJpegMemoryLimit;
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  const int width = static_cast<int>(info.image_width), height = static_cast<int>(info.image_height);
  // The unsigned comparison runs first, so a width too large for int is refused before it is cast.
  if (info.image_width > static_cast<unsigned>(max_w) || info.image_height > static_cast<unsigned>(max_h) ||
      !within(width, height, max_w, max_h)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // This byte order (blue, green, red, alpha) matches the header's memory order.
  info.out_color_space = JCS_EXT_BGRA;  // alpha filled with 255
  jpeg_start_decompress(&info);
  // pixels is sized from the header, so any change in output size or component count is refused.
  if (static_cast<int>(info.output_width) != width || static_cast<int>(info.output_height) != height ||
      info.output_components != 4) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  pixels.resize(static_cast<size_t>(width) * height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row =
        reinterpret_cast<JSAMPROW>(pixels.data() + static_cast<size_t>(info.output_scanline) * width);
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  // Filled-in corrupt data still fails after a full decode, and out stays untouched.
  if (error.warned) return false;
  out->swap(pixels);
  *w = width;
  *h = height;
  return true;
}

uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

bool png_decode(const uint8_t* data, size_t size, int max_w, int max_h, std::vector<uint32_t>* out, int* w,
                int* h) {
  // Signature, chunk length, "IHDR", width, height.
  if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
  const uint32_t head_w = be32(data + 16), head_h = be32(data + 20);
  // With max_w 4096, a header width of 5000 is refused before libpng allocates anything.
  if (head_w == 0 || head_h == 0 || head_w > static_cast<uint32_t>(max_w) ||
      head_h > static_cast<uint32_t>(max_h))
    return false;
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return false;
  // The size libpng parsed must agree with the raw header bytes checked above.
  if (!within(static_cast<int>(image.width), static_cast<int>(image.height), max_w, max_h) ||
      image.width != head_w || image.height != head_h) {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint32_t> pixels(static_cast<size_t>(image.width) * image.height);
  // Rows are tightly packed at width × 4 bytes.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), static_cast<png_int_32>(image.width * 4),
                             nullptr)) {
    png_image_free(&image);
    return false;
  }
  out->swap(pixels);
  *w = static_cast<int>(image.width);
  *h = static_cast<int>(image.height);
  return true;
}

bool bmp_decode(const uint8_t* data, size_t size, int max_w, int max_h, std::vector<uint32_t>* out, int* w,
                int* h) {
  DibInfo info;
  const char* message = nullptr;
  // dib_info reads only the dimensions, so within() can refuse the picture before width × height
  // pixels are allocated.
  if (!rovel::format::dib_info(data, size, DibReader::kExtended, &info, &message)) return false;
  if (!within(info.width, info.height, max_w, max_h)) return false;
  std::vector<uint32_t> pixels(static_cast<size_t>(info.width) * info.height);
  if (!rovel::format::dib_decode(data, size, DibReader::kExtended, pixels.data(), info.width, &message))
    return false;
  out->swap(pixels);
  *w = info.width;
  *h = info.height;
  return true;
}

}  // namespace

PictureKind picture_kind(const uint8_t* data, size_t size) {
  if (!data) return PictureKind::kUnknown;
  // Each test checks size before it reads bytes. JPEG starts with FF D8 followed by a marker's FF,
  // PNG with its eight-byte signature, and BMP with "BM".
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return PictureKind::kJpeg;
  if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1A\n", 8) == 0) return PictureKind::kPng;
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return PictureKind::kBmp;
  return PictureKind::kUnknown;
}

bool picture_decode(const uint8_t* data, size_t size, int max_width, int max_height,
                    std::vector<uint32_t>* pixels, int* width, int* height) {
  // Null outputs and non-positive limits fail before any sniffing.
  if (!data || !pixels || !width || !height || max_width <= 0 || max_height <= 0) return false;
  switch (picture_kind(data, size)) {
    case PictureKind::kJpeg:
      return jpeg_decode(data, size, max_width, max_height, pixels, width, height);
    case PictureKind::kPng:
      return png_decode(data, size, max_width, max_height, pixels, width, height);
    case PictureKind::kBmp:
      return bmp_decode(data, size, max_width, max_height, pixels, width, height);
    case PictureKind::kUnknown:
      break;
  }
  return false;
}

bool png_encode(const uint32_t* pixels, int width, int height, int pitch, std::vector<uint8_t>* out) {
  if (!pixels || !out || width <= 0 || height <= 0 || pitch < width) return false;
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_BGRA;  // our memory order, alpha kept
  png_alloc_size_t bytes = 0;
  // The stride is pitch × 4 bytes, so source rows may be padded beyond width.
  const png_int_32 stride = static_cast<png_int_32>(pitch) * 4;
  // A first call with a null buffer only measures the encoded size into bytes.
  if (!png_image_write_to_memory(&image, nullptr, &bytes, 0, pixels, stride, nullptr) || bytes == 0)
    return false;
  std::vector<uint8_t> data(bytes);
  if (!png_image_write_to_memory(&image, data.data(), &bytes, 0, pixels, stride, nullptr)) return false;
  // The second call updates bytes to the length actually written.
  data.resize(bytes);
  out->swap(data);
  return true;
}

bool jpeg_encode(const uint32_t* pixels, int width, int height, int pitch, std::vector<uint8_t>* out) {
  if (!pixels || !out || width <= 0 || height <= 0 || pitch < width || width > JPEG_MAX_DIMENSION ||
      height > JPEG_MAX_DIMENSION)
    return false;
  jpeg_compress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.base);
  error.base.error_exit = jpeg_fail;
  error.base.emit_message = jpeg_note;
  error.warned = false;
  // A null buffer makes jpeg_mem_dest allocate one. Both the success path and the error path free
  // it.
  unsigned char* buffer = nullptr;
  unsigned long bytes = 0;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &bytes);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 4;
  // BGRX reads four bytes per pixel and ignores the fourth, so alpha is dropped.
  info.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&info);  // quality 75, 4:2:0
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(
        const_cast<uint32_t*>(pixels + static_cast<size_t>(info.next_scanline) * pitch));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The library's buffer is copied into out and then freed.
  out->assign(buffer, buffer + bytes);
  std::free(buffer);
  return true;
}

}  // namespace kiv

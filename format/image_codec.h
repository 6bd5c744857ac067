// The game's image files: "GE" (methods 1-3 and raw rows), the "PGD2"/"PGD3"
// difference image over a base, BMP and TGA; the LZ stream and row filter
// they share; and the header-only geometry reads.
//
// Decoded pixels are 32-bit ARGB words (memory order blue, green, red,
// alpha), written row by row from the top into rows of `pitch` pixels.
// Every size, distance and length is checked against the data: a corrupt or
// truncated image is refused, never read or written beyond its buffers.
// Nothing here touches the library's state, so the fuzz targets compile it
// on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rovel::format {

constexpr size_t kImageFileLimit = 16u << 20;  // whole files, read into the work buffer
constexpr size_t kUnpackedLimit = 16u << 20;   // LZ output
constexpr int kImageSideLimit = 16384;

// LZ: unpacks exactly `out_size` bytes. False when the stream ends early, a
// distance is 0 or reaches before the start, or a run or copy would pass the
// end. A long copy from less than 4 bytes back reads the bytes it has not
// produced yet as zero.
bool lz_unpack(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size);

// Row-filter data (height flag bytes, then 3 or 4 delta bytes a pixel) into
// rows of pixels. At 24 bits each pixel's top byte becomes `alpha_24`.
bool row_unfilter(const uint8_t* data, size_t size, int width, int height, int bpp, uint32_t alpha_24,
                  uint32_t* pixels, int pitch);

struct GeHeader {
  uint16_t data_offset = 0;
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t cell_width = 0;
  uint32_t cell_height = 0;
  uint16_t method = 0;
};
constexpr size_t kGeGeometrySize = 28;  // what a header-only read needs
constexpr size_t kGeHeaderWithMethod = 30;

bool is_ge(const uint8_t* data, size_t size);
// The fields of a "GE" header; false unless the size is 1..kImageSideLimit
// a side. `size` may be kGeGeometrySize for a header-only read (method 0).
bool ge_header(const uint8_t* data, size_t size, GeHeader* out);
// Decodes width x height pixels. `scratch` holds the LZ output of methods 1
// and 2 whole; method 3's goes straight into the rows, through a window of
// tens of KiB in `scratch`.
bool ge_decode(const uint8_t* data, size_t size, const GeHeader& header, uint32_t* pixels, int pitch,
               std::vector<uint8_t>* scratch);

struct PgdHeader {
  bool pgd3 = true;
  uint16_t x = 0, y = 0, width = 0, height = 0;
  uint16_t bpp = 0;
  char base[35] = {};  // NUL-terminated
  uint32_t unpacked = 0;
};
constexpr size_t kPgdNameOffset = 14;
constexpr size_t kPgdNameSize = 34;
constexpr size_t kPgdGeometrySize = 48;  // what a header-only read needs
constexpr size_t kPgdHeaderSize = 56;

bool is_pgd(const uint8_t* data, size_t size);
// False when the name has no terminator within its 34 bytes, or the depth is
// not 24 or 32. `size` may be kPgdGeometrySize (unpacked size then 0).
bool pgd_header(const uint8_t* data, size_t size, PgdHeader* out);
// Unpacks the difference of a whole file into `diff` (row-filter data
// decoded to pixels, width x height).
bool pgd_unpack(const uint8_t* data, size_t size, const PgdHeader& header, std::vector<uint32_t>* diff);
// XORs an unpacked difference onto the base pixels: colour only at 24 bits,
// every channel at 32. False when the area does not lie inside the base.
bool pgd_apply(const PgdHeader& header, const std::vector<uint32_t>& diff, uint32_t* base, int pitch,
               int base_width, int base_height);

// BMP and TGA. The software reader is the strict one (uncompressed, 8/24/32
// bits, TGA rows bottom-up); the extended reader also takes colour-mapped,
// run-length and 16-bit files and the TGA origin bit.
enum class DibReader { kSoftware, kExtended };
struct DibInfo {
  int width = 0;
  int height = 0;
};
// The size of a BMP ("BM") or, for anything else, TGA file; `message` gets
// the reader's diagnostic on failure (or null).
bool dib_info(const uint8_t* data, size_t size, DibReader reader, DibInfo* out, const char** message);
bool dib_decode(const uint8_t* data, size_t size, DibReader reader, uint32_t* pixels, int pitch,
                const char** message);

// Geometry from the first bytes of a GE, BMP or TGA file (a PGD's geometry
// is its base's). False when the bytes are too few.
struct ImageGeometry {
  float x = 0, y = 0;
  int width = 0, height = 0;
  int cell_width = 0, cell_height = 0;
};
constexpr size_t kGeometryReadSize = 54;  // enough for every kind
bool image_geometry(const uint8_t* data, size_t size, ImageGeometry* out);

}  // namespace rovel::format

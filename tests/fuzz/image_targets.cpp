/*
 * The GE, DIB and LZ targets decode each input twice, into buffers pre-filled with different
 * patterns. They trap unless both runs agree on success and, when they succeed, on every pixel, so
 * a pixel left unwritten shows up as a mismatch. For GE method 3 and for PGD, rows_whole gives a
 * second result by unpacking the whole stream and undoing the row filters in one pass, and the
 * decoder must match it. PGD diffs are also applied over bases of two sizes to check the fit rule.
 * They also check that a refused apply leaves the base as it was.
 */
#include "image_targets.h"

#include <cstring>
#include <vector>

#include "format/image_codec.h"

namespace image_fuzz {
namespace {

// Images larger than this are skipped: they are valid, just slow to fuzz.
constexpr uint64_t kMaxPixels = 1u << 20;

// Traps at once, so the fuzzer records the input as a crash.
void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Little-endian: bytes 01 02 03 04 read as 0x04030201.
uint32_t u32_at(const uint8_t* p) { return u16_at(p) | uint32_t{u16_at(p + 2)} << 16; }

// Row-filter data unpacked whole, then undone: what the decoders, which read
// the stream a row at a time, must agree with. `inner` bytes of a header
// come before the rows (GE: depth at 2, width at 4, height at 6).
bool rows_whole(const uint8_t* in, size_t in_size, size_t unpacked, int width, int height, int bpp, bool inner,
                uint32_t alpha_24, uint32_t* pixels) {
  // The GE inner header holds 8 bytes ahead of the rows.
  const size_t skip = inner ? 8 : 0;
  // Both limits are checked before allocating. A size below `skip` is refused so that the header
  // reads and raw.data()+skip stay inside the buffer.
  if (unpacked > rovel::format::kUnpackedLimit || unpacked < skip) return false;
  std::vector<uint8_t> raw(unpacked);
  if (!rovel::format::lz_unpack(in, in_size, raw.data(), raw.size())) return false;
  if (inner) {
    // Takes the depth from the unpacked header, replacing the 0 the GE caller passes.
    bpp = u16_at(raw.data() + 2);
    if (u16_at(raw.data() + 4) != width || u16_at(raw.data() + 6) != height) return false;
  }
  return rovel::format::row_unfilter(raw.data() + skip, unpacked - skip, width, height, bpp, alpha_24, pixels,
                                     width);
}

int ge(const uint8_t* data, size_t size) {
  rovel::format::GeHeader h;
  if (!rovel::format::ge_header(data, size, &h)) return 0;
  // Multiplied in 64 bits so that large header fields cannot wrap. For example, 1024x1024 = 1<<20
  // is decoded, while 1025x1024 is skipped.
  if (uint64_t{h.width} * h.height > kMaxPixels) return 0;
  const size_t n = size_t{h.width} * h.height;
  std::vector<uint32_t> first(n, 0x11111111u), second(n, 0xEEEEEEEEu);
  std::vector<uint8_t> scratch;
  const bool a = rovel::format::ge_decode(data, size, h, first.data(), static_cast<int>(h.width), &scratch);
  // Reuses the scratch buffer dirty between the two decodes.
  scratch.assign(scratch.size(), 0xA5);  // stale bytes from an earlier image must not matter
  const bool b = rovel::format::ge_decode(data, size, h, second.data(), static_cast<int>(h.width), &scratch);
  check(a == b);
  if (a) check(first == second);
  // The first check keeps the subtraction from wrapping. The 8 spare bytes cover the four-byte
  // unpacked size read by u32_at and the start of the stream at block+8.
  if (h.method == 3 && h.data_offset <= size && size - h.data_offset >= 8) {
    const uint8_t* block = data + h.data_offset;
    std::vector<uint32_t> whole(n, 0x33333333u);
    const bool c = rows_whole(block + 8, size - h.data_offset - 8, u32_at(block), static_cast<int>(h.width),
                              static_cast<int>(h.height), 0, true, 0xFF000000u, whole.data());
    check(a == c);
    if (a) check(first == whole);
  }
  return 0;
}

int pgd(const uint8_t* data, size_t size) {
  rovel::format::PgdHeader h;
  if (!rovel::format::pgd_header(data, size, &h)) return 0;
  // The base name must end with a terminator inside its field.
  check(std::strlen(h.base) < rovel::format::kPgdNameSize);
  if (uint64_t{h.width} * h.height > kMaxPixels) return 0;
  std::vector<uint32_t> diff;
  const bool unpacked = rovel::format::pgd_unpack(data, size, h, &diff);
  std::vector<uint32_t> whole(size_t{h.width} * h.height);
  // The unpacked size must cover the height plus a full image. At 40x30 and 32 bits that is 30 +
  // 4800 = 4830.
  const bool c = size >= rovel::format::kPgdHeaderSize &&
                 h.unpacked >= h.height + uint64_t{h.width} * h.height * (h.bpp / 8) &&
                 rows_whole(data + rovel::format::kPgdHeaderSize, size - rovel::format::kPgdHeaderSize, h.unpacked,
                            h.width, h.height, h.bpp, false, 0, whole.data());
  check(unpacked == c);
  if (!unpacked) return 0;
  check(diff == whole);
  // Over a base that may be too small for the area.
  for (const int side : {64, 300}) {
    std::vector<uint32_t> base(static_cast<size_t>(side) * side, 0x80402010u);
    const std::vector<uint32_t> before = base;
    // For example, x=30 with width 40 reaches 70, which is refused on the 64 side but fits on the
    // 300 side.
    const bool fits = h.x + h.width <= side && h.y + h.height <= side;
    check(rovel::format::pgd_apply(h, diff, base.data(), side, side, side) == fits);
    if (!fits) check(base == before);
    // A 24-bit diff must keep the alpha byte of every base pixel.
    if (h.bpp == 24)
      for (size_t i = 0; i < base.size(); ++i) check((base[i] >> 24) == (before[i] >> 24));
  }
  return 0;
}

int dib(const uint8_t* data, size_t size) {
  // Each reader is tried on its own. A header one reader refuses is skipped rather than counted as
  // a finding.
  for (const rovel::format::DibReader reader : {rovel::format::DibReader::kSoftware, rovel::format::DibReader::kExtended}) {
    rovel::format::DibInfo info;
    const char* message = nullptr;
    if (!rovel::format::dib_info(data, size, reader, &info, &message)) continue;
    check(info.width >= 1 && info.height >= 1);
    if (uint64_t(info.width) * uint64_t(info.height) > kMaxPixels) continue;
    const size_t n = size_t(info.width) * size_t(info.height);
    std::vector<uint32_t> first(n, 0x11111111u), second(n, 0xEEEEEEEEu);
    const bool a = rovel::format::dib_decode(data, size, reader, first.data(), info.width, &message);
    const bool b = rovel::format::dib_decode(data, size, reader, second.data(), info.width, &message);
    check(a == b);
    if (a) check(first == second);
  }
  // Its result is not checked, so only faults the sanitizers catch can fail here.
  rovel::format::ImageGeometry g;
  rovel::format::image_geometry(data, size, &g);
  return 0;
}

// The first two bytes give the unpacked size; the rest is the stream.
int lz(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Up to 65535 output bytes, taken little-endian.
  const size_t n = size_t{data[0]} | size_t{data[1]} << 8;
  // The different fill bytes make any output byte that lz_unpack leaves unwritten differ between
  // the two runs.
  std::vector<uint8_t> first(n, 0x5A), second(n, 0xA5);
  const bool a = rovel::format::lz_unpack(data + 2, size - 2, first.data(), n);
  const bool b = rovel::format::lz_unpack(data + 2, size - 2, second.data(), n);
  check(a == b);
  if (a) check(first == second);
  return 0;
}

}  // namespace image_fuzz

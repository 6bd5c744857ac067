#include "image_targets.h"

#include <cstring>
#include <vector>

#include "format/image_codec.h"

namespace image_fuzz {
namespace {

// Images larger than this are skipped: they are valid, just slow to fuzz.
constexpr uint64_t kMaxPixels = 1u << 20;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

int ge(const uint8_t* data, size_t size) {
  rovel::format::GeHeader h;
  if (!rovel::format::ge_header(data, size, &h)) return 0;
  if (uint64_t{h.width} * h.height > kMaxPixels) return 0;
  const size_t n = size_t{h.width} * h.height;
  std::vector<uint32_t> first(n, 0x11111111u), second(n, 0xEEEEEEEEu);
  std::vector<uint8_t> scratch;
  const bool a = rovel::format::ge_decode(data, size, h, first.data(), static_cast<int>(h.width), &scratch);
  scratch.assign(scratch.size(), 0xA5);  // stale bytes from an earlier image must not matter
  const bool b = rovel::format::ge_decode(data, size, h, second.data(), static_cast<int>(h.width), &scratch);
  check(a == b);
  if (a) check(first == second);
  return 0;
}

int pgd(const uint8_t* data, size_t size) {
  rovel::format::PgdHeader h;
  if (!rovel::format::pgd_header(data, size, &h)) return 0;
  check(std::strlen(h.base) < rovel::format::kPgdNameSize);
  if (uint64_t{h.width} * h.height > kMaxPixels) return 0;
  std::vector<uint32_t> diff;
  if (!rovel::format::pgd_unpack(data, size, h, &diff)) return 0;
  check(diff.size() == size_t{h.width} * h.height);
  // Over a base that may be too small for the area.
  for (const int side : {64, 300}) {
    std::vector<uint32_t> base(static_cast<size_t>(side) * side, 0x80402010u);
    const std::vector<uint32_t> before = base;
    const bool fits = h.x + h.width <= side && h.y + h.height <= side;
    check(rovel::format::pgd_apply(h, diff, base.data(), side, side, side) == fits);
    if (!fits) check(base == before);
    if (h.bpp == 24)
      for (size_t i = 0; i < base.size(); ++i) check((base[i] >> 24) == (before[i] >> 24));
  }
  return 0;
}

int dib(const uint8_t* data, size_t size) {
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
  rovel::format::ImageGeometry g;
  rovel::format::image_geometry(data, size, &g);
  return 0;
}

// The first two bytes give the unpacked size; the rest is the stream.
int lz(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t n = size_t{data[0]} | size_t{data[1]} << 8;
  std::vector<uint8_t> first(n, 0x5A), second(n, 0xA5);
  const bool a = rovel::format::lz_unpack(data + 2, size - 2, first.data(), n);
  const bool b = rovel::format::lz_unpack(data + 2, size - 2, second.data(), n);
  check(a == b);
  if (a) check(first == second);
  return 0;
}

}  // namespace image_fuzz

// Code page 932 to Unicode, one table for every code, built once through
// iconv. It must be code page 932 and not plain Shift-JIS: 0x5C stays a
// backslash, 0xA1-0xDF are half-width katakana, and the vendor rows (circled
// numbers, NEC and IBM kanji) exist.
#include <iconv.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "font/font.h"
#include "format/sjis.h"

namespace kiv {
namespace {

std::vector<uint16_t> build_table() {
  std::vector<uint16_t> table(0x10000, 0);
  iconv_t cd = iconv_open("UTF-16LE", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // Without the converter only ASCII is known.
    for (int c = 0x20; c < 0x7F; ++c) table[c] = static_cast<uint16_t>(c);
    return table;
  }
  const auto convert = [&](const char* bytes, size_t length) -> uint16_t {
    char in[2];
    std::memcpy(in, bytes, length);
    char out[8];
    char* src = in;
    char* dst = out;
    size_t in_left = length, out_left = sizeof(out);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &src, &in_left, &dst, &out_left) == static_cast<size_t>(-1) || in_left != 0) return 0;
    // One UTF-16 unit, outside the surrogates.
    if (sizeof(out) - out_left != 2) return 0;
    const uint16_t u =
        static_cast<uint16_t>(static_cast<uint8_t>(out[0]) | static_cast<uint8_t>(out[1]) << 8);
    return (u >= 0xD800 && u < 0xE000) ? 0 : u;
  };
  for (int c = 1; c < 0x100; ++c) {
    if (rovel::format::is_lead_byte(static_cast<uint8_t>(c))) continue;
    const char b = static_cast<char>(c);
    table[c] = convert(&b, 1);
  }
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!rovel::format::is_lead_byte(static_cast<uint8_t>(lead))) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      table[lead << 8 | trail] = convert(pair, 2);
    }
  }
  iconv_close(cd);
  return table;
}

}  // namespace


uint32_t sjis_to_unicode(uint16_t code) {
  static const std::vector<uint16_t> table = build_table();
  return table[code];
}

}  // namespace kiv

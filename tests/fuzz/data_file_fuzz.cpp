// libFuzzer target: the data-file reader of open_file over arbitrary text.
// Whatever it accepts must be whole numbers followed by a pool that is made
// of whole entries, none longer than a token.
#include <cstdint>

#include "system/data_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rovel::ParsedDataFile parsed;
  if (!rovel::parse_data_file(data, size, &parsed)) return 0;
  const auto& d = parsed.data;
  if (parsed.number_bytes % 4 != 0 || parsed.number_bytes > d.size()) __builtin_trap();
  size_t at = parsed.number_bytes;
  while (at < d.size()) {
    if (at + 2 > d.size()) __builtin_trap();
    const size_t length = d[at] | d[at + 1] << 8;
    if (length > rovel::kDataTokenLimit || at + 2 + length > d.size()) __builtin_trap();
    at += 2 + length;
  }
  return 0;
}

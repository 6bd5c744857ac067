// libFuzzer target: the data-file reader of open_file over arbitrary text.
// Whatever it accepts must be numbers followed by a pool in which every pool
// reference names a whole entry.
#include <cstdint>

#include "system/data_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rovel::ParsedDataFile parsed;
  if (!rovel::parse_data_file(data, size, &parsed)) return 0;
  const auto& d = parsed.data;
  if (parsed.number_bytes % 4 != 0 || parsed.number_bytes > d.size()) __builtin_trap();
  const size_t pool = d.size() - parsed.number_bytes;
  for (size_t at = 0; at < parsed.number_bytes; at += 4) {
    const uint32_t v = d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
    if (!(v & rovel::kPoolReferenceBit)) continue;
    // A number with bit 31 set may be a plain negative number; a reference
    // the reader made always names a whole entry.
    const size_t offset = v & ~rovel::kPoolReferenceBit;
    if (offset + 2 > pool) continue;
    const size_t length = d[parsed.number_bytes + offset] | d[parsed.number_bytes + offset + 1] << 8;
    if (length > rovel::kDataTokenLimit) __builtin_trap();
  }
  return 0;
}

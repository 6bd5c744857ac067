// The data files of open_file: text made of numbers and quoted strings,
// separated by commas and line breaks, with "//" comments. Parsed into the
// numbers (32-bit, in file order) followed by a string pool whose entries
// are a 16-bit length and that many bytes; a quoted string's number is
// 0x80000000 + its entry's offset in the pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rovel {

constexpr size_t kDataTokenLimit = 512;  // longer tokens are cut
constexpr uint32_t kPoolReferenceBit = 0x80000000u;

struct ParsedDataFile {
  std::vector<uint8_t> data;  // the numbers (little-endian), then the pool
  uint32_t number_bytes = 0;
};

// False when the result would not fit the 31 bits of a pool reference.
bool parse_data_file(const uint8_t* text, size_t size, ParsedDataFile* out);

}  // namespace rovel

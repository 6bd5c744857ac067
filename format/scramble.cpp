#include "format/scramble.h"

namespace rovel::format {
namespace {

uint32_t load(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void store(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint8_t rotl8(uint8_t b, unsigned n) { return n ? static_cast<uint8_t>(b << n | b >> (8 - n)) : b; }
uint8_t rotr8(uint8_t b, unsigned n) { return n ? static_cast<uint8_t>(b >> n | b << (8 - n)) : b; }

}  // namespace

void scramble(uint8_t* data, size_t size) {
  uint32_t counter = kScrambleStart;
  for (size_t i = 0; i + 4 <= size; i += 4, ++counter) {
    uint32_t w = load(data + i) ^ kScrambleKeyA ^ kScrambleKeyB;
    w = (w & 0xFFFFFF00u) | rotr8(static_cast<uint8_t>(w), counter % 8);
    store(data + i, w);
  }
}

void descramble(uint8_t* data, size_t size) {
  uint32_t counter = kScrambleStart;
  for (size_t i = 0; i + 4 <= size; i += 4, ++counter) {
    uint32_t w = load(data + i);
    w = (w & 0xFFFFFF00u) | rotl8(static_cast<uint8_t>(w), counter % 8);
    store(data + i, w ^ kScrambleKeyA ^ kScrambleKeyB);
  }
}

}  // namespace rovel::format

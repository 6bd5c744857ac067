// The light scrambling of the data tables and access.dat. It keeps casual
// eyes off the scenario; it is not protection. The keys are the game data's
// own and must stay as they are for files already made.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rovel::format {

constexpr uint32_t kScrambleKeyA = 0x5A3C96E1u;
constexpr uint32_t kScrambleKeyB = 0x2D7B4F18u;
constexpr uint32_t kScrambleStart = 7;

// Works on whole little-endian 32-bit words; a tail of 1-3 bytes is left as
// it is.
void scramble(uint8_t* data, size_t size);
void descramble(uint8_t* data, size_t size);

}  // namespace rovel::format

// Shift-JIS (code page 932), as every text of the game is stored.
#pragma once

namespace rovel::format {

// The first byte of a double-byte character.
constexpr bool is_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

}  // namespace rovel::format

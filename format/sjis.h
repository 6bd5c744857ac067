// Shift-JIS (code page 932), as every text of the game is stored.
#pragma once

#include <string>
#include <string_view>

namespace rovel::format {

// The first byte of a double-byte character.
constexpr bool is_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Whole-string conversions between code page 932 and UTF-8 (names typed or
// shown on the desktop). False, with *out untouched, when any character has
// no counterpart or the input ends inside a character.
bool cp932_to_utf8(std::string_view in, std::string* out);
bool utf8_to_cp932(std::string_view in, std::string* out);

}  // namespace rovel::format

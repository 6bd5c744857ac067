// Texts between the source (UTF-8) and the game (Shift-JIS, code page 932).
#pragma once

#include <string>

namespace rovel::assembler {

// The body of a quoted literal (without its quotes) as game bytes. Escapes:
// \\ \" \n \r \t and \xNN (one byte, taken as it is). False when a character
// has no Shift-JIS form or an escape is malformed.
bool literal_to_game(const std::string& body, std::string* out, std::string* error);
// Game bytes as a quoted UTF-8 literal that literal_to_game reads back to the
// same bytes; bytes that are no Shift-JIS character become \xNN.
std::string game_to_literal(const std::string& bytes);
// A name for messages: the game bytes as UTF-8, or \xNN escapes.
std::string printable(const std::string& bytes);

}  // namespace rovel::assembler

// Bitmap fonts and symbol strips rendered from installed faces, with the
// runtime's own face code (so a generated font measures as the face does in
// the game). Linked only beside the platform's objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rovel::fontgen {

// Every code page 932 code that is a character (ASCII, half-width katakana
// and the double-byte rows), in code order.
std::vector<uint16_t> all_codes();

// The codes of the characters of a UTF-8 text, each once, in code order;
// line breaks and tabs are left out. False (with the offending character)
// when one has no code page 932 code.
bool codes_of_text(const std::string& utf8, std::vector<uint16_t>* codes, std::string* error);

// A ".dat" bitmap font: `face` is a fontconfig pattern ("IPAGothic"), `size`
// the cell height in pixels. Codes the face has no glyph for are left out.
bool render_bitmap_font(const std::string& face, int size, const std::vector<uint16_t>& codes,
                        std::string* out, std::string* error);

// A symbol strip: each character of a UTF-8 text drawn into a size x size
// cell, centred across and standing on the face's baseline.
bool render_symbol_strip(const std::string& face, int size, const std::string& utf8, std::string* out,
                         std::string* error);

}  // namespace rovel::fontgen

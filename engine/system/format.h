// The script's formatted texts. A script's format string is read here and
// never handed to the C library's printf: only the directives below are
// understood, the rest is text.
#pragma once

#include <cstdint>
#include <string>

namespace rovel {

struct EngineContext;

// The longest formatted text kept (a string variable holds 254 bytes).
constexpr size_t kFormattedTextLimit = 254;

// wsprint: %% a percent sign, %' a double quote, %n CR LF, %s %S %t %T the
// next value as a text reference, %f %F as a file reference (its name), and
// %[-+0 #]*[width][.precision] followed by d, D, x, X or c the next value as
// a number or a character. Widths and precisions are clamped to 254; any
// other '%' sequence is copied as it stands. Values past the last one read
// as 0 (an empty text). The result is at most 254 bytes and ends on a
// character boundary.
std::string format_script_text(EngineContext& ctx, const char* format, const int32_t* values, int count);

// The debug_printf family: %d %D decimal, %x %X eight hexadecimal digits,
// %f %F a file reference's name, %t %T a text reference; any other escape
// gives nothing.
std::string format_debug_text(EngineContext& ctx, const char* format, const int32_t* values, int count);

}  // namespace rovel

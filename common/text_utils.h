// Small text and path helpers shared by the host, the data loaders and the
// script commands. Texts are Shift-JIS byte strings.
//
// Every function that writes into a caller's buffer stays inside the given
// size and NUL-terminates whenever size > 0: a field longer than the buffer
// is cut to size - 1 bytes (never in the middle of a double-byte character)
// rather than overrunning it.
#pragma once

namespace rovel {

// Copies field n (0-based) of text, fields being split by sep, into out.
// Returns the copied length + 1 (1 for an empty field), or 0 when the text
// has fewer than n separators.
int text_field(char* out, const char* text, int n, int size, char sep);

// Removes every occurrence of every byte of set from text (a buffer of size
// bytes), in place. Returns the remaining length.
int text_strip(char* text, int size, const char* set);

// a-z to A-Z in place. Any byte with the high bit set is taken as a lead
// byte: it and the byte after it are left alone. Returns 1.
int text_upper(char* text);

// Hexadecimal number: the leading run of 0-9, a-f, A-F and x/X is counted
// (stored in *count when count is not null), then the digits are read
// backwards from the end of the run up to an x or the start, so "0x1F" and
// "1f" both give 31.
int text_hex_value(const char* text, int* count);

// Decimal number with an optional + or -; *count (when not null) receives
// the number of digits, not counting the sign.
int text_decimal_value(const char* text, int* count);

// Length of the first line including its terminator ("\n", "\r" or "\r\n");
// the whole length when there is no terminator; 0 for an empty text.
int text_line_length(const char* text);

// Copies text into out until a byte of delims, at most limit bytes (out holds
// limit + 1). Returns the bytes consumed: the copied ones plus the delimiter
// when one ended the token, so at most limit + 1. Reaching the end of the
// text consumes no delimiter.
int text_token(char* out, const char* text, const char* delims, int limit);

// Copies the text between the first quote and the next one (or the end of
// the text) into out. Returns the copied length; 0 and an empty out when
// there is no quote.
int text_quoted(char* out, const char* text, int size, char quote);

// 0: nothing there, 1: a file, 2: a folder.
int path_exists(const char* path);

// Creates every missing folder of an absolute path (at most 260 bytes), from
// the root down. Returns 1 when every level is a folder afterwards, else 0.
int path_make_folder(const char* path);

// The folder part of module_path without the trailing separator ("" for a
// file in the root). Returns 0 when the path has no folder part or it does
// not fit in size bytes.
int path_program_folder(char* out, const char* module_path, int size);

}  // namespace rovel

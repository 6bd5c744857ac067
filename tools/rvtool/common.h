// What the rvtool commands share: exit codes, whole-file reading, atomic
// writing, the UTF-8 / CP932 conversions between the user's files and the
// game's bytes, and the small parsers of the text inputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rvtool {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;  // the job failed; the reason is on stderr
constexpr int kExitUsage = 2;  // the command line was wrong

// Prints "rvtool: MESSAGE" on stderr and returns kExitError.
int fail(const std::string& message);
// Prints the message and a pointer to "rvtool help"; returns kExitUsage.
int usage(const std::string& message);

bool read_file(const std::string& path, std::string* out, std::string* error);
// Writes a temporary file beside `path`, flushes it and renames it over.
bool write_file_atomic(const std::string& path, const std::string& bytes, std::string* error);

bool is_ascii(const std::string& text);
// Conversions with iconv; false when a character has no counterpart.
bool utf8_to_cp932(const std::string& in, std::string* out);
bool cp932_to_utf8(const std::string& in, std::string* out);
// For printing: the UTF-8 form, or the bytes with \xNN escapes for any byte
// of 0x80 or above when the text is not valid CP932.
std::string printable(const std::string& cp932);

// Lines of a text file: a UTF-8 byte-order mark and each line's carriage
// return are dropped, and a final line feed does not start another line.
std::vector<std::string> split_lines(const std::string& text);
// Fields separated by blanks or tabs.
std::vector<std::string> split_fields(const std::string& line);

// A decimal integer (optionally negative) or 0x hexadecimal, within
// [min, max].
bool parse_integer(const std::string& text, int64_t min, int64_t max, int64_t* out);

}  // namespace rvtool

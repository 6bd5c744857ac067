// Reader and writer of the game's ini files ("[section]" lines followed by
// "key=value" lines, Shift-JIS, CRLF or LF). Section and key names compare
// without regard to ASCII case; blanks around names and values are ignored,
// a value in double quotes loses them, lines starting with ';' are comments
// and a UTF-8 byte order mark at the start is skipped.
#pragma once

#include <cstddef>
#include <string>

namespace rovel {

// Copies the value of key in section into out (cut to size - 1 bytes and
// NUL-terminated when size > 0). Returns true when the key was found;
// otherwise def (or "" when def is null) is copied and false returned.
bool ini_read_string(const char* path, const char* section, const char* key, const char* def, char* out,
                     int size);

// As ini_read_string's lookup, on text already read (a file inside an
// archive): the value without its quotes, true when the key is there.
bool ini_find_value(const char* data, size_t size, const char* section, const char* key, std::string* value);

// The leading decimal number of the value (optional sign; 0 when the value
// does not start with one). def when the key is missing or its value empty.
int ini_read_int(const char* path, const char* section, const char* key, int def);

// Sets key in section to value, adding the key, the section or the file as
// needed and keeping every other line as it was. The new contents go to a
// temporary file in the same folder which is flushed and renamed over the
// old one, so the file is never left half-written. Returns false on any
// failure, or when a name or the value would break the line structure.
bool ini_write_string(const char* path, const char* section, const char* key, const char* value);

}  // namespace rovel

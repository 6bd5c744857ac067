// Game file names: Shift-JIS bytes, compared after upper-casing ASCII.
#pragma once

#include <string>

#include "format/sjis.h"

namespace rovel::format {

// a-z become A-Z; a byte of 0x80 or above is taken as the first of a
// double-byte character, and it and the byte after it stay as they are.
void upper_in_place(char* text);
std::string upper(std::string text);

// The file-name part of a path: everything after the last '/' or '\' that is
// a separator (a '\' that is the second byte of a double-byte character is
// not).
std::string file_part(const std::string& path);

}  // namespace rovel::format

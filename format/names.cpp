/*
 * Upper-cases ASCII and finds file names while stepping over double-byte characters, whose trail
 * bytes are never changed or taken as separators.
 */
#include "format/names.h"

namespace rovel::format {

void upper_in_place(char* text) {
  for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p) {
    if (*p >= 0x80) {
      // A lead byte just before the terminator has no trail byte; stepping over it would skip the
      // terminating zero and run past the text.
      if (p[1] == 0) break;
      ++p;
    } else if (*p >= 'a' && *p <= 'z') {
      *p = static_cast<unsigned char>(*p - 'a' + 'A');
    }
  }
}

std::string upper(std::string text) {
  upper_in_place(text.data());
  return text;
}

std::string file_part(const std::string& path) {
  size_t start = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (is_lead_byte(c) && i + 1 < path.size()) {
      ++i;
      continue;
    }
    if (c == '/' || c == '\\') start = i + 1;
  }
  return path.substr(start);
}

}  // namespace rovel::format

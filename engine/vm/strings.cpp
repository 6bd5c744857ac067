// Bounded writes into string variables, aware of Shift-JIS characters.
#include <cstring>

#include "format/sjis.h"
#include "vm/vm.h"

namespace rovel {

size_t sjis_whole_prefix(const char* text, size_t length) {
  size_t i = 0;
  while (i < length) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!format::is_lead_byte(c)) {
      ++i;
      continue;
    }
    // A lead byte without its trail byte inside the range is left out.
    if (i + 1 >= length || text[i + 1] == 0) break;
    i += 2;
  }
  return i;
}

size_t vm_string_set(char* variable, const char* text, size_t length) {
  if (!variable) return 0;
  if (!text) {
    variable[0] = 0;
    return 0;
  }
  size_t n = strnlen(text, length < kStringVariableSize - 1 ? length : kStringVariableSize - 1);
  n = sjis_whole_prefix(text, n);
  std::memmove(variable, text, n);
  variable[n] = 0;
  return n;
}

size_t vm_string_append(char* variable, const char* text, size_t length) {
  if (!variable) return 0;
  variable[kStringVariableSize - 1] = 0;
  const size_t have = std::strlen(variable);
  if (!text) return have;
  const size_t room = kStringVariableSize - 1 - have;
  const size_t n = strnlen(text, length < room ? length : room);
  // The whole result must end on a boundary, so the scan covers both parts.
  char joined[kStringVariableSize * 2];
  std::memcpy(joined, variable, have);
  std::memcpy(joined + have, text, n);
  const size_t total = sjis_whole_prefix(joined, have + n);
  std::memcpy(variable, joined, total);
  variable[total] = 0;
  return total;
}

}  // namespace rovel

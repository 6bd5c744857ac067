// The words of a message as a listener needs them: what self-voicing says.
// It reads the game's own text (Text.dat), so it stands alone for its fuzz
// target.
#include <cstring>
#include <string>

#include "format/sjis.h"
#include "text/speech.h"

namespace rovel {

std::string speakable_text(const char* text) {
  std::string out;
  for (const char* p = text; *p;) {
    if (*p == '<') {
      const char* close = std::strchr(p, '>');
      if (!close) break;
      if (p[1] == 'r' && close > p + 2) {
        // Ruby: its reading stands for the base text under it.
        const char* end = std::strstr(close + 1, "</r");
        if (end) {
          out.append(p + 2, close);
          const char* after = std::strchr(end, '>');
          p = after ? after + 1 : end + std::strlen(end);
          continue;
        }
      }
      // Any other tag (colour, size, a dictionary word's mark, a line
      // break) says nothing.
      p = close + 1;
      continue;
    }
    const int n = format::is_lead_byte(static_cast<uint8_t>(*p)) && p[1] ? 2 : 1;
    out.append(p, static_cast<size_t>(n));
    p += n;
  }
  return out;
}

}  // namespace rovel

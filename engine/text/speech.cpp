// Self-voicing, the engine's part: what is read aloud and when. The library
// speaks (speech-dispatcher) and the V key switches the mode; the text room
// gives it each message as a listener needs it, and the script may switch
// the mode too (self_voicing), for a game's settings screen.
#include "text/speech.h"

#include <cstring>
#include <string>

#include "context.h"
#include "format/sjis.h"
#include "kiv.h"
#include "text/internal.h"
#include "vm/vm.h"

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

void text_speak_message(EngineContext& ctx, const char* name, const char* message) {
  (void)ctx;
  if (KivSpeechEnable(-1) != 1) return;
  std::string said;
  if (name && name[0]) said = std::string(name) + "\x81\x41";  // the name, then "、"
  said += speakable_text(message);
  KivSpeechSay(said.c_str(), 0);
}

void speak_list(const std::vector<std::string>& items) {
  if (KivSpeechEnable(-1) != 1 || items.empty()) return;
  std::string said;
  for (const std::string& item : items) {
    if (!said.empty()) said += "\x81\x41";  // 、
    said += speakable_text(item.c_str());
  }
  KivSpeechSay(said.c_str(), 0);
}

int cmd_self_voicing(EngineContext& ctx) {
  const int32_t on = vm_pop(ctx);
  const int state = KivSpeechEnable(on == 0 || on == 1 ? on : -1);
  vm_print(10, "self_voicing %d -> %d", on, state);
  vm_set_result(ctx, state);
  return 1;
}

}  // namespace rovel

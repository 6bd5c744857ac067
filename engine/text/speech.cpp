// Self-voicing, the engine's part: what is read aloud and when. The library
// speaks (speech-dispatcher) and the V key switches the mode; the text room
// gives it each message as a listener needs it, and the script may switch
// the mode too (self_voicing), for a game's settings screen.
#include "text/speech.h"

#include <cstring>
#include <string>

#include "context.h"
#include "kiv.h"
#include "text/internal.h"
#include "vm/vm.h"

namespace rovel {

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

// Self-voicing: what the game shows, read aloud (text/speech.cpp).
#pragma once

#include <string>
#include <vector>

namespace rovel {

struct EngineContext;

// A message's words as a listener needs them (code page 932 in and out):
// markup says nothing, ruby is read as its reading, not as the base text.
std::string speakable_text(const char* text);
// While self-voicing is on: the speaker's name, then the message, cutting
// short whatever was being said.
void text_speak_message(EngineContext& ctx, const char* name, const char* message);
// While self-voicing is on: the items of a list (a choice), in order.
void speak_list(const std::vector<std::string>& items);

}  // namespace rovel

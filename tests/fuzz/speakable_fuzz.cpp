// libFuzzer target: the reading of a message's words for self-voicing, over
// arbitrary text. It never reads past the text's end and never says more
// than the text holds.
#include <cstdint>
#include <cstring>
#include <string>

#include "text/speech.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // ends at its first NUL
  const std::string said = rovel::speakable_text(text.c_str());
  if (said.size() > std::strlen(text.c_str())) __builtin_trap();
  return 0;
}

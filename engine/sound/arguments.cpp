// The argument checks and prefix arguments the sound command files share.
#include <string>

#include "sound/internal.h"
#include "vm/vm.h"

namespace rovel::sound {

bool channel_valid(int32_t ch, int count) {
  if (ch >= 0 && ch < count) return true;
  vm_print(0, "sound ch entry error [%d]", ch);
  return false;
}

bool entry_valid(int32_t entry, int count) {
  if (entry >= 0 && entry < count) return true;
  vm_print(0, "sound entry error [%d]", entry);
  return false;
}

// A prefix argument; longer ones are cut and reported.
void prefix_argument(EngineContext& ctx, int32_t reference, char* out16, const char* command) {
  const std::string text = text_argument(ctx, reference);
  if (!copy_prefix(out16, text.c_str())) vm_print(0, "%s : size over[%s]", command, text.c_str());
}

}  // namespace rovel::sound

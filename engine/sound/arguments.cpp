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

// Stores the popped percent scaled to 0..10000 (for example 55 becomes 5500), pushes it to the
// platform through apply and then saves the settings; the trace shows the scaled value.
int set_kind_volume(EngineContext& ctx, int32_t& volume, const char* trace, void (*apply)(EngineContext&)) {
  volume = percent_volume(vm_pop(ctx));
  vm_print(10, trace, volume);
  apply(ctx);
  sound_settings_store(ctx);
  return 1;
}

int get_kind_volume(EngineContext& ctx, int32_t volume, const char* trace) {
  // The stored value is on the 0..10000 scale, so dividing by 100 gives the script its percent
  // back: 5500 becomes 55.
  const int32_t v = volume / 100;
  vm_set_result(ctx, v);
  vm_print(10, trace, v);
  return 1;
}

bool entry_valid(int32_t entry, int count) {
  if (entry >= 0 && entry < count) return true;
  vm_print(0, "sound entry error [%d]", entry);
  return false;
}

// A prefix argument; longer ones are cut and reported.
void prefix_argument(EngineContext& ctx, int32_t reference, char* out16, const char* command) {
  const std::string text = text_argument(ctx, reference);
  // copy_prefix always fills out16 with the first bytes; only the report depends on whether the
  // text was longer.
  if (!copy_prefix(out16, text.c_str())) vm_print(0, "%s : size over[%s]", command, text.c_str());
}

}  // namespace rovel::sound

namespace rovel {

// Loads with no loop record, passing the category straight through.
int sound_load_file(const char* name, int category) { return sound::load(name, category, nullptr); }

}  // namespace rovel

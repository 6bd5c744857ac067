// The subsystems the VM drives, as no-ops until each one lands. Replace a
// body here when its subsystem exists.
#include "vm/hooks.h"

#include "interaction/interaction.h"
#include "layers/layers.h"
#include "sound/sound.h"
#include "text/text.h"

namespace rovel {

uint32_t hook_input_state(EngineContext& ctx) { return interaction_input_state(ctx); }

uint32_t hook_keys_pushed(EngineContext& ctx) { return KivInputGetKeyPush(); }

void hook_clear_layer_deltas(EngineContext& ctx) { layers_clear_deltas(ctx); }

// [screen effects] not built yet.
bool hook_screen_effects_tick(EngineContext& ctx) { return false; }

// [layer actions] not built yet.
bool hook_sync_action_running(EngineContext& ctx) { return false; }

bool hook_transition_running(EngineContext& ctx) { return KivEffectIs() != 0; }

void hook_timed_wait(EngineContext& ctx) { interaction_timed_wait(ctx); }

// [buttons] not built yet; the input block they obey already runs.
bool hook_button_dispatch(EngineContext& ctx) {
  input_blocked(ctx);
  return false;
}

// [system buttons] not built yet.
bool hook_system_button_dispatch(EngineContext& ctx) { return false; }

void hook_message_window_step(EngineContext& ctx) { text_step(ctx); }

// [actions] not built yet. The layer step runs the slots' animation scripts.
void hook_after_vm_step(EngineContext& ctx) {
  sound_frame_step(ctx);
  layers_step(ctx);
}

void hook_apply_deferred_layer_operations(EngineContext& ctx) { layers_commit(ctx, true); }

// In the order of reset all; the subsystems not built yet join in theirs.
void hook_reset_subsystems(EngineContext& ctx) {
  interaction_reset_modes(ctx);
  layers_reset(ctx);
  text_reset(ctx);
  interaction_reset_waits(ctx);
  sound_reset(ctx);
}

void hook_clear_sound_calls(EngineContext& ctx) { sound_clear_voice_calls(ctx); }

// [system buttons] not built yet.
void hook_clear_system_buttons(EngineContext& ctx) {}

}  // namespace rovel

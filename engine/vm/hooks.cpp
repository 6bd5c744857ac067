// The subsystems the VM drives, as no-ops until each one lands. Replace a
// body here when its subsystem exists.
#include "vm/hooks.h"

namespace rovel {

// [waits, auto and skip modes] not built yet: no skip, no auto mode.
uint32_t hook_input_state(EngineContext& ctx) { return 0; }

uint32_t hook_keys_pushed(EngineContext& ctx) { return KivInputGetKeyPush(); }

// [layers] not built yet.
void hook_clear_layer_deltas(EngineContext& ctx) {}

// [screen effects] not built yet.
bool hook_screen_effects_tick(EngineContext& ctx) { return false; }

// [layer actions] not built yet.
bool hook_sync_action_running(EngineContext& ctx) { return false; }

// [transitions] not built yet.
bool hook_transition_running(EngineContext& ctx) { return false; }

// [waits] not built yet.
void hook_timed_wait(EngineContext& ctx) {}

// [buttons] not built yet.
bool hook_button_dispatch(EngineContext& ctx) { return false; }

// [system buttons] not built yet.
bool hook_system_button_dispatch(EngineContext& ctx) { return false; }

// [message window] not built yet.
void hook_message_window_step(EngineContext& ctx) {}

// [sound channels, actions, layer animation slots, layers] not built yet.
void hook_after_vm_step(EngineContext& ctx) {}

// [layers] not built yet.
void hook_apply_deferred_layer_operations(EngineContext& ctx) {}

// [every subsystem with a reset] not built yet.
void hook_reset_subsystems(EngineContext& ctx) {}

// [sound channels] not built yet.
void hook_clear_sound_calls(EngineContext& ctx) {}

// [system buttons] not built yet.
void hook_clear_system_buttons(EngineContext& ctx) {}

}  // namespace rovel

// Where the VM calls into other subsystems: the engine frame, reset all and
// restart. Each hook is a no-op in hooks.cpp until its subsystem lands; the
// subsystem then replaces the body (or calls its own function from it).
#pragma once

#include <cstdint>

#include "context.h"

namespace rovel {

// Waits, auto and skip modes: the input state word (0xFFFFFFFF during a
// scene skip).
uint32_t hook_input_state(EngineContext& ctx);
// Input: the keys pushed this frame (KivInputGetKeyPush).
uint32_t hook_keys_pushed(EngineContext& ctx);
// Layers: clear the per-frame layer deltas.
void hook_clear_layer_deltas(EngineContext& ctx);
// Screen effects: tick them; true on the frame on which a screen flush ends.
bool hook_screen_effects_tick(EngineContext& ctx);
// Layer actions: a synchronous action set is running.
bool hook_sync_action_running(EngineContext& ctx);
// Transitions: one is running (KivEffectIs).
bool hook_transition_running(EngineContext& ctx);
// Waits: end a finished timed wait.
void hook_timed_wait(EngineContext& ctx);
// Waits: a wait that ends by the clock runs (a timed wait, a sync point).
bool hook_waiting_on_time(EngineContext& ctx);
// Buttons: dispatch clicks and hovers; true when one was handled (it may have
// pushed a frame and jumped).
bool hook_button_dispatch(EngineContext& ctx);
// System buttons: true when one fired.
bool hook_system_button_dispatch(EngineContext& ctx);
// Message window: its per-frame step.
void hook_message_window_step(EngineContext& ctx);
// After the VM step: sound channel updates, actions, layer animation slots,
// layers and their composition, in this order.
void hook_after_vm_step(EngineContext& ctx);
// Layers: apply the deferred layer operations (as `run` does).
void hook_apply_deferred_layer_operations(EngineContext& ctx);
// Reset all, the subsystems' part, in this order: KivEndUpdate(10); scene
// skip, auto and skip modes, the layer priority offset and the key-cancel
// mask; layer animation slots; layers, message window, buttons and waits,
// save state, sound channels, layer table, backlog, actions, screen effects,
// player name and tips.
void hook_reset_subsystems(EngineContext& ctx);
// Sound: clear the eight sound-call slots (part of reset all).
void hook_clear_sound_calls(EngineContext& ctx);
// System buttons: clear them (a ret without a frame restarts the scenario).
void hook_clear_system_buttons(EngineContext& ctx);

}  // namespace rovel

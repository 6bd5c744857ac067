// Where the rooms meet: the hooks a lower room declares (the VM's, the
// waits', the sound channels') are wired here to the rooms above it, so the
// rooms include nothing of each other upwards and the order in which the
// subsystems run lives in the host. A hook whose subsystem is not built yet
// is a no-op until it lands.
#include "buttons/buttons.h"
#include "buttons/hooks.h"
#include "choice/choice.h"
#include "choice/hooks.h"
#include "context.h"
#include "effects/effects.h"
#include "movies/movies.h"
#include "posting/posting.h"
#include "interaction/hooks.h"
#include "interaction/interaction.h"
#include "layers/hooks.h"
#include "layers/layers.h"
#include "saves/saves.h"
#include "sound/sound.h"
#include "text/backlog.h"
#include "text/hooks.h"
#include "text/text.h"
#include "vm/hooks.h"
#include "vm/vm.h"

namespace rovel {

// ---- the VM: the engine frame, reset all and restart ----

uint32_t hook_input_state(EngineContext& ctx) { return interaction_input_state(ctx); }

uint32_t hook_keys_pushed(EngineContext& ctx) { return KivInputGetKeyPush(); }

void hook_clear_layer_deltas(EngineContext& ctx) { layers_clear_deltas(ctx); }

bool hook_screen_effects_tick(EngineContext& ctx) { return effects_step(ctx); }

bool hook_sync_action_running(EngineContext& ctx) { return actions_sync_running(ctx); }

bool hook_transition_running(EngineContext& ctx) { return KivEffectIs() != 0; }

void hook_timed_wait(EngineContext& ctx) { interaction_timed_wait(ctx); }

bool hook_waiting_on_time(EngineContext& ctx) { return interaction_waiting_on_time(ctx); }

bool hook_button_dispatch(EngineContext& ctx) { return buttons_dispatch(ctx); }

bool hook_system_button_dispatch(EngineContext& ctx) { return system_buttons_dispatch(ctx); }

void hook_message_window_step(EngineContext& ctx) { text_step(ctx); }

// The layer step runs the actions and the slots' animation scripts first.
void hook_after_vm_step(EngineContext& ctx) {
  sound_frame_step(ctx);
  layers_step(ctx);
  posting_frame_step(ctx);
}

void hook_apply_deferred_layer_operations(EngineContext& ctx) { layers_commit(ctx, true); }

// In the order of reset all; the subsystems not built yet join in theirs.
void hook_reset_subsystems(EngineContext& ctx) {
  interaction_reset_modes(ctx);
  // Running actions end on their layers, so they go before the layers do.
  actions_reset(ctx);
  layers_reset(ctx);
  effects_reset(ctx);
  movies_reset(ctx);
  text_reset(ctx);
  backlog_reset(ctx);
  player_name_clear(ctx);
  system_close_edit(ctx);
  choice_reset(ctx);
  buttons_reset(ctx);
  interaction_reset_waits(ctx);
  sound_reset(ctx);
  saves_reset(ctx);
}

void hook_clear_sound_calls(EngineContext& ctx) { sound_clear_voice_calls(ctx); }

void hook_clear_system_buttons(EngineContext& ctx) { buttons_clear_system(ctx); }

// ---- waits and modes: the message window and the voices ----

bool hook_message_window_shown(EngineContext& ctx) { return text_window_shown(ctx); }
bool hook_message_window_finish_requested(EngineContext& ctx) { return text_finish_requested(ctx); }
bool hook_message_window_current_read(EngineContext& ctx) { return text_current_read(ctx); }
void hook_message_window_set_icon(EngineContext& ctx, int icon) { text_set_current_icon(ctx, icon); }
void hook_message_window_click_wait(EngineContext& ctx) { text_hand_click_wait(ctx); }
void hook_message_window_points_cleared(EngineContext& ctx) {
  text_forget_script_point(ctx);
  actions_forget_script_points(ctx);
}
bool hook_message_window_set_mode_button(EngineContext& ctx, int kind, int state) {
  return buttons_set_mode_button(ctx, ctx.text.button_group, kind, state);
}
bool hook_voice_playing(EngineContext& ctx) { return sound_voice_playing(ctx); }

// ---- the message window, the choices and scene skip: save points ----

void hook_save_point(EngineContext& ctx, uint32_t counter, bool even_locked) {
  save_point(ctx, counter, even_locked);
}
void hook_save_summary(EngineContext& ctx, const char* text) { save_set_summary(ctx, text); }
bool hook_restore_save_point(EngineContext& ctx) { return save_restore_snapshot(ctx); }

// ---- the message window: the choice list follows it ----

void hook_choice_list_show(EngineContext& ctx, bool visible) { choice_show(ctx, visible); }

// ---- the message window: its linked button group follows it ----

void hook_message_window_buttons_show(EngineContext& ctx, int group, bool visible, bool has_name,
                                      bool has_voice) {
  buttons_window_show(ctx, group, visible, has_name, has_voice);
}
void hook_message_window_voice_buttons(EngineContext& ctx, int group, bool has_voice) {
  buttons_window_voice(ctx, group, has_voice);
}

// ---- the buttons: a reaction spends the window's wait cut ----

void hook_buttons_reacted(EngineContext& ctx) { text_clear_finish_request(ctx); }
bool hook_choice_list_open(EngineContext& ctx) { return ctx.choice.active != 0; }

// ---- the choice list: the system buttons it turns off while it waits ----

// While a choice is open the system buttons of the left click and the Up
// and Down arrows are off: the list takes those itself.
void hook_choice_system_buttons(EngineContext& ctx, bool enabled) {
  for (int slot : {3, 17, 18}) system_button_enable(ctx, slot, enabled);
}

// ---- the message window: the end of a message clears marked actions ----

void hook_message_window_message_ended(EngineContext& ctx) {
  actions_clear_marked(ctx);
  // A focus belongs to the message it was taken at.
  buttons_focus_drop(ctx);
}

// ---- the layers: the end of a commit and the actions' sound cues ----

void hook_action_se(EngineContext& ctx, int channel, bool loop, int fade) {
  sound_se_cue(ctx, channel, loop, fade);
}

void hook_layers_committed(EngineContext& ctx) {
  buttons_commit(ctx);
  text_clear_finish_request(ctx);
}

// ---- the sound channels: input, the button block and autopan targets ----
// Tests replace single hooks; these are what the game runs with.

namespace {

uint32_t sound_input(EngineContext& ctx) { return vm_input_state(ctx); }
void sound_block(EngineContext& ctx, bool on) { input_block(ctx, on ? kBlockUntilReleased : 0); }
int32_t sound_image_slot(EngineContext& ctx, int32_t image) {
  const RenderSlot* slot = image_slot(ctx, static_cast<uint32_t>(image));
  return slot ? static_cast<int32_t>(slot - ctx.layers.slots) : -1;
}
bool sound_slot_centre(EngineContext& ctx, int32_t index, int32_t* x) {
  if (index < 0 || index >= kSlotCount) return false;
  const RenderSlot& slot = ctx.layers.slots[index];
  if (!slot.in_use || !slot.sprite) return false;
  KivSpriteInfo info{};
  KivSpriteGetInfo(slot.sprite, &info);
  *x = static_cast<int32_t>(info.x) + info.cell_width / 2;
  return true;
}
// [access list] the missing-voice check is not built yet.
void sound_register_voice(EngineContext&, const char*) {}

}  // namespace

SoundHooks& sound_hooks() {
  static SoundHooks hooks{sound_input, sound_block, sound_image_slot, sound_slot_centre, sound_register_voice};
  return hooks;
}

}  // namespace rovel

// Where the waits and modes meet the rooms built on top of them: the message
// window and the voices. The host wires each hook to its room
// (engine/host/hooks.cpp), so this room includes nothing of theirs.
#pragma once

#include <cstdint>

namespace rovel {

struct EngineContext;

// Message window: a message window is shown.
bool hook_message_window_shown(EngineContext& ctx);
// Message window: the player asked to finish the message (a click or a key).
bool hook_message_window_finish_requested(EngineContext& ctx);
// Message window: the current message has been read before.
bool hook_message_window_current_read(EngineContext& ctx);
// Message window: the skip/auto icon (0 none, 1 skip, 2 auto).
void hook_message_window_set_icon(EngineContext& ctx, int icon);
// Message window: it ends its message in a click wait and releases the
// script point on the click.
void hook_message_window_click_wait(EngineContext& ctx);
// Message window: the script's points were all cleared, so the one it held
// for its click is gone too.
void hook_message_window_points_cleared(EngineContext& ctx);
// Message window: its mode button of `kind` (0 skip, 1 auto) shows `state`;
// false while the window has no button group.
bool hook_message_window_set_mode_button(EngineContext& ctx, int kind, int state);
// Voices: a voice is playing.
bool hook_voice_playing(EngineContext& ctx);
// Save slots: a save point at `counter` (nothing while a scene skip runs,
// nor while they are locked unless `even_locked`).
void hook_save_point(EngineContext& ctx, uint32_t counter, bool even_locked = false);
// Save slots: the text of the message shown now, for save menus.
void hook_save_summary(EngineContext& ctx, const char* text);
// Save slots: the engine as the last save point took it, the button pause,
// then the load-after routine or a yield. False when there is no snapshot.
bool hook_restore_save_point(EngineContext& ctx);

}  // namespace rovel

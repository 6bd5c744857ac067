// Where the message window meets the rooms built on top of it; the host wires
// each hook (engine/host/hooks.cpp), so this room includes nothing of theirs.
#pragma once

namespace rovel {

struct EngineContext;

// The choice list shows and hides with the window.
void hook_choice_list_show(EngineContext& ctx, bool visible);
// The linked button group (-1 none) follows the window: every button shown
// or hidden; on show the name-plate button only with a name, the voice
// buttons with a name, enabled when a voice was started.
void hook_message_window_buttons_show(EngineContext& ctx, int group, bool visible, bool has_name,
                                      bool has_voice);
// The linked group's voice buttons: enabled with a voice, their disabled look
// without.
void hook_message_window_voice_buttons(EngineContext& ctx, int group, bool has_voice);
// A message ended with its click: the actions marked by set_action_clear are
// cleared and the buttons' keyboard focus goes.
void hook_message_window_message_ended(EngineContext& ctx);

}  // namespace rovel

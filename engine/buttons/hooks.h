// Where the buttons meet the rooms built beside them; the host wires each
// hook (engine/host/hooks.cpp), so this room includes nothing of theirs.
#pragma once

namespace rovel {

struct EngineContext;

// A button or a system button reacted: the message window's request to cut
// its wait short is spent.
void hook_buttons_reacted(EngineContext& ctx);
// The choice list is open: its cursor has the arrows and Enter, so the
// buttons' keyboard focus stays off.
bool hook_choice_list_open(EngineContext& ctx);

}  // namespace rovel

// Where the choice list meets the rooms built beside it; the host wires each
// hook (engine/host/hooks.cpp), so this room includes nothing of theirs.
#pragma once

namespace rovel {

struct EngineContext;

// System buttons: while a list waits for its decision, the ones for the
// primary button and the Up and Down arrows (3, 17, 18) are off.
void hook_choice_system_buttons(EngineContext& ctx, bool enabled);

}  // namespace rovel

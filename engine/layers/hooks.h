// Where the layers meet the rooms built on top of them; the host wires each
// hook (engine/host/hooks.cpp), so this room includes nothing of theirs.
#pragma once

namespace rovel {

struct EngineContext;

// After a commit has emptied the queue of display operations: the message
// window's request to cut its wait short is spent.
void hook_layers_committed(EngineContext& ctx);

// An action's sound cue: plays SE channel `channel` (0-15) as it is loaded,
// looping or not, with a fade-in of `fade` ms when it is not 0.
void hook_action_se(EngineContext& ctx, int channel, bool loop, int fade);

}  // namespace rovel

// Where the layers meet the rooms built on top of them; the host wires each
// hook (engine/host/hooks.cpp), so this room includes nothing of theirs.
#pragma once

namespace rovel {

struct EngineContext;

// After a commit has emptied the queue of display operations: the message
// window's request to cut its wait short is spent.
void hook_layers_committed(EngineContext& ctx);

}  // namespace rovel

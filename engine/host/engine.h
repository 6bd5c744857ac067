// The engine as a whole, in the root task: the order in which the rooms are
// initialised and released.
#pragma once

#include "context.h"

namespace rovel {

bool engine_initialise(EngineContext& ctx);
void engine_release(EngineContext& ctx);

}  // namespace rovel

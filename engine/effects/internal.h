// What the commands and the save block share: starting an effect from its
// command arguments.
#pragma once

#include <cstdint>

namespace rovel {

struct EngineContext;

void start_shake(EngineContext& ctx, int mode, int amplitude, int duration, int targets);
// From the arguments file, placement flag, drift, count. False, with nothing
// left behind, when the image cannot be loaded.
bool start_snow(EngineContext& ctx, const int32_t* arguments);
bool start_petals(EngineContext& ctx, const int32_t* arguments);

}  // namespace rovel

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
// From the arguments layer, undulate x, undulate y (percent), period. False,
// with the effect off, when it could not start.
bool start_raster(EngineContext& ctx, const int32_t* arguments);
// The frame step of the raster wave and of the layers' waves.
void step_raster(EngineContext& ctx);
// effect_stop's bit 4.
void stop_raster(EngineContext& ctx, int time);
// The screen-wide wave and every layer's wave go.
void release_raster_effects(EngineContext& ctx);

}  // namespace rovel

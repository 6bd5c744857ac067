// The screen-effect save block: the mask of the running effects (shake,
// snow, petals, raster), then the four command arguments of each of the four
// (68 bytes). Effects come back by starting again from their arguments.
#pragma once

#include "common/bytes.h"

namespace rovel {

struct EngineContext;

void effects_save(EngineContext& ctx, ByteWriter& out);
// Reads and checks the whole block; with kApply the saved effects start
// again. False, with nothing changed, when the block is damaged.
bool effects_load(EngineContext& ctx, ByteReader& in, BlockLoad mode);

// The layers' raster waves: {state; for state 1 the layer, the mode and
// for mode 0 the 12-byte wave block} each, ended by -1. Restored waves start
// once their layers show their pictures again.
void fx_save(EngineContext& ctx, ByteWriter& out);
bool fx_load(EngineContext& ctx, ByteReader& in, BlockLoad mode);

}  // namespace rovel

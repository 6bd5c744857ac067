// Movies: full-screen movies and movie sprites in layers. The platform plays
// them; this room holds what the script's waits need.
#pragma once

#include <cstdint>

#include "common/bytes.h"

namespace rovel {

struct EngineContext;

struct MovieRegion {
  int32_t wait_layer;  // layer + 1 of the msp_wait that has logged; 0 none
};

void movies_reset(EngineContext& ctx);

// The movie block, the snapshot's last: the loop points of the saved layers'
// movie sprites, which the layer block has no room for. A count, then
// {layer, loop start, loop end} each. A snapshot that ends before it keeps
// none: its movie sprites loop over their whole clip.
void movies_save(EngineContext& ctx, ByteWriter& out);
bool movies_load(EngineContext& ctx, ByteReader& in, BlockLoad mode);

}  // namespace rovel

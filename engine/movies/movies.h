// Movies: full-screen movies and movie sprites in layers. The platform plays
// them; this room holds what the script's waits need.
#pragma once

#include <cstdint>

namespace rovel {

struct EngineContext;

struct MovieRegion {
  int32_t wait_layer;  // layer + 1 of the msp_wait that has logged; 0 none
};

void movies_reset(EngineContext& ctx);

}  // namespace rovel

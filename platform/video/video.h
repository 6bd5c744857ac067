// Movies inside the library: what the render pass and the lifecycle call.
#pragma once

#include <cstdint>

#include "kiv.h"

namespace kiv {

class RenderDevice;

// Frame thread, render lock held, before the sprites draw: every playing
// movie sprite takes the picture that is due. True when one changed.
bool video_sprites_update(uint32_t now);
// Frame thread, while the full-screen movie flag is set: skip keys, the
// fade, the picture on screen, and the end. The render pass's result.
int video_present(RenderDevice* device);
// KivUninit, before the sound engine goes: stops every movie.
void video_destroy();
// A sprite with a movie is being released.
void video_sprite_released(KivSprite* sprite);

}  // namespace kiv

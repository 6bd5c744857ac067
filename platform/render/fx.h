// FX effects: the raster wave, on one sprite or screen-wide over everything
// drawn behind a render key. The state machine and the wave's parameters
// live here; each device draws the wave its own way (the software device
// remaps pixels exactly, the OpenGL device displaces a grid).
#pragma once

#include <cstdint>

#include "kiv.h"

namespace kiv {

class RenderDevice;
struct DrawRecord;

// What a device draws a frame of the wave with: the phase (0-1) and the two
// undulations already scaled by the fade.
struct RasterWave {
  float offset = 0;
  float ux = 0;
  float uy = 0;
};

// sinI[i] = round(65536 sin(2 pi i / 512)).
const int32_t* raster_sine_table();

// The exact per-pixel remap of the software device: `dst` starts as a copy
// of `src`, then every pixel whose displaced source lies inside `src` takes
// that pixel. Pitches in pixels.
void raster_remap(const uint32_t* src, int src_pitch, uint32_t* dst, int dst_pitch, int width, int height,
                  const RasterWave& wave);

// The displaced grid of the OpenGL device: (tw / 16 + 2) x (th / 16 + 2)
// vertices covering -1..+1; `out` gets x, y pairs in row-major order.
int raster_grid_columns(int texture_width);
int raster_grid_rows(int texture_height);
void raster_grid_positions(int columns, int rows, const RasterWave& wave, float* out);

// The sprite's node draws it with its wave; false when it has none to draw
// (the caller then draws it plainly). Advances the sprite's state.
bool fx_draw_sprite(RenderDevice* device, KivSprite* sprite, const DrawRecord& record);
// A sprite with a running wave makes every frame a new one.
bool fx_active();
// The sprite record goes: its FX state goes with it.
void fx_sprite_freed(KivSprite* sprite);
// The render system goes: the screen-wide effect and the phase are forgotten.
void fx_reset();

}  // namespace kiv

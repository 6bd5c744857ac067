// Helpers shared by the sprite sources: records, attaching a texture to a
// new sprite, the bilinear scaler and the image filters.
#pragma once

#include <cstdint>

#include "render/device.h"
#include "render/sprite.h"

namespace kiv {

// A zero-filled record with the defaults of a new sprite (hidden, colour
// 0xFFFFFFFF, scale 1, render mode 1), no texture and no node.
KivSprite* sprite_record(int width, int height, int cell_width, int cell_height, int priority);
void sprite_free_record(KivSprite* sprite);
// A new sprite around the texture, inserted into the list; on failure the
// texture is released too and the result is null.
KivSprite* sprite_attach(KivRenderList* list, Texture* texture, int cell_width, int cell_height,
                         int priority);
bool sprite_hit(KivSprite* sprite, int x, int y, bool alpha_test);
// What the sprite's node draws this frame; false when it draws nothing
// (hidden, or a transition draws it).
bool sprite_draw_record(const KivSprite* sprite, DrawRecord* out);
// The same for a transition that draws the sprite itself: whatever its
// transition field holds; false only when hidden.
bool sprite_transition_record(const KivSprite* sprite, DrawRecord* out);

// The 7-bit fixed-point bilinear scaler: output size min(destination,
// trunc(source x factor)) a side; a factor of exactly 1 both ways copies
// rows. Pitches are in pixels.
void bilinear_scale(const uint32_t* src, int src_width, int src_height, int src_pitch, uint32_t* dst,
                    int dst_width, int dst_height, int dst_pitch, float factor_x, float factor_y);

// One option of KivSpriteSetOption on width x height pixels of rows of
// `pitch`: 1 sepia, 2 grey, 3 soften, 4 negative, 0x105..0x805 blur.
void apply_image_option(uint32_t* pixels, int width, int height, int pitch, uint32_t option);
// The sepia colour (0x00RRGGBB) of a luminance 0-255.
uint32_t sepia_colour(int luminance);

}  // namespace kiv

// Screen effects: the screen as it was is captured when an effect starts,
// and every render pass draws that snapshot over the new scene (faded,
// softened, boxed, mosaicked or wiped through a mask) until the effect ends.
#pragma once

namespace kiv {

class RenderDevice;

// Made once the render system exists (KivInit; tests after render_create),
// gone with render_destroy. False when the snapshot cannot be made.
bool effect_create();
void effect_destroy();

// The render pass asks whether an effect draws this frame (it then composes
// every frame in full), and lets it draw after the render list's nodes.
bool effect_active();
void effect_overlay(RenderDevice* device);

// After a window/full-screen switch the snapshot no longer fits the screen:
// a running effect ends on its next frame.
void effect_mode_switched();

}  // namespace kiv

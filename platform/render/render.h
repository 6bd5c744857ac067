// The renderer's internal interface: the render system (device, texture
// table, active list), the render pass, capture, and the thread's last error.
#pragma once

#include <atomic>
#include <cstdint>

#include "kiv.h"

namespace kiv {

class RenderDevice;
struct Texture;

// Error codes of the thread's last error.
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorInvalidHandle = 6;
void set_last_error(int code);
int last_error();

// The render system exists from KivInit (after the device) to KivUninit.
// Tests set one up around a device of their own. The device stays the
// caller's.
bool render_create(RenderDevice* device, int texture_capacity);
void render_destroy();
RenderDevice* render_device();

// Textures for sprites, sized and padded for the current device.
Texture* texture_create(int width, int height, const char* name);
void texture_release(Texture* texture);
int texture_live_count();

// Anything that shows on screen changed: the next render pass composes a
// new frame. Unchanged frames are not composed or presented again.
void render_changed();

// One frame (frame thread): skipped while the render lock is held or a
// movie plays, and when nothing changed. A lost device asks the frame
// thread for a restore. Returns 1 when the frame is on screen. `shown_new`
// (optional) tells whether new pixels went to the screen.
int render_pass(bool present = true, bool* shown_new = nullptr);
// The frame thread's answer to a loss: check and restore under the lock.
void render_restore();

// Copies the last composed frame (screen size, rows top-down, alpha 0xFF)
// into rows of `width` pixels; 0 when the buffer is too small or there is
// no frame yet.
int render_capture(uint32_t* out, int width, int height);

// The active list's node walk, for the foreground search.
KivRenderList* render_active();

}  // namespace kiv

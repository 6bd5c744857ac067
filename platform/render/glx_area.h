// Showing a part of an OpenGL window on X11 without a swap: the
// GLX_MESA_copy_sub_buffer extension copies a rectangle of the back buffer
// to the window. On a software rasteriser a whole-window present costs
// milliseconds; a click-wait icon's rectangle costs next to nothing.
#pragma once

#include <SDL.h>

namespace kiv {

struct GlxArea {
  void* display = nullptr;  // the X display of the window (Display*)
  unsigned long drawable = 0;
};

// On the thread whose GL context is current on `window`: whether the
// window's GLX can copy a part of its back buffer; fills `out` when it can.
// False on other video drivers and for EGL contexts.
bool glx_area_probe(SDL_Window* window, GlxArea* out);
// Copies the rectangle of w x h at (x, y), counted from the bottom left.
void glx_area_copy(const GlxArea& area, int x, int y, int width, int height);

}  // namespace kiv

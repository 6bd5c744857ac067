// Window modes: the switch between a window and full screen, client sizes
// that keep the screen's aspect, the size limits and the aspect mode. The
// arithmetic is kept in plain functions so that it can be checked alone.
#pragma once

#include "kiv.h"

namespace kiv {

// The client height that keeps the screen's aspect for a client width:
// trunc(width * (screen height / screen width)) in single precision.
int client_height_for(int width, int screen_width, int screen_height);

// The client sizes a window may take: a quarter of the screen to twice it.
struct ClientLimits {
  int min_width, min_height, max_width, max_height;
};
ClientLimits client_limits(int screen_width, int screen_height);

// The size a request for (width, height) gives: the width within the
// limits, the height following it.
void requested_client_size(int width, int screen_width, int screen_height, int* out_width, int* out_height);

// Which side of the window a sizing drag moves.
enum class DragEdge { kLeft, kRight, kTop, kBottom, kTopLeft, kTopRight, kBottomLeft, kBottomRight };

// The decoration around the client area, in pixels.
struct Decoration {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The outer rectangle a drag proposes, corrected so that the client keeps
// the screen's aspect and stays within the limits. The edge decides which
// side gives way: a side edge moves the bottom, a top or bottom edge the
// right, and a corner the side that makes the proposal closer to the screen.
KivRect correct_drag(const KivRect& proposal, DragEdge edge, int screen_width, int screen_height,
                     const Decoration& decoration);

// Where the screen lands in full screen, in window units: the device's
// rectangle on the drawable (drawable_width x drawable_height pixels)
// scaled back into a window of window_width x window_height. False for an
// aspect mode outside 0-3.
bool full_screen_output(int aspect, int window_width, int window_height, int drawable_width, int drawable_height,
                        int screen_width, int screen_height, KivRect* out);

// ---- the window thread ----

// After the window is made: limits, and the sizes the getters report.
void window_modes_start();
// A size change of the window (an SDL size event).
void window_modes_size_event(int width, int height);
// The window moved its client area to (x, y): the live position is the
// outer left and top, in window mode.
void window_modes_moved(int x, int y);
// The live changes, carried out on the window thread.
int window_set_client_size(int width, int height);
int window_set_aspect(int aspect);

// Test hook: the next client-size or aspect change of the device fails
// with this code (0: none).
void window_modes_fail_next(int code);

}  // namespace kiv

// The one mapping between window positions and logical screen pixels. The
// output rectangle comes from the render device (the rectangle it presented
// the last frame into), so the pointer lands on the pixel that is drawn
// there in every window size and aspect mode.
#include <cstdint>

#include "core/state.h"
#include "input/input.h"
#include "render/device.h"

namespace kiv {
namespace {

int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// One axis: `p` in drawable pixels relative to the output's start, `out`
// the output's length, `screen` the logical length.
int64_t axis_to_logical(int64_t p, int64_t out, int64_t screen) {
  // Enlarged or unscaled, each drawable pixel shows the logical pixel under
  // its centre (the devices sample there); reduced, it covers several and
  // the first one counts.
  if (out >= screen) return floor_div((2 * p + 1) * screen, 2 * out);
  return floor_div(p * screen, out);
}

int64_t to_drawable(int64_t v, int window, int drawable) {
  if (window <= 0 || drawable <= 0 || window == drawable) return v;
  return floor_div(v * drawable, window);
}

}  // namespace

LogicalPoint pointer_to_logical(const PointerArea& a, int x, int y) {
  LogicalPoint r;
  const int64_t ow = int64_t{a.output.right} - a.output.left, oh = int64_t{a.output.bottom} - a.output.top;
  if (ow <= 0 || oh <= 0 || a.screen_width <= 0 || a.screen_height <= 0) return r;
  const int64_t px = to_drawable(x, a.window_width, a.drawable_width) - a.output.left;
  const int64_t py = to_drawable(y, a.window_height, a.drawable_height) - a.output.top;
  r.inside = px >= 0 && py >= 0 && px < ow && py < oh;
  const int64_t lx = axis_to_logical(px, ow, a.screen_width);
  const int64_t ly = axis_to_logical(py, oh, a.screen_height);
  r.x = (lx >= a.screen_width || lx < -int64_t{a.screen_width}) ? -1 : static_cast<int>(lx);
  r.y = (ly >= a.screen_height || ly < -int64_t{a.screen_height}) ? -1 : static_cast<int>(ly);
  return r;
}

void logical_to_pointer(const PointerArea& a, int x, int y, int* wx, int* wy) {
  const int64_t ow = int64_t{a.output.right} - a.output.left, oh = int64_t{a.output.bottom} - a.output.top;
  int64_t px = a.output.left, py = a.output.top;
  if (a.screen_width > 0) px += floor_div((2 * int64_t{x} + 1) * ow, 2 * int64_t{a.screen_width});
  if (a.screen_height > 0) py += floor_div((2 * int64_t{y} + 1) * oh, 2 * int64_t{a.screen_height});
  // Back from drawable pixels to window coordinates.
  if (a.drawable_width > 0 && a.window_width > 0) px = floor_div(px * a.window_width, a.drawable_width);
  if (a.drawable_height > 0 && a.window_height > 0) py = floor_div(py * a.window_height, a.drawable_height);
  const auto clamp = [](int64_t v) {
    return static_cast<int>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
  };
  if (wx) *wx = clamp(px);
  if (wy) *wy = clamp(py);
}

bool pointer_area_now(int window_width, int window_height, PointerArea* out) {
  LibState* s = g_state;
  if (!s || !s->device || !out) return false;
  PointerArea a;
  a.window_width = window_width;
  a.window_height = window_height;
  a.screen_width = s->params.screen_width;
  a.screen_height = s->params.screen_height;
  s->device->output(&a.output, &a.drawable_width, &a.drawable_height);
  if (a.drawable_width <= 0 || a.drawable_height <= 0) {
    // Nothing presented yet: the screen fills the window.
    a.drawable_width = window_width;
    a.drawable_height = window_height;
    a.output = {0, 0, window_width, window_height};
  }
  *out = a;
  return true;
}

}  // namespace kiv

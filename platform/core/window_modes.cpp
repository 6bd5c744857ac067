#include "window_modes.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>

#include "core.h"
#include "render/device.h"
#include "render/effect.h"
#include "state.h"
#include "window.h"

namespace kiv {
namespace {

// The window as the window thread last saw it, for getters on any thread:
// its size in window units, its drawable size in pixels and its decoration.
struct SeenWindow {
  std::atomic<int> width{0}, height{0};
  std::atomic<int> pixel_width{0}, pixel_height{0};
  std::atomic<int> left{0}, top{0}, right{0}, bottom{0};
};
SeenWindow g_seen;
std::atomic<int> g_fail_next{0};

// Leaving full screen, the window manager restores the window in steps of
// its own, which may end somewhere else than the place asked for. For a
// moment the window is put back wherever it lands (window thread only).
struct WayBack {
  bool pending = false;
  uint32_t until = 0;
  int x = 0, y = 0;  // client position
};
WayBack g_way_back;
// The client position of the last move (window thread only).
int g_client_x = INT32_MIN, g_client_y = INT32_MIN;
constexpr uint32_t kWayBackMs = 1500;

// Puts the window's frame at (x, y). SDL takes the client's place and turns
// it into the frame's with the decoration it last read from the window
// manager; just after leaving full screen that is still the full-screen one
// (none), and the client's place asked for would become the frame's. Asked
// with the decoration SDL itself takes off, the frame lands where it should
// whatever SDL has read so far.
void place_frame(SDL_Window* window, int x, int y) {
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) top = left = 0;
  SDL_SetWindowPosition(window, x + left, y + top);
}

bool way_back_pending() {
  if (g_way_back.pending && static_cast<int32_t>(SDL_GetTicks() - g_way_back.until) >= 0) g_way_back.pending = false;
  return g_way_back.pending;
}

// Live parameters are changed on the window thread and read anywhere.
int live(int& field) { return std::atomic_ref<int>(field).load(std::memory_order_relaxed); }
void set_live(int& field, int value) { std::atomic_ref<int>(field).store(value, std::memory_order_relaxed); }

// The largest window a full-screen switch may need; the limits of window
// mode would hold a monitor larger than twice the screen back.
constexpr int kUnlimited = 16384;

bool in_full_screen() { return g_state && live(g_state->params.full_screen) != 0; }

void look_at_window() {
  LibState* s = g_state;
  if (!s || !s->window) return;
  int w = 0, h = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(s->window, &w, &h);
  SDL_GetWindowSizeInPixels(s->window, &pw, &ph);
  g_seen.width = w;
  g_seen.height = h;
  g_seen.pixel_width = pw > 0 ? pw : w;
  g_seen.pixel_height = ph > 0 ? ph : h;
  // The decoration of window mode: full screen has none, and the way back
  // needs the window's own.
  // A window on its way back from full screen may report no decoration for
  // a moment; a window manager that decorates nothing keeps them at 0.
  int top = 0, left = 0, bottom = 0, right = 0;
  if (!in_full_screen() && SDL_GetWindowBordersSize(s->window, &top, &left, &bottom, &right) == 0 &&
      top + left + bottom + right > 0) {
    g_seen.left = left;
    g_seen.top = top;
    g_seen.right = right;
    g_seen.bottom = bottom;
  }
}

void apply_limits(bool window_mode) {
  LibState* s = g_state;
  if (!s || !s->window) return;
  const ClientLimits l = client_limits(s->params.screen_width, s->params.screen_height);
  if (window_mode) {
    SDL_SetWindowMaximumSize(s->window, l.max_width, l.max_height);
    SDL_SetWindowMinimumSize(s->window, l.min_width, l.min_height);
  } else {
    SDL_SetWindowMaximumSize(s->window, kUnlimited, kUnlimited);
  }
}

int take_failure() { return g_fail_next.exchange(0); }

// The output rectangle of full screen, in window units, as the getters
// report it.
bool output_now(KivRect* r) {
  LibState* s = g_state;
  return full_screen_output(live(s->params.aspect_mode), g_seen.width, g_seen.height, g_seen.pixel_width,
                            g_seen.pixel_height, s->params.screen_width, s->params.screen_height, r);
}

}  // namespace

int client_height_for(int width, int sw, int sh) {
  if (sw <= 0) return 0;
  return static_cast<int>(static_cast<float>(width) * (static_cast<float>(sh) / static_cast<float>(sw)));
}

ClientLimits client_limits(int sw, int sh) { return {sw / 4, sh / 4, sw * 2, sh * 2}; }

void requested_client_size(int width, int sw, int sh, int* out_width, int* out_height) {
  const ClientLimits l = client_limits(sw, sh);
  const int w = std::clamp(width, l.min_width, l.max_width);
  *out_width = w;
  *out_height = std::clamp(client_height_for(w, sw, sh), l.min_height, l.max_height);
}

KivRect correct_drag(const KivRect& p, DragEdge edge, int sw, int sh, const Decoration& d) {
  if (sw <= 0 || sh <= 0) return p;
  const ClientLimits l = client_limits(sw, sh);
  const int extra_w = d.left + d.right, extra_h = d.top + d.bottom;
  const int64_t cw = std::clamp(p.right - p.left - extra_w, l.min_width, l.max_width);
  const int64_t ch = std::clamp(p.bottom - p.top - extra_h, l.min_height, l.max_height);
  const int target_w = static_cast<int>(ch * sw / sh);  // follows the height
  const int target_h = static_cast<int>(cw * sh / sw);  // follows the width
  // The screen is relatively wider than the proposal.
  const bool wider = int64_t{sw} * ch > cw * int64_t{sh};
  bool width_follows = false;
  switch (edge) {
    case DragEdge::kLeft:
    case DragEdge::kRight:
      width_follows = false;
      break;
    case DragEdge::kTop:
    case DragEdge::kBottom:
      width_follows = true;
      break;
    case DragEdge::kBottomRight:
      // Same ratio: either way gives the proposal itself.
      width_follows = wider && int64_t{sw} * ch != cw * int64_t{sh};
      break;
    default:
      width_follows = wider;
      break;
  }
  int fw = width_follows ? target_w : static_cast<int>(cw);
  int fh = width_follows ? static_cast<int>(ch) : target_h;
  fw = std::clamp(fw, l.min_width, l.max_width);
  fh = std::clamp(fh, l.min_height, l.max_height);
  const bool moves_left = edge == DragEdge::kLeft || edge == DragEdge::kTopLeft || edge == DragEdge::kBottomLeft;
  const bool moves_top = edge == DragEdge::kTop || edge == DragEdge::kTopLeft || edge == DragEdge::kTopRight;
  KivRect r = p;
  if (moves_left)
    r.left = r.right - (fw + extra_w);
  else
    r.right = r.left + fw + extra_w;
  if (moves_top)
    r.top = r.bottom - (fh + extra_h);
  else
    r.bottom = r.top + fh + extra_h;
  return r;
}

bool full_screen_output(int aspect, int ww, int wh, int pw, int ph, int sw, int sh, KivRect* out) {
  if (pw <= 0 || ph <= 0) pw = ww, ph = wh;
  KivRect r;
  if (!aspect_rect(aspect, pw, ph, sw, sh, &r)) return false;
  if (ww > 0 && wh > 0 && (pw != ww || ph != wh)) {
    const auto scale = [](int v, int to, int from) { return static_cast<int>(int64_t{v} * to / from); };
    r = {scale(r.left, ww, pw), scale(r.top, wh, ph), scale(r.right, ww, pw), scale(r.bottom, wh, ph)};
  }
  *out = r;
  return true;
}

void window_modes_fail_next(int code) { g_fail_next = code; }

void window_modes_start() {
  LibState* s = g_state;
  if (!s) return;
  KivSystemParameters& p = s->params;
  // An aspect mode the device does not know (a damaged config.dat) is
  // refused: the default letterbox stands in.
  if (p.aspect_mode < 0 || p.aspect_mode > 3) p.aspect_mode = 1;
  const ClientLimits l = client_limits(p.screen_width, p.screen_height);
  p.client_width = std::clamp(p.client_width, l.min_width, l.max_width);
  p.client_height = std::clamp(p.client_height, l.min_height, l.max_height);
  apply_limits(true);
  look_at_window();
  g_way_back.pending = false;
  g_client_x = g_client_y = INT32_MIN;
}

void window_modes_moved(int x, int y) {
  LibState* s = g_state;
  if (!s || !s->window || in_full_screen()) return;
  look_at_window();
  if (way_back_pending()) {
    // Back where it was: the live position still holds the place.
    if (x != g_way_back.x || y != g_way_back.y)
      place_frame(s->window, live(s->params.x), live(s->params.y));
    else
      g_way_back.pending = false;
    g_client_x = g_way_back.x;
    g_client_y = g_way_back.y;
    return;
  }
  // The same place reported again (a decoration that changes on the way
  // back from full screen) is no move.
  if (x == g_client_x && y == g_client_y) return;
  g_client_x = x;
  g_client_y = y;
  set_live(s->params.x, x - g_seen.left);
  set_live(s->params.y, y - g_seen.top);
}

void window_modes_size_event(int, int) {
  LibState* s = g_state;
  if (!s || !s->window) return;
  look_at_window();
  if (!s->running || g_system_end || in_full_screen()) return;
  if (SDL_GetWindowFlags(s->window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)) return;
  // A size the player gave the window (a drag the window manager carried
  // out): the height follows the width, so the client keeps the screen's
  // aspect. The window's size now counts, not the event's, which may be
  // older than a mode switch.
  const int w = g_seen.width, h = g_seen.height;
  if (w == live(s->params.client_width) && h == live(s->params.client_height)) return;
  if (way_back_pending()) {
    SDL_SetWindowSize(s->window, live(s->params.client_width), live(s->params.client_height));
    return;
  }
  KivChangeWindowSize(w, h);
}

int window_set_full_screen(int full_screen) {
  LibState* s = g_state;
  if (!s || !s->window) return 0;
  const int m = full_screen ? 1 : 0;
  if (!s->running || m == live(s->params.full_screen) || (s->params.window_options & kKivWindowFixedMode)) return 1;
  if (!s->window_changes_enabled) return 1;
  // The decoration as it is now, for the way back.
  if (m) look_at_window();
  set_live(s->params.full_screen, m);
  const uint32_t flags = SDL_GetWindowFlags(s->window);
  if (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)) SDL_RestoreWindow(s->window);
  if (m) apply_limits(false);
  if (SDL_SetWindowFullscreen(s->window, m ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    std::fprintf(stderr, "Kiv: the window mode could not change: %s\n", SDL_GetError());
    set_live(s->params.full_screen, m ? 0 : 1);
    if (m) apply_limits(true);
    return 0;
  }
  if (!m) {
    // Back to the window the player had: its client size and its place.
    apply_limits(true);
    g_way_back = {true, SDL_GetTicks() + kWayBackMs, live(s->params.x) + g_seen.left,
                  live(s->params.y) + g_seen.top};
    SDL_SetWindowSize(s->window, live(s->params.client_width), live(s->params.client_height));
    place_frame(s->window, live(s->params.x), live(s->params.y));
  } else {
    g_way_back.pending = false;
  }
  look_at_window();
  if (s->device) s->device->invalidate();
  effect_mode_switched();
  return 1;
}

int window_set_client_size(int width, int height) {
  LibState* s = g_state;
  if (!s || !s->window) return 0;
  if (in_full_screen() || (SDL_GetWindowFlags(s->window) & SDL_WINDOW_MINIMIZED)) return 1;
  KivSystemParameters& p = s->params;
  int w = width, h = height;
  if (w != live(p.client_width) || h != live(p.client_height))
    requested_client_size(width, p.screen_width, p.screen_height, &w, &h);
  if (const int code = take_failure()) {
    // The window keeps its size, and so do the live values that the saved
    // configuration takes.
    char text[128];
    std::snprintf(text, sizeof(text), "ウインドウサイズの変更に失敗しました。\n[%08X]", static_cast<unsigned>(code));
    message_box(text, p.title, kKivMbOk);
    return 0;
  }
  set_live(p.client_width, w);
  set_live(p.client_height, h);
  SDL_SetWindowSize(s->window, w, h);
  SDL_ShowWindow(s->window);
  look_at_window();
  if (s->device) s->device->invalidate();
  return 1;
}

int window_set_aspect(int aspect) {
  LibState* s = g_state;
  if (!s || aspect < 0 || aspect > 3) return 0;
  KivSystemParameters& p = s->params;
  const int before = live(p.aspect_mode);
  set_live(p.aspect_mode, aspect);
  if (const int code = take_failure()) {
    // The failing mode is never kept: the saved configuration would start
    // every later run with it.
    set_live(p.aspect_mode, before);
    char text[128];
    std::snprintf(text, sizeof(text), "アスペクト処理の変更に失敗しました。\n[%08X]", static_cast<unsigned>(code));
    message_box(text, p.title, kKivMbOk);
    KivEnd();
    return 0;
  }
  if (s->device) s->device->invalidate();
  return 1;
}

}  // namespace kiv

using namespace kiv;

extern "C" int KivChangeWindowSize(int width, int height) {
  LibState* s = g_state;
  if (!s || !s->running || g_system_end) return 0;
  if (in_full_screen()) return 1;
  Message m;
  m.id = kFrameSize;
  m.wparam = static_cast<uint32_t>(width);
  m.lparam = height;
  return s->frame.queue.post(std::move(m)) ? 1 : 0;
}

extern "C" int KivChangeAspectMode(int mode) {
  LibState* s = g_state;
  if (!s || !s->running || g_system_end) return 0;
  if (mode < 0 || mode > 3) return 0;
  Message m;
  m.id = kFrameAspect;
  m.wparam = static_cast<uint32_t>(mode);
  return s->frame.queue.post(std::move(m)) ? 1 : 0;
}

extern "C" int KivWindowChangeEnable(int enabled) {
  if (!g_state) return 0;
  g_state->window_changes_enabled = enabled ? 1 : 0;
  return 1;
}

extern "C" int KivWindowChangeEnableIs(void) { return g_state ? g_state->window_changes_enabled.load() : 0; }

extern "C" int KivWindowGetPos(int* x, int* y) {
  LibState* s = g_state;
  if (!s) return 0;
  int px = live(s->params.x), py = live(s->params.y);
  KivRect r;
  if (in_full_screen() && output_now(&r)) px = r.left, py = r.top;
  if (x) *x = px;
  if (y) *y = py;
  return 1;
}

extern "C" int KivGetWindowSize(int* width, int* height) {
  LibState* s = g_state;
  if (!s || (!width && !height)) return 0;
  int w = live(s->params.client_width), h = live(s->params.client_height);
  KivRect r;
  if (in_full_screen() && output_now(&r)) w = r.right - r.left, h = r.bottom - r.top;
  if (width) *width = w;
  if (height) *height = h;
  return 1;
}

extern "C" int GetMinWindowSize(int* width, int* height) {
  LibState* s = g_state;
  if (!s) return 0;
  const ClientLimits l = client_limits(s->params.screen_width, s->params.screen_height);
  const int w = l.min_width + g_seen.left + g_seen.right;
  const int h = l.min_height + g_seen.top + g_seen.bottom;
  if (width) *width = w;
  if (height) *height = h;
  return h;
}

extern "C" int KivWindowSetPos(int x, int y) {
  LibState* s = g_state;
  if (!s || !s->window) return 0;
  set_live(s->params.x, x);
  set_live(s->params.y, y);
  const auto move = [x, y] {
    LibState* st = g_state;
    if (st && st->window && !in_full_screen())
      place_frame(st->window, x, y);
    return 1;
  };
  if (on_window_thread()) return move();
  // Carried out by the window thread; the caller does not wait for it.
  Message m;
  m.id = kWindowInvoke;
  m.call = move;
  return post_to_window(std::move(m)) ? 1 : 0;
}

// The monitor that holds the centre of the game window (the first one
// without a window).
extern "C" int KivGetMonitorSize(int* width, int* height) {
  LibState* s = g_state;
  if (!s || (!width && !height)) return 0;
  int display = s->window ? SDL_GetWindowDisplayIndex(s->window) : 0;
  if (display < 0) display = 0;
  SDL_Rect r{};
  if (SDL_GetDisplayBounds(display, &r) != 0) return 0;
  if (width) *width = r.w;
  if (height) *height = r.h;
  return 1;
}

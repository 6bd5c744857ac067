// The mouse cursor: a system cursor or a 32-bit TGA image, its position in
// logical pixels, and hiding it after a while without movement. Every SDL
// cursor call runs on the window thread.
#include <atomic>
#include <cstring>

#include "core/core.h"
#include "core/state.h"
#include "input/input.h"

namespace kiv {
namespace {

constexpr size_t kTgaHeaderSize = 18;

struct CursorState {
  SDL_Cursor* image = nullptr;  // window thread
  SDL_Cursor* hand = nullptr;   // window thread, the debug tool's
  bool selected = false;        // the window shows `image`
  std::atomic<int> auto_hide_ms{0};
  std::atomic<uint32_t> last_move{0};
  std::atomic<bool> pinned{false};
  std::atomic<bool> shown{true};
  std::atomic<bool> hide_posted{false};
};

CursorState g_cursor;

void show() {
  SDL_ShowCursor(SDL_ENABLE);
  g_cursor.shown = true;
}

void hide() {
  if (g_cursor.pinned) return;
  SDL_ShowCursor(SDL_DISABLE);
  g_cursor.shown = false;
}

// Window thread, asked by the frame: the idle time may have been cut short
// by a move since the request.
void hide_if_idle(int) {
  g_cursor.hide_posted = false;
  const int ms = g_cursor.auto_hide_ms;
  if (ms > 0 && clock_now() - g_cursor.last_move >= static_cast<uint32_t>(ms)) hide();
}

// Window thread: makes `cursor` the window's cursor and frees the one it
// replaces.
int select_image(SDL_Cursor* cursor) {
  if (!cursor) return 0;
  SDL_Cursor* old = g_cursor.image;
  g_cursor.image = cursor;
  g_cursor.selected = true;
  SDL_SetCursor(cursor);
  if (old && old != cursor) SDL_FreeCursor(old);
  return 1;
}

void release_image() {
  if (!g_cursor.image) return;
  if (g_cursor.selected) SDL_SetCursor(SDL_GetDefaultCursor());
  g_cursor.selected = false;
  SDL_FreeCursor(g_cursor.image);
  g_cursor.image = nullptr;
}

// The traditional system cursor ids.
bool system_cursor_of(uintptr_t id, SDL_SystemCursor* out) {
  struct Entry {
    uintptr_t id;
    SDL_SystemCursor cursor;
  };
  static const Entry kTable[] = {
      {32512, SDL_SYSTEM_CURSOR_ARROW},     {32513, SDL_SYSTEM_CURSOR_IBEAM},
      {32514, SDL_SYSTEM_CURSOR_WAIT},      {32515, SDL_SYSTEM_CURSOR_CROSSHAIR},
      {32516, SDL_SYSTEM_CURSOR_ARROW},     {32642, SDL_SYSTEM_CURSOR_SIZENWSE},
      {32643, SDL_SYSTEM_CURSOR_SIZENESW},  {32644, SDL_SYSTEM_CURSOR_SIZEWE},
      {32645, SDL_SYSTEM_CURSOR_SIZENS},    {32646, SDL_SYSTEM_CURSOR_SIZEALL},
      {32648, SDL_SYSTEM_CURSOR_NO},        {32649, SDL_SYSTEM_CURSOR_HAND},
      {32650, SDL_SYSTEM_CURSOR_WAITARROW},
  };
  for (const Entry& e : kTable) {
    if (e.id != id) continue;
    *out = e.cursor;
    return true;
  }
  return false;
}

// Reads a game file whole into the work buffer.
const uint8_t* read_cursor_file(const char* name, size_t* size) {
  KivFileRange range{};
  const int fd = KivFileCreate(name, &range);
  if (fd < 0) return nullptr;
  const int64_t length = range.size == 0xFFFFFFFFu ? KivFileSize(fd) : int64_t{range.size};
  void* data = memory_pool_read(fd, length, kMemoryPoolSize);
  KivFileClose(fd);
  if (!data) return nullptr;
  *size = static_cast<size_t>(length);
  return static_cast<const uint8_t*>(data);
}

}  // namespace

bool cursor_pixels_from_tga(const uint8_t* data, size_t size, int* width, int* height,
                            std::vector<uint32_t>* pixels) {
  if (!data || size < kTgaHeaderSize) return false;
  const int w = data[12] | data[13] << 8;
  const int h = data[14] | data[15] << 8;
  if (w == 0 || h == 0) return false;
  const size_t row = static_cast<size_t>(w) * 4;
  if ((size - kTgaHeaderSize) / row < static_cast<size_t>(h)) return false;
  pixels->resize(static_cast<size_t>(w) * h);
  // Rows are stored bottom-up; the pixel bytes B, G, R, A are an ARGB word.
  for (int y = 0; y < h; ++y)
    std::memcpy(pixels->data() + static_cast<size_t>(y) * w, data + kTgaHeaderSize + row * (h - 1 - y), row);
  *width = w;
  *height = h;
  return true;
}

void cursor_moved() {
  g_cursor.last_move = clock_now();
  if (g_state && g_state->movie)
    hide();
  else if (!g_cursor.shown)
    show();
}

void cursor_frame_check(bool inside, uint32_t now) {
  const int ms = g_cursor.auto_hide_ms;
  if (ms <= 0 || !inside || !g_cursor.shown || g_cursor.pinned) return;
  if (now - g_cursor.last_move < static_cast<uint32_t>(ms)) return;
  if (g_cursor.hide_posted.exchange(true)) return;
  Message m;
  m.id = kWindowCall;
  m.wparam = reinterpret_cast<uintptr_t>(&hide_if_idle);
  if (!post_to_window(std::move(m))) g_cursor.hide_posted = false;
}

void cursor_pin(bool pinned) {
  g_cursor.pinned = pinned;
  if (pinned) show();
}

bool cursor_shown() { return g_cursor.shown; }

// Window thread, asked when a full-screen movie starts (1) or ends (0).
void cursor_for_movie(int playing) {
  if (playing)
    hide();
  else if (!g_cursor.shown)
    show();
}

void cursor_debug_hand(int holding) {
  if (holding) {
    if (!g_cursor.hand) g_cursor.hand = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
    if (g_cursor.hand) SDL_SetCursor(g_cursor.hand);
    return;
  }
  SDL_SetCursor(g_cursor.selected && g_cursor.image ? g_cursor.image : SDL_GetDefaultCursor());
}

void cursor_destroy() {
  release_image();
  if (g_cursor.hand) {
    SDL_SetCursor(SDL_GetDefaultCursor());
    SDL_FreeCursor(g_cursor.hand);
    g_cursor.hand = nullptr;
  }
  g_cursor.auto_hide_ms = 0;
  g_cursor.pinned = false;
  g_cursor.hide_posted = false;
  if (!g_cursor.shown) show();
}

}  // namespace kiv

using kiv::g_cursor;

extern "C" int KivSetCursor(const char* name, int kind, int hot_x, int hot_y) {
  if (!kiv::g_state) return 0;
  if ((kind & 0xFFFF) == 1) {
    // The "name" is a system cursor id.
    SDL_SystemCursor id;
    if (!kiv::system_cursor_of(reinterpret_cast<uintptr_t>(name), &id)) return 0;
    return kiv::send_to_window([id] { return kiv::select_image(SDL_CreateSystemCursor(id)); });
  }
  if (!name) return 0;
  // The new image is built before the old one goes: a file that is missing
  // or broken leaves the cursor as it was.
  size_t size = 0;
  const uint8_t* data = kiv::read_cursor_file(name, &size);
  int w = 0, h = 0;
  std::vector<uint32_t> pixels;
  if (!data || !kiv::cursor_pixels_from_tga(data, size, &w, &h, &pixels)) return 0;
  const int hx = hot_x < 0 ? 0 : hot_x >= w ? w - 1 : hot_x;
  const int hy = hot_y < 0 ? 0 : hot_y >= h ? h - 1 : hot_y;
  return kiv::send_to_window([&] {
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return 0;
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, hx, hy);
    SDL_FreeSurface(surface);
    return kiv::select_image(cursor);
  });
}

extern "C" void KivReleaseCursor(void) {
  if (!kiv::g_state) return;
  kiv::send_to_window([] {
    kiv::release_image();
    return 1;
  });
}

extern "C" void KivDeleteCursor(void) {
  if (!kiv::g_state) return;
  kiv::send_to_window([] {
    // The window stops showing the image; the image itself stays until
    // KivReleaseCursor.
    if (g_cursor.selected) SDL_SetCursor(SDL_GetDefaultCursor());
    g_cursor.selected = false;
    return 1;
  });
}

extern "C" int KivCursorSetPos(int x, int y) {
  kiv::LibState* s = kiv::g_state;
  if (!s || !s->window) return 0;
  int ww = 0, wh = 0;
  kiv::send_to_window([&] {
    SDL_GetWindowSize(s->window, &ww, &wh);
    return 1;
  });
  kiv::PointerArea area;
  if (!kiv::pointer_area_now(ww, wh, &area)) return 0;
  int wx = 0, wy = 0;
  kiv::logical_to_pointer(area, x, y, &wx, &wy);
  const int done = kiv::send_to_window([&] {
    SDL_WarpMouseInWindow(s->window, wx, wy);
    kiv::input_pointer_warped(wx, wy);
    return 1;
  });
  kiv::input_override_mouse(x, y);
  return done;
}

// Whether a touch device is there to take input.
extern "C" int KivInputTouchIs(void) { return kiv::g_state && SDL_GetNumTouchDevices() > 0 ? 1 : 0; }

extern "C" void KivCursorSetAutoHideTime(int milliseconds) {
  g_cursor.auto_hide_ms = milliseconds > 0 ? milliseconds : 0;
  g_cursor.last_move = kiv::clock_now();
}

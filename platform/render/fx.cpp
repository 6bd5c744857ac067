// FX effects: the raster wave's state (fade in on start, fade out on stop),
// its parameters for each frame, the screen-wide node and the exports.
//
// Everything here runs under the render lock: the exports from the script's
// thread, the procedures from the render pass.
#include "render/fx.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

#include "render/device.h"
#include "render/render.h"
#include "render/soft_pixels.h"
#include "render/sprite.h"

namespace kiv {
namespace {

constexpr int32_t kFxNone = 0;
constexpr int32_t kFxRunning = 1;
constexpr int32_t kFxStopping = 2;
constexpr unsigned kFxIndexMask = 0x0FFFFFFF;
// The one row of the effect table: the raster wave.
constexpr unsigned kFxEffectCount = 1;

struct FxState {
  int32_t direction = 0;  // 0 fading in, 1 fading out
  uint32_t start = 0;
  int32_t duration = 0;  // fade time in ms; 0 or less: no fade
  int32_t state = kFxNone;
  uint32_t index = 0;
  KivRasterParameters user{};
  uint32_t generation = 0;  // of the render system its count was taken in
};

struct ScreenFx {
  bool exists = false;  // from a start to KivReleaseFxEffect
  int32_t key = 0;
  FxState fx;
};

ScreenFx g_screen;
// Sprites whose wave is running or stopping: their frames change every pass.
// A sprite record may outlive the render system it was counted in; the
// generation keeps it out of the next one's count.
std::atomic<int> g_moving_sprites{0};
uint32_t g_generation = 1;
// The phase origin every wave shares.
bool g_phase_set = false;
uint32_t g_phase_origin = 0;

void set_state(FxState& fx, int32_t state, bool sprite) {
  if (sprite && (fx.state != kFxNone) != (state != kFxNone)) {
    if (state != kFxNone) {
      ++g_moving_sprites;
      fx.generation = g_generation;
    } else if (fx.generation == g_generation) {
      --g_moving_sprites;
    }
  }
  fx.state = state;
}

// A fade-out that has run its time ends the effect.
void advance(FxState& fx, uint32_t now, bool sprite) {
  if (fx.state == kFxStopping && (fx.duration <= 0 || now - fx.start >= static_cast<uint32_t>(fx.duration)))
    set_state(fx, kFxNone, sprite);
}

float phase(int32_t period, uint32_t now) {
  if (!g_phase_set) {
    g_phase_origin = now;
    g_phase_set = true;
  }
  // A period of 0 or less is a wave that stands still.
  if (period <= 0) return 0;
  const uint32_t elapsed = now - g_phase_origin;
  if (elapsed >= static_cast<uint32_t>(period)) {
    g_phase_origin = now;
    return 1.0f;
  }
  return static_cast<float>(elapsed) / static_cast<float>(period);
}

// This frame's wave. A fade of 0 ms or less is complete at once.
RasterWave working(const FxState& fx, uint32_t now) {
  float x = 1;
  if (fx.duration > 0)
    x = std::min(static_cast<float>(now - fx.start) / static_cast<float>(fx.duration), 1.0f);
  const float strength = fx.direction == 0 ? x : 1 - x;
  RasterWave w;
  w.offset = phase(fx.user.period, now);
  w.ux = fx.user.undulate_x * strength;
  w.uy = fx.user.undulate_y * strength;
  return w;
}

bool drawing_enabled() { return KivEffectEnableIs() != 0; }

// Commands 0-2 on one state. `sprite` keeps the count of moving sprites.
int command(FxState& fx, unsigned index, int cmd, int value, const void* parameters, bool sprite) {
  const uint32_t now = KivtimeGetTime();
  advance(fx, now, sprite);
  switch (cmd) {
    case kKivFxStopNow:
      set_state(fx, kFxNone, sprite);
      fx.user = {};
      return 1;
    case kKivFxStart:
      if (fx.state != kFxNone) return 0;
      if (!parameters) return set_last_error(kErrorInvalidHandle), 0;
      std::memcpy(&fx.user, parameters, sizeof(fx.user));
      fx.index = index;
      fx.direction = 0;
      fx.start = now;
      fx.duration = value;
      set_state(fx, kFxRunning, sprite);
      return 1;
    case kKivFxStop:
      if (fx.state == kFxNone) return 1;
      fx.direction = 1;
      fx.start = now;
      fx.duration = value;
      set_state(fx, kFxStopping, sprite);
      return 1;
    default:
      return 0;
  }
}

// The screen-wide node: everything drawn before it waves. Once the effect has
// ended (and effects draw) the node goes; the state stays until release.
int screen_proc(void*, void* user) {
  auto* screen = static_cast<ScreenFx*>(user);
  FxState& fx = screen->fx;
  const bool enabled = drawing_enabled();
  if (fx.state != kFxNone) {
    const uint32_t now = KivtimeGetTime();
    const RasterWave wave = working(fx, now);
    advance(fx, now, false);
    RenderDevice* device = render_device();
    if (enabled && device) device->raster_screen(wave);
  }
  return fx.state == kFxNone && enabled ? 0 : 1;
}

// The screen node, found by what it is rather than kept: the node removes
// itself when the effect ends, and a list going away frees it too.
void remove_screen_node() {
  KivRenderList* list = render_active();
  for (KivRenderNode* n = list ? list->head.next : nullptr; n; n = n->next) {
    if (n->user == &g_screen && n->proc == screen_proc) {
      render_node_remove(n);
      return;
    }
  }
}

int screen_command(const void* target, int cmd, int value, const void* parameters) {
  if (cmd == kKivFxStart) {
    if (g_screen.exists) return 0;
    if (!target || !parameters) return set_last_error(kErrorInvalidHandle), 0;
    KivRenderList* list = render_active();
    if (!list) return set_last_error(kErrorInvalidHandle), 0;
    ScreenFx fresh;
    fresh.key = *static_cast<const int32_t*>(target);
    if (!command(fresh.fx, 0, cmd, value, parameters, false)) return 0;
    if (!KivRenderInsert(list, &g_screen, screen_proc, fresh.key)) return 0;
    fresh.exists = true;
    g_screen = fresh;
    return 1;
  }
  if (!g_screen.exists) return cmd == kKivFxStopNow || cmd == kKivFxStop ? 1 : 0;
  const int result = command(g_screen.fx, 0, cmd, value, parameters, false);
  render_changed();
  return result;
}

FxState* sprite_state(KivSprite* sprite, bool make) {
  if (!sprite->effect && make) sprite->effect = new (std::nothrow) FxState;
  return static_cast<FxState*>(sprite->effect);
}

int sprite_command(KivSprite* sprite, unsigned index, int cmd, int value, const void* parameters) {
  if (!sprite) return set_last_error(kErrorInvalidHandle), 0;
  if (index >= kFxEffectCount) return 0;
  FxState* fx = sprite_state(sprite, cmd == kKivFxStart);
  if (!fx) return cmd == kKivFxStart ? (set_last_error(kErrorInvalidHandle), 0) : 1;
  const int result = command(*fx, index, cmd, value, parameters, true);
  render_changed();
  return result;
}

}  // namespace

const int32_t* raster_sine_table() {
  static const auto table = [] {
    struct Table {
      int32_t v[512];
    } t{};
    for (int i = 0; i < 512; ++i)
      t.v[i] = static_cast<int32_t>(std::lround(65536.0 * std::sin(2 * std::numbers::pi * i / 512)));
    return t;
  }();
  return table.v;
}

// The amplitudes take the other axis's size (a long-standing quirk that the
// look of existing games depends on); products are taken in 64 bits, so no
// percentage overflows.
void raster_remap(const uint32_t* src, int src_pitch, uint32_t* dst, int dst_pitch, int width, int height,
                  const RasterWave& wave) {
  if (width <= 0 || height <= 0) return;
  const auto amplitude = [](double v) {
    if (!(v == v)) return int64_t{0};
    return static_cast<int64_t>(std::clamp(v, -1.0e12, 1.0e12));
  };
  const int64_t gx = amplitude(height * static_cast<double>(wave.ux) * 0.1);
  const int64_t gy = amplitude(width * static_cast<double>(wave.uy) * 0.1);
  const int64_t k = amplitude(511 * static_cast<double>(wave.offset));
  const int32_t* sine = raster_sine_table();
  for (int i = 0; i < height; ++i) {
    const uint32_t* from = src + static_cast<size_t>(i) * src_pitch;
    uint32_t* to = dst + static_cast<size_t>(i) * dst_pitch;
    if (to != from) std::copy_n(from, width, to);
  }
  if (gx == 0 && gy == 0) return;
  for (int i = 0; i < height; ++i) {
    const int64_t dx = gx == 0 ? 0 : (gx * sine[(k + i) & 511]) >> 16;
    uint32_t* to = dst + static_cast<size_t>(i) * dst_pitch;
    if (gy == 0) {
      // The whole row moves by dx: one copy of the part that stays inside.
      if (dx <= -width || dx >= width) continue;
      const int64_t first = std::max<int64_t>(0, -dx), last = std::min<int64_t>(width, width - dx);
      std::copy_n(src + static_cast<size_t>(i) * src_pitch + static_cast<size_t>(first + dx), last - first,
                  to + first);
      continue;
    }
    for (int j = 0; j < width; ++j) {
      const int64_t dy = gy == 0 ? 0 : (gy * sine[(k + j) & 511]) >> 16;
      const int64_t sx = j + dx, sy = i + dy;
      if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
      to[j] = src[static_cast<size_t>(sy) * src_pitch + static_cast<size_t>(sx)];
    }
  }
}

int raster_grid_columns(int texture_width) { return texture_width / 16 + 2; }
int raster_grid_rows(int texture_height) { return texture_height / 16 + 2; }

// The horizontal shift runs down the rows; the vertical one runs on through
// the vertices in row-major order, not restarting for each row.
void raster_grid_positions(int columns, int rows, const RasterWave& wave, float* out) {
  const float* sine = soft::sine_table();
  const int64_t k = static_cast<int64_t>(std::trunc(511 * static_cast<double>(wave.offset)));
  const int64_t row_step = 511 / rows, column_step = 511 / columns;
  const float ax = wave.ux * 0.1f, ay = wave.uy * 0.1f;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      const int64_t m = int64_t{i} * columns + j;
      float x = 2.0f * j / static_cast<float>(columns - 1) - 1;
      float y = 1 - 2.0f * i / static_cast<float>(rows - 1);
      x += sine[(k + (i + 1) * row_step) & 511] * ax;
      y += sine[(k + (m + 1) * column_step) & 511] * ay;
      out[m * 2] = x;
      out[m * 2 + 1] = y;
    }
  }
}

bool fx_draw_sprite(RenderDevice* device, KivSprite* sprite, const DrawRecord& record) {
  auto* fx = static_cast<FxState*>(sprite->effect);
  if (!fx || fx->state == kFxNone) return false;
  const uint32_t now = KivtimeGetTime();
  const RasterWave wave = working(*fx, now);
  advance(*fx, now, true);
  // Disabled effects still run their time; the sprite shows plainly.
  if (!drawing_enabled() || !device) return false;
  device->draw_raster(record, wave);
  return true;
}

bool fx_active() { return g_moving_sprites.load(std::memory_order_relaxed) > 0; }

void fx_sprite_freed(KivSprite* sprite) {
  auto* fx = static_cast<FxState*>(sprite->effect);
  if (!fx) return;
  set_state(*fx, kFxNone, true);
  delete fx;
  sprite->effect = nullptr;
}

void fx_reset() {
  g_screen = {};
  g_moving_sprites = 0;
  ++g_generation;
  g_phase_set = false;
  g_phase_origin = 0;
}

}  // namespace kiv

using namespace kiv;

extern "C" int KivSetFxEffect(void* target, unsigned flags, int command, int value, const void* parameters) {
  if ((flags & kFxIndexMask) >= kFxEffectCount) return 0;
  if (flags & kKivFxScreen) return screen_command(target, command, value, parameters);
  return sprite_command(static_cast<KivSprite*>(target), flags & kFxIndexMask, command, value, parameters);
}

extern "C" int KivSpriteSetFxEffect(KivSprite* sprite, int index, int command, int value,
                                    const void* parameters) {
  if (index < 0) return 0;
  return sprite_command(sprite, static_cast<unsigned>(index), command, value, parameters);
}

extern "C" int KivReleaseFxEffect(void* target, unsigned flags) {
  if (flags & kKivFxScreen) {
    remove_screen_node();
    g_screen = {};
    render_changed();
    return 1;
  }
  auto* sprite = static_cast<KivSprite*>(target);
  if (!sprite || !sprite->effect) return 0;
  fx_sprite_freed(sprite);
  render_changed();
  return 1;
}

extern "C" int KivGetFxEffectState(void* target, unsigned flags) {
  if (flags & kKivFxScreen) {
    if (!g_screen.exists) return 0;
    advance(g_screen.fx, KivtimeGetTime(), false);
    return g_screen.fx.state;
  }
  return KivSpriteGetFxEffectState(static_cast<KivSprite*>(target));
}

extern "C" int KivSpriteGetFxEffectState(KivSprite* sprite) {
  if (!sprite || !sprite->effect) return 0;
  auto* fx = static_cast<FxState*>(sprite->effect);
  advance(*fx, KivtimeGetTime(), true);
  return fx->state;
}

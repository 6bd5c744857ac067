// The screen shake, the full-screen flash, snow and petals: their commands
// and the frame step.
#include "effects/effects.h"
#include "effects/internal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "context.h"
#include "layers/curves.h"
#include "layers/layers.h"
#include "vm/vm.h"

namespace rovel {
namespace {

constexpr int kFlashPriority = 0;  // in front of everything
constexpr uint32_t kAnySkip = kInputSkipMode | kInputForceSkip | kInputSceneSkip;

bool any_skip(EngineContext& ctx) { return (vm_input_state(ctx) & kAnySkip) != 0; }

// A waiting script goes on; a script that was not waiting (or whose wait
// another path released already) is left alone.
void release_wait(EngineContext& ctx, uint32_t bit) {
  if (!(ctx.effects.waits & bit)) return;
  ctx.effects.waits &= ~bit;
  vm_script_point_pop(ctx);
}

}  // namespace

void start_shake(EngineContext& ctx, int mode, int amplitude, int duration, int targets) {
  ShakeState& sh = ctx.effects.shake;
  sh.state = kShakeRunning;
  sh.start = KivtimeGetTime();
  sh.duration = duration < 0 ? -1 : duration;
  sh.mode = mode;
  sh.amplitude = amplitude;
  sh.duration_argument = duration;
  sh.targets = targets;
  ctx.effects.active |= kEffectShake;
}

namespace {

int random_offset(int range) {
  return static_cast<int>(static_cast<uint32_t>(KivRandomEx()) % static_cast<uint32_t>(range)) - range / 2;
}

// The shake terms of one slot for this frame; `x` and `y` are drawn by the
// caller when all targets move together.
void shake_slot(RenderSlot& s, int mode, int x, int y) {
  if (mode == 0 || mode == 2) s.shake[1] += y;
  if (mode == 1 || mode == 2) s.shake[0] += x;
}

void end_shake(EngineContext& ctx) {
  ctx.effects.shake = {};
  ctx.effects.active &= ~kEffectShake;
  release_wait(ctx, kWaitShake);
}

// The offset range dies out over a finite duration: 2A at the start, at
// least 1. A duration of 0 (a stop during a skip) ends the shake at once.
void step_shake(EngineContext& ctx) {
  ShakeState& sh = ctx.effects.shake;
  const int64_t full = std::max<int64_t>(int64_t{2} * sh.amplitude, 1);
  int64_t range = full;
  if (sh.duration != -1) {
    const uint32_t elapsed = KivtimeGetTime() - sh.start;
    if (sh.duration <= 0 || elapsed >= static_cast<uint32_t>(sh.duration) || any_skip(ctx)) {
      end_shake(ctx);
      return;
    }
    range = static_cast<int64_t>(std::trunc(static_cast<double>(full) * (1.0 - double(elapsed) / sh.duration)));
  }
  const int r = static_cast<int>(std::clamp<int64_t>(range, 1, INT32_MAX));
  LayerRegion& lr = ctx.layers;
  if (sh.targets & kShakeWindowBase) {
    RenderSlot& base = lr.slots[0];
    if (base.in_use) shake_slot(base, sh.mode, random_offset(r), random_offset(r));
  }
  // The window's base named alone is the only target: the layers keep
  // still. Any other targets shake the layers too, each by its own offset
  // unless they move together.
  if (sh.targets == kShakeWindowBase) return;
  const bool together = sh.targets & kShakeTogether;
  const int shared_x = together ? random_offset(r) : 0, shared_y = together ? random_offset(r) : 0;
  for (int layer = 0; layer < kShakenLayerCount; ++layer) {
    const Layer& l = lr.layers[layer];
    if (!l.occupied || (l.flags & kLayerLocked)) continue;
    RenderSlot& s = lr.slots[kLayerSlotBase + layer];
    if (together)
      shake_slot(s, sh.mode, shared_x, shared_y);
    else
      shake_slot(s, sh.mode, random_offset(r), random_offset(r));
  }
}

void release_flash(EngineContext& ctx) {
  FlashState& f = ctx.effects.flash;
  if (f.sprite) KivSpriteRelease(layers_render_list(ctx), f.sprite);
  f = {};
  ctx.effects.active &= ~kEffectFlash;
}

// True when the flash ended now.
bool step_flash(EngineContext& ctx) {
  const FlashState& f = ctx.effects.flash;
  const uint32_t elapsed = KivtimeGetTime() - f.start;
  if (f.duration > 0 && elapsed < static_cast<uint32_t>(f.duration)) return false;
  release_flash(ctx);
  release_wait(ctx, kWaitFlash);
  return true;
}


// ---- snow and petals ----

int random_below(int n) { return static_cast<int>(static_cast<uint32_t>(KivRandomEx()) % static_cast<uint32_t>(n)); }

void release_particles(EngineContext& ctx, ParticleState& state, Particle* particles, int count, uint32_t bit) {
  for (int i = 0; i < count; ++i)
    if (particles[i].sprite) KivSpriteRelease(layers_render_list(ctx), particles[i].sprite);
  std::memset(particles, 0, sizeof(Particle) * count);
  state = {};
  ctx.effects.active &= ~bit;
}

// Placement of a fresh particle: somewhere above the screen (at most two
// screens up), falling past its bottom edge in `per_pixel` ms a pixel less
// `less` ms.
void place_particle(Particle& p, int drift, int height, int per_pixel, int less, uint32_t now) {
  p.x0 = random_below(1920) - 320;
  p.start_x = p.x0 - drift;
  p.start_y = -height - random_below(1440);
  p.end_y = height + kScreenHeight;
  p.duration = std::max((p.end_y - p.start_y) * per_pixel - less, 1);
  p.cycle_start = now;
  KivSpriteSetPos(p.sprite, static_cast<float>(p.start_x), static_cast<float>(p.start_y), 0.0f);
}

int clamp_count(int count, int limit) {
  if (count == 0) return 1;
  if (count < 0 || count > limit) return limit;
  return count;
}

}  // namespace

// Snow: 255 flakes from the image, the first `count` of which fall; each
// shows cell (i mod 3, 0). False, with nothing left behind, when an image
// cannot be loaded.
bool start_snow(EngineContext& ctx, const int32_t* a) {
  EffectRegion& e = ctx.effects;
  release_particles(ctx, e.snow, e.flakes, kSnowCount, kEffectSnow);
  char name[32];
  resolve_file_reference(ctx, name, static_cast<uint32_t>(a[0]), true);
  int w = std::clamp(a[2], -512, 512);
  if (w == 0) w = 1;
  const int k = 512 - std::abs(w), speed = k / 51 + 1;
  const uint32_t now = KivtimeGetTime();
  for (int i = 0; i < kSnowCount; ++i) {
    Particle& p = e.flakes[i];
    p.sprite = load_named_image(ctx, name, 0, 0, 4990 - 10 * (i % 3));
    if (!p.sprite) {
      vm_print(0, "[%d]スプライトの読み込みに失敗。[%s]", ctx.vm.counter, name);
      release_particles(ctx, e.snow, e.flakes, kSnowCount, kEffectSnow);
      return false;
    }
    KivSpriteViewCtrl(p.sprite, 1);
    KivSpriteRectSetPos(p.sprite, static_cast<unsigned>(i % 3), 0);
    p.phase = KivRandomEx() & 511;
    if (a[1] == 0) place_particle(p, w, KivSpriteGetHeight(p.sprite), speed, k * (i % 3), now);
  }
  e.snow.state = kParticlesRunning;
  e.snow.count = clamp_count(a[3], kSnowCount);
  std::memcpy(e.snow.arguments, a, sizeof(e.snow.arguments));
  e.active |= kEffectSnow;
  return true;
}

// Petals: 127 copies of randomly chosen rows of the image (a column of
// rows of up to 8 cells each), scaled by 0.5, 0.75 or 1, each stepping its
// cell column on its own interval.
bool start_petals(EngineContext& ctx, const int32_t* a) {
  EffectRegion& e = ctx.effects;
  release_particles(ctx, e.petals, e.petal_sprites, kPetalCount, kEffectPetals);
  // A scene skip loads pictures as outlines, which have no rows to copy:
  // the petals are kept as what they are, and the skip's end, which
  // rebuilds the scene, lets them fall.
  if (vm_input_state(ctx) & kInputSceneSkip) {
    e.petals.state = kParticlesRunning;
    e.petals.count = clamp_count(a[3], kPetalCount);
    std::memcpy(e.petals.arguments, a, sizeof(e.petals.arguments));
    e.active |= kEffectPetals;
    return true;
  }
  char name[32];
  resolve_file_reference(ctx, name, static_cast<uint32_t>(a[0]), true);
  const int w = std::clamp(a[2], -512, 512);
  KivRenderList* list = layers_render_list(ctx);
  KivSprite* source = load_named_image(ctx, name, 0, 0, 0);
  if (!source) {
    vm_print(0, "sakura graphic load error [%s]", name);
    return false;
  }
  KivSpriteInfo info{};
  KivSpriteGetInfo(source, &info);
  const int width = KivSpriteGetWidth(source), height = KivSpriteGetHeight(source);
  const int cell_height = info.cell_height > 0 ? info.cell_height : height;
  const int cells = std::max(height / std::max(cell_height, 1), 1);
  const uint32_t now = KivtimeGetTime();
  bool ok = true;
  for (int i = 0; i < kPetalCount && ok; ++i) {
    Particle& p = e.petal_sprites[i];
    const float scale = 1.0f - static_cast<float>(2 - i % 3) * 0.25f;
    const int row = random_below(cells);
    const KivRect from{0, row * cell_height, width, (row + 1) * cell_height};
    const KivRect to{0, 0, std::max(static_cast<int>(width * scale), 1),
                     std::max(static_cast<int>(cell_height * scale), 1)};
    p.sprite = KivSpriteCopy(list, source, &from, &to, 5000 - 10 * (i % 3));
    if (!p.sprite) {
      ok = false;
      break;
    }
    KivSpriteViewCtrl(p.sprite, 1);
    KivSpriteRectSetPos(p.sprite, 0, 0);
    p.phase = KivRandomEx() & 511;
    p.cell_interval = 50 + random_below(50);
    p.cell_time = now;
    if (a[1] == 0) place_particle(p, w, to.bottom, 10, 1024 * (i % 3), now);
  }
  KivSpriteRelease(list, source);
  if (!ok) {
    vm_print(0, "sakura graphic load error [%s]", name);
    release_particles(ctx, e.petals, e.petal_sprites, kPetalCount, kEffectPetals);
    return false;
  }
  e.petals.state = kParticlesRunning;
  e.petals.count = clamp_count(a[3], kPetalCount);
  std::memcpy(e.petals.arguments, a, sizeof(e.petals.arguments));
  e.active |= kEffectPetals;
  return true;
}

namespace {

void step_particles(EngineContext& ctx, ParticleState& state, Particle* particles, int total, uint32_t bit,
                    bool cells) {
  const uint32_t now = KivtimeGetTime();
  const float* sine = sine_table();
  for (int i = 0; i < state.count && i < total; ++i) {
    Particle& p = particles[i];
    if (p.duration <= 0) continue;
    const uint32_t elapsed = std::min<uint32_t>(now - p.cycle_start, static_cast<uint32_t>(p.duration));
    const double t = static_cast<double>(elapsed) / p.duration;
    const int ox = static_cast<int>(std::trunc((p.x0 - p.start_x) * t)) + static_cast<int>(std::trunc(50 * sine[p.phase]));
    p.phase = (p.phase + 1) & 511;
    const int oy = static_cast<int>(std::trunc(static_cast<double>(p.end_y - p.start_y) * t));
    KivSpriteSetOffsetPos(p.sprite, ox, oy);
    if (elapsed >= static_cast<uint32_t>(p.duration)) p.cycle_start = now;
    if (cells && now - p.cell_time >= static_cast<uint32_t>(p.cell_interval)) {
      p.column = (p.column + 1) & 7;
      KivSpriteRectSetPos(p.sprite, static_cast<unsigned>(p.column), 0);
      p.cell_time = now;
    }
  }
  if (state.state != kParticlesFading) return;
  const uint32_t faded = now - state.fade_start;
  if (state.fade_time <= 0 || faded >= static_cast<uint32_t>(state.fade_time)) {
    release_particles(ctx, state, particles, total, bit);
    return;
  }
  const uint32_t alpha = static_cast<uint32_t>(255.0 * (1.0 - static_cast<double>(faded) / state.fade_time));
  for (int i = 0; i < total; ++i) KivSpriteSetColor(particles[i].sprite, alpha << 24 | 0xFFFFFF);
}

void fade_particles(ParticleState& state, int time) {
  if (state.state == kParticlesOff) return;
  state.state = kParticlesFading;
  state.fade_start = KivtimeGetTime();
  state.fade_time = time;
}

int particle_command(EngineContext& ctx, const char* label, bool petals) {
  int32_t a[4];
  for (int32_t& x : a) x = vm_pop(ctx);
  char name[32];
  resolve_file_reference(ctx, name, static_cast<uint32_t>(a[0]), false);
  vm_print(10, "%s %s, %d, %d, %d", label, name, a[1], a[2], a[3]);
  return (petals ? start_petals(ctx, a) : start_snow(ctx, a)) ? 1 : 0;
}

}  // namespace

bool effects_step(EngineContext& ctx) {
  EffectRegion& e = ctx.effects;
  if (e.active & kEffectShake) step_shake(ctx);
  if (e.active & kEffectSnow) step_particles(ctx, e.snow, e.flakes, kSnowCount, kEffectSnow, false);
  if (e.active & kEffectPetals)
    step_particles(ctx, e.petals, e.petal_sprites, kPetalCount, kEffectPetals, true);
  step_raster(ctx);
  return (e.active & kEffectFlash) && step_flash(ctx);
}

void effects_reset(EngineContext& ctx) {
  release_flash(ctx);
  EffectRegion& e = ctx.effects;
  release_particles(ctx, e.snow, e.flakes, kSnowCount, kEffectSnow);
  release_particles(ctx, e.petals, e.petal_sprites, kPetalCount, kEffectPetals);
  release_raster_effects(ctx);
  ctx.effects = {};
}

int cmd_effect_stop(EngineContext& ctx) {
  const int flags = vm_pop(ctx);
  int time = vm_pop(ctx);
  if (any_skip(ctx)) {
    time = 0;
    vm_print(10, "effect_stop skip");
  } else {
    vm_print(10, "effect_stop %d, %d", flags, time);
  }
  if (flags & kEffectShake) {
    release_wait(ctx, kWaitFlash);
    ShakeState& sh = ctx.effects.shake;
    if (sh.state != kShakeOff) {
      sh.state = kShakeStopping;
      sh.start = KivtimeGetTime();
      sh.duration = time > 0 ? time : 0;
    }
    release_wait(ctx, kWaitShake);
  }
  if (flags & kEffectSnow) fade_particles(ctx.effects.snow, time);
  if (flags & kEffectPetals) fade_particles(ctx.effects.petals, time);
  if (flags & kEffectRaster) stop_raster(ctx, time);
  return 1;
}

int cmd_snow(EngineContext& ctx) { return particle_command(ctx, "snow", false); }

int cmd_sakura(EngineContext& ctx) { return particle_command(ctx, "sakura", true); }

int cmd_shake(EngineContext& ctx) {
  const int mode = vm_pop(ctx), amplitude = vm_pop(ctx), duration = vm_pop(ctx), targets = vm_pop(ctx);
  const bool endless = duration < 0;
  if (!endless && !effects_possible(ctx)) {
    vm_print(10, "shake off");
    return 1;
  }
  vm_print(10, "shake %d, %d, %d, %d", mode, amplitude, duration, targets);
  start_shake(ctx, mode, amplitude, duration, targets);
  if (!endless && !(ctx.effects.waits & kWaitShake) && vm_script_point_push(ctx) >= 0)
    ctx.effects.waits |= kWaitShake;
  vm_yield(ctx);
  return 1;
}

int cmd_flush(EngineContext& ctx) {
  const int red = vm_pop(ctx), green = vm_pop(ctx), blue = vm_pop(ctx), time = vm_pop(ctx);
  if (!effects_possible(ctx)) {
    vm_print(10, "flush off");
    return 1;
  }
  const uint32_t colour = 0xFF000000u | static_cast<uint32_t>(red & 0xFF) << 16 |
                          static_cast<uint32_t>(green & 0xFF) << 8 | static_cast<uint32_t>(blue & 0xFF);
  vm_print(10, "flush 0x%06X", colour & 0xFFFFFF);
  // A second flash replaces the first rather than leaving it on screen.
  release_flash(ctx);
  KivSprite* sprite = KivSpriteCreate(layers_render_list(ctx), kScreenWidth, kScreenHeight, kFlashPriority);
  if (!sprite) {
    vm_print(0, "flush sprite create error");
    return 0;
  }
  KivSpritePaint(sprite, nullptr, colour);
  KivSpriteViewCtrl(sprite, 1);
  FlashState& f = ctx.effects.flash;
  f.sprite = sprite;
  f.state = 1;
  f.start = KivtimeGetTime();
  f.duration = time;
  ctx.effects.active |= kEffectFlash;
  if (!(ctx.effects.waits & kWaitFlash) && vm_script_point_push(ctx) >= 0) ctx.effects.waits |= kWaitFlash;
  vm_yield(ctx);
  return 1;
}

}  // namespace rovel

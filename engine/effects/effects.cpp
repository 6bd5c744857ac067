// The screen shake and the full-screen flash: their commands, the frame
// step and the save block.
#include "effects/effects.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "context.h"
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

// The saved form of the block: the mask, then the arguments of the shake,
// the snow, the petals and the raster.
struct SavedEffects {
  uint32_t mask;
  int32_t arguments[4][4];
};

void sync_saved_effects(ByteSync& s, SavedEffects& v) {
  s.u32(v.mask);
  for (auto& effect : v.arguments)
    for (int32_t& x : effect) s.i32(x);
}

constexpr uint32_t kSavedMask = kEffectShake | kEffectSnow | kEffectPetals | kEffectRaster;

}  // namespace

bool effects_step(EngineContext& ctx) {
  EffectRegion& e = ctx.effects;
  if (e.active & kEffectShake) step_shake(ctx);
  return (e.active & kEffectFlash) && step_flash(ctx);
}

void effects_reset(EngineContext& ctx) {
  release_flash(ctx);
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
  return 1;
}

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

// A shake that is dying out after a stop is not kept: it would come back as
// the endless shake it was started as.
void effects_save(EngineContext& ctx, ByteWriter& out) {
  SavedEffects v{};
  const ShakeState& sh = ctx.effects.shake;
  if ((ctx.effects.active & kEffectShake) && sh.state == kShakeRunning) {
    v.mask |= kEffectShake;
    v.arguments[0][0] = sh.mode;
    v.arguments[0][1] = sh.amplitude;
    v.arguments[0][2] = sh.duration_argument;
    v.arguments[0][3] = sh.targets;
  }
  ByteSync s(out);
  sync_saved_effects(s, v);
}

// The block is read whole before anything changes. A finite shake comes back
// without holding the script: the script points are restored with the
// script's own frames.
bool effects_load(EngineContext& ctx, ByteReader& in, BlockLoad mode) {
  SavedEffects v{};
  ByteSync s(in);
  sync_saved_effects(s, v);
  if (!s.ok() || (v.mask & ~kSavedMask)) return false;
  if (mode == BlockLoad::kCheck) return true;
  if (v.mask & kEffectShake) {
    const int32_t* a = v.arguments[0];
    vm_print(10, "shake %d, %d, %d, %d", a[0], a[1], a[2], a[3]);
    start_shake(ctx, a[0], a[1], a[2], a[3]);
  }
  return true;
}

}  // namespace rovel

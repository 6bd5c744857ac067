// The raster wave: screen-wide behind a layer (`raster`), and on one
// layer's picture (`fx_raster_start` and the rest of group 19), with the FX
// save block.
#include <cmath>
#include <cstring>

#include "context.h"
#include "effects/effects.h"
#include "effects/internal.h"
#include "effects/save.h"
#include "layers/layers.h"
#include "vm/vm.h"

namespace rovel {
namespace {

constexpr uint32_t kAnySkip = kInputSkipMode | kInputForceSkip | kInputSceneSkip;
constexpr int32_t kFxEnd = -1;

KivRasterParameters wave_parameters(int undulate_x, int undulate_y, int period) {
  return {period, static_cast<float>(undulate_x) / 100.0f, static_cast<float>(undulate_y) / 100.0f};
}

KivSprite* layer_sprite(EngineContext& ctx, int layer) {
  if (!layer_in_range(layer)) return nullptr;
  const RenderSlot& s = ctx.layers.slots[kLayerSlotBase + layer];
  return s.in_use ? s.sprite : nullptr;
}

// Whether the record still belongs to its layer's picture. A cleared layer
// (or one showing another picture) took the wave with its old sprite, which
// must not be touched again.
bool record_live(EngineContext& ctx, int index) {
  const FxRecord& r = ctx.effects.fx[index];
  if (r.state == kFxFree || !r.sprite || !layer_in_range(r.layer)) return false;
  return ctx.layers.layers[r.layer].fx == index + 1 && layer_sprite(ctx, r.layer) == r.sprite;
}

void release_record(EngineContext& ctx, int index) {
  FxRecord& r = ctx.effects.fx[index];
  if (record_live(ctx, index)) KivReleaseFxEffect(r.sprite, 0);
  if (layer_in_range(r.layer) && ctx.layers.layers[r.layer].fx == index + 1)
    ctx.layers.layers[r.layer].fx = 0;
  r = {};
}

// The record of the layer: live, or restored and waiting for the picture.
int layer_record(EngineContext& ctx, int layer) {
  for (int i = 0; i < kFxRecordCount; ++i) {
    const FxRecord& r = ctx.effects.fx[i];
    if (r.state != kFxFree && r.layer == layer && (record_live(ctx, i) || !r.sprite)) return i;
  }
  return -1;
}

// Records whose wave has ended, or whose picture went, are freed.
void free_finished(EngineContext& ctx) {
  for (int i = 0; i < kFxRecordCount; ++i) {
    const FxRecord& r = ctx.effects.fx[i];
    if (r.state == kFxFree || !r.sprite) continue;
    if (!record_live(ctx, i) || (r.state == kFxStopping && KivSpriteGetFxEffectState(r.sprite) == 0))
      release_record(ctx, i);
  }
}

// Starts the wave on the layer's picture in record `index`. False, with the
// record freed, when the library refuses.
bool start_record(EngineContext& ctx, int index, int layer, KivSprite* sprite, const KivRasterParameters& p) {
  FxRecord& r = ctx.effects.fx[index];
  KivSetFxEffect(sprite, 0, kKivFxStopNow, 0, nullptr);
  if (!KivSetFxEffect(sprite, 0, kKivFxStart, p.period, &p)) {
    r = {};
    return false;
  }
  r.layer = layer;
  r.state = kFxRunning;
  r.mode = kFxModeRaster;
  r.parameters = p;
  r.sprite = sprite;
  ctx.layers.layers[layer].fx = index + 1;
  return true;
}

void release_screen_raster(EngineContext& ctx) {
  if (ctx.effects.raster.state != kRasterOff) KivReleaseFxEffect(nullptr, kKivFxScreen);
  ctx.effects.raster = {};
  ctx.effects.active &= ~kEffectRaster;
}

}  // namespace

// Everything behind the layer's render key waves. A wave still fading out
// (or ended and not yet released) gives way to the new one.
bool start_raster(EngineContext& ctx, const int32_t* a) {
  release_screen_raster(ctx);
  if (!layer_in_range(a[0])) return false;
  RasterEffect& r = ctx.effects.raster;
  r.key = layer_priority(ctx, a[0], 0);
  const KivRasterParameters p = wave_parameters(a[1], a[2], a[3]);
  if (!KivSetFxEffect(&r.key, kKivFxScreen, kKivFxStart, a[3], &p)) {
    r = {};
    return false;
  }
  r.state = kRasterRunning;
  std::memcpy(r.arguments, a, sizeof(r.arguments));
  ctx.effects.active |= kEffectRaster;
  return true;
}

void stop_raster(EngineContext& ctx, int time) {
  RasterEffect& r = ctx.effects.raster;
  if (r.state != kRasterRunning) return;
  KivSetFxEffect(&r.key, kKivFxScreen, kKivFxStop, time, nullptr);
  r.state = kRasterStopping;
}

void step_raster(EngineContext& ctx) {
  if ((ctx.effects.active & kEffectRaster) && ctx.effects.raster.state == kRasterStopping &&
      KivGetFxEffectState(nullptr, kKivFxScreen) == 0)
    release_screen_raster(ctx);
  // Waves restored from a save start once their layers show pictures.
  for (int i = 0; i < kFxRecordCount; ++i) {
    const FxRecord r = ctx.effects.fx[i];
    if (r.state != kFxRunning || r.sprite) continue;
    KivSprite* sprite = layer_sprite(ctx, r.layer);
    if (sprite && !start_record(ctx, i, r.layer, sprite, r.parameters))
      vm_print(0, "fx_raster_start error [%d]", r.layer);
  }
}

void release_raster_effects(EngineContext& ctx) {
  release_screen_raster(ctx);
  for (int i = 0; i < kFxRecordCount; ++i) release_record(ctx, i);
  ctx.effects.fx_wait_layer = 0;
}

int cmd_raster(EngineContext& ctx) {
  int32_t a[4];
  for (int32_t& x : a) x = vm_pop(ctx);
  vm_print(10, "raster %d, %d, %d, %d", a[0], a[1], a[2], a[3]);
  if (!check_layer(a[0])) return 0;
  const bool started = start_raster(ctx, a);
  if (!started) vm_print(0, "raster start error [%d]", a[0]);
  vm_yield(ctx);
  return started ? 1 : 0;
}

int cmd_fx_effect_cls(EngineContext& ctx) {
  const int layer = vm_pop(ctx);
  vm_print(10, "fx_effect_cls %d", layer);
  if (!check_layer(layer)) return 0;
  const int index = layer_record(ctx, layer);
  if (index >= 0) release_record(ctx, index);
  return 1;
}

int cmd_fx_raster_stop(EngineContext& ctx) {
  const int layer = vm_pop(ctx), time = vm_pop(ctx);
  vm_print(10, "fx_raster_stop %d, %d", layer, time);
  if (!check_layer(layer)) return 0;
  const int index = layer_record(ctx, layer);
  if (index < 0) {
    vm_print(0, "fx_raster_stop : no effect on layer %d", layer);
    return 0;
  }
  FxRecord& r = ctx.effects.fx[index];
  if (!r.sprite) {
    // Restored but never started: nothing is waving yet.
    release_record(ctx, index);
    return 1;
  }
  r.state = kFxStopping;
  KivSetFxEffect(r.sprite, 0, kKivFxStop, time, nullptr);
  return 1;
}

int cmd_fx_effect_wait(EngineContext& ctx) {
  const int layer = vm_pop(ctx);
  if (!check_layer(layer)) return 0;
  if (ctx.effects.fx_wait_layer != layer + 1) {
    vm_print(10, "fx_effect_wait %d", layer);
    ctx.effects.fx_wait_layer = layer + 1;
  }
  const int index = layer_record(ctx, layer);
  const bool waving = index >= 0 && ctx.effects.fx[index].sprite &&
                      KivSpriteGetFxEffectState(ctx.effects.fx[index].sprite) != 0;
  if (!waving || (vm_input_state(ctx) & kAnySkip)) {
    ctx.effects.fx_wait_layer = 0;
    return 1;
  }
  // Run again next frame (a skip, which would not run it again, has ended
  // the wait above).
  vm_rewind_call(ctx);
  return 1;
}

// A layer that already waves takes the new wave in its own record.
int cmd_fx_raster_start(EngineContext& ctx) {
  int32_t a[4];
  for (int32_t& x : a) x = vm_pop(ctx);
  vm_print(10, "fx_raster_start %d, %d, %d, %d", a[0], a[1], a[2], a[3]);
  if (!check_layer(a[0])) return 0;
  KivSprite* sprite = layer_sprite(ctx, a[0]);
  if (!sprite) return 1;
  free_finished(ctx);
  int index = layer_record(ctx, a[0]);
  for (int i = 0; i < kFxRecordCount && index < 0; ++i)
    if (ctx.effects.fx[i].state == kFxFree) index = i;
  if (index < 0) {
    vm_print(0, "fx_raster_start : no free effect for layer %d", a[0]);
    return 0;
  }
  if (!start_record(ctx, index, a[0], sprite, wave_parameters(a[1], a[2], a[3]))) {
    vm_print(0, "fx_raster_start error [%d]", a[0]);
    return 0;
  }
  return 1;
}

// ---- the FX save block ----

namespace {

struct SavedFx {
  int32_t layer;
  int32_t mode;
  KivRasterParameters parameters;
};

// The running waves only: a wave fading out is not brought back.
bool read_fx(ByteReader& in, SavedFx* out, int* count) {
  *count = 0;
  for (int n = 0; n <= kFxRecordCount; ++n) {
    const int32_t state = in.i32();
    if (!in.ok()) return false;
    if (state == kFxEnd) return true;
    if (n == kFxRecordCount) return false;
    if (state != kFxRunning) continue;
    SavedFx v{};
    v.layer = in.i32();
    v.mode = in.i32();
    if (v.mode != kFxModeRaster) return false;
    v.parameters.period = in.i32();
    v.parameters.undulate_x = in.f32();
    v.parameters.undulate_y = in.f32();
    if (!in.ok() || !layer_in_range(v.layer) || !std::isfinite(v.parameters.undulate_x) ||
        !std::isfinite(v.parameters.undulate_y))
      return false;
    out[(*count)++] = v;
  }
  return false;
}

}  // namespace

void fx_save(EngineContext& ctx, ByteWriter& out) {
  for (int i = 0; i < kFxRecordCount; ++i) {
    const FxRecord& r = ctx.effects.fx[i];
    const bool waiting = r.state == kFxRunning && !r.sprite;
    if (!(r.state == kFxRunning && (waiting || record_live(ctx, i)))) continue;
    out.i32(kFxRunning);
    out.i32(r.layer);
    out.i32(r.mode);
    out.i32(r.parameters.period);
    out.f32(r.parameters.undulate_x);
    out.f32(r.parameters.undulate_y);
  }
  out.i32(kFxEnd);
}

bool fx_load(EngineContext& ctx, ByteReader& in, BlockLoad mode) {
  SavedFx saved[kFxRecordCount];
  int count = 0;
  if (!read_fx(in, saved, &count)) return false;
  if (mode == BlockLoad::kCheck) return true;
  for (int i = 0; i < count; ++i) {
    FxRecord& r = ctx.effects.fx[i];
    r = {};
    r.layer = saved[i].layer;
    r.state = kFxRunning;
    r.mode = saved[i].mode;
    r.parameters = saved[i].parameters;
  }
  return true;
}

}  // namespace rovel

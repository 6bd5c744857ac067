// Screen effects: the screen shake, the full-screen flash, snow and falling
// petals, stepped once per frame before the script runs. A shake or flash with a finite time
// holds the script at a script point until it ends.
#pragma once

#include <cstdint>

#include "kiv.h"

namespace rovel {

struct EngineContext;

// Bits of EffectRegion::waits.
constexpr uint32_t kWaitShake = 0x1;
constexpr uint32_t kWaitFlash = 0x2;
// Bits of EffectRegion::active, and of the saved mask.
constexpr uint32_t kEffectShake = 0x1;
constexpr uint32_t kEffectFlash = 0x2;
constexpr uint32_t kEffectSnow = 0x4;
constexpr uint32_t kEffectPetals = 0x8;
constexpr uint32_t kEffectRaster = 0x10;

constexpr int32_t kShakeOff = 0;
constexpr int32_t kShakeRunning = 1;
constexpr int32_t kShakeStopping = 2;
// Shake targets.
constexpr int32_t kShakeWindowBase = 0x1;
constexpr int32_t kShakeTogether = 0x2;
// Layers 0-63 shake.
constexpr int kShakenLayerCount = 64;

struct ShakeState {
  int32_t state;
  uint32_t start;
  int32_t duration;  // ms; -1 endless
  int32_t mode;      // 0 vertical, 1 horizontal, 2 both
  int32_t amplitude;
  int32_t duration_argument;
  int32_t targets;
};

struct FlashState {
  KivSprite* sprite;
  int32_t state;
  uint32_t start;
  int32_t duration;
};

constexpr int kSnowCount = 255;
constexpr int kPetalCount = 127;

// One falling flake or petal. The petal fields step its cell column.
struct Particle {
  KivSprite* sprite;
  int32_t start_x;  // after the drift
  int32_t start_y;
  int32_t x0;  // without the drift
  int32_t end_y;
  uint32_t cycle_start;
  int32_t duration;  // ms of one fall; 0 = the particle stands still
  int32_t phase;     // into the 512-entry sine table
  uint32_t cell_time;
  int32_t cell_interval;  // 50-99 ms
  int32_t column;         // 0-7
};

constexpr int32_t kParticlesOff = 0;
constexpr int32_t kParticlesRunning = 1;
constexpr int32_t kParticlesFading = 2;

struct ParticleState {
  int32_t state;
  uint32_t fade_start;
  int32_t fade_time;
  int32_t count;         // the first `count` particles move
  int32_t arguments[4];  // file, placement flag, drift, count as given
};

// The screen-wide raster wave of `raster`.
constexpr int32_t kRasterOff = 0;
constexpr int32_t kRasterRunning = 1;
constexpr int32_t kRasterStopping = 2;

struct RasterEffect {
  int32_t state;
  int32_t key;           // the render key it waves behind
  int32_t arguments[4];  // layer, undulate x, undulate y (percent), period
};

// The per-layer raster waves of `fx_raster_start`.
constexpr int kFxRecordCount = 8;
constexpr int32_t kFxFree = 0;
constexpr int32_t kFxRunning = 1;
constexpr int32_t kFxStopping = 2;
constexpr int32_t kFxModeRaster = 0;

// A record is the layer's while its layer points back to it and still
// shows the sprite it was started on; a record restored from a save waits,
// without a sprite, for its layer's picture.
struct FxRecord {
  int32_t layer;
  int32_t state;
  int32_t mode;
  KivRasterParameters parameters;
  KivSprite* sprite;
};

struct EffectRegion {
  uint32_t waits;
  uint32_t active;
  ShakeState shake;
  FlashState flash;
  ParticleState snow;
  Particle flakes[kSnowCount];
  ParticleState petals;
  Particle petal_sprites[kPetalCount];
  RasterEffect raster;
  FxRecord fx[kFxRecordCount];
  int32_t fx_wait_layer;  // layer + 1 of the fx_effect_wait that logged
};

// The effect step: true when a flash ended this frame (the script then
// skips its run for the frame).
bool effects_step(EngineContext& ctx);
// Reset all: the flash sprite goes, every shake term is zeroed and the state
// cleared (the script points are the VM's to clear).
void effects_reset(EngineContext& ctx);

}  // namespace rovel

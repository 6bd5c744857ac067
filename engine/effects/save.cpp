// The screen-effect save block: the mask of the running effects, then the
// four command arguments of the shake, the snow, the petals and the raster.
#include "effects/save.h"

#include <cstring>

#include "context.h"
#include "effects/internal.h"
#include "vm/vm.h"

namespace rovel {
namespace {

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

// An effect dying out after a stop is not kept: a stopping shake would come
// back as the endless one it was started as.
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
  const EffectRegion& e = ctx.effects;
  if ((e.active & kEffectSnow) && e.snow.state == kParticlesRunning) {
    v.mask |= kEffectSnow;
    std::memcpy(v.arguments[1], e.snow.arguments, sizeof(v.arguments[1]));
  }
  if ((e.active & kEffectPetals) && e.petals.state == kParticlesRunning) {
    v.mask |= kEffectPetals;
    std::memcpy(v.arguments[2], e.petals.arguments, sizeof(v.arguments[2]));
  }
  if ((e.active & kEffectRaster) && e.raster.state == kRasterRunning) {
    v.mask |= kEffectRaster;
    std::memcpy(v.arguments[3], e.raster.arguments, sizeof(v.arguments[3]));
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
  if (v.mask & kEffectSnow) start_snow(ctx, v.arguments[1]);
  if (v.mask & kEffectPetals) start_petals(ctx, v.arguments[2]);
  if (v.mask & kEffectRaster) {
    const int32_t* a = v.arguments[3];
    vm_print(10, "raster %d, %d, %d, %d", a[0], a[1], a[2], a[3]);
    if (!start_raster(ctx, a)) vm_print(0, "raster start error [%d]", a[0]);
  }
  return true;
}

}  // namespace rovel

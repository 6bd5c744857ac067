// The choice list's block of a save.
#include "choice/save.h"

#include "context.h"

namespace rovel {

// One routine serves both saving and loading, so the order of these seven calls is the block's
// layout. A field added here is added to both directions at once.
void sync_choice(ByteSync& s, ChoiceRegion& c) {
  s.i32(c.base_image);
  s.u32(c.normal_colour);
  s.u32(c.hover_colour);
  s.u32(c.third_colour);
  s.i32(c.hover_hook);
  s.i32(c.leave_hook);
  s.i32(c.decide_hook);
}

void choice_save(EngineContext& ctx, ByteWriter& out) {
  ByteSync sync(out);
  sync_choice(sync, ctx.choice);
}

// Reads into a staged copy first, so a short block returns false with ctx.choice untouched. kCheck
// stops after the read. Only kApply resets the open list and then takes the saved look and hooks.
bool choice_load(EngineContext& ctx, ByteReader& in, BlockLoad mode) {
  ChoiceRegion staged{};
  ByteSync sync(in);
  sync_choice(sync, staged);
  if (!sync.ok()) return false;
  if (mode == BlockLoad::kCheck) return true;
  choice_reset(ctx);
  ChoiceRegion& c = ctx.choice;
  c.base_image = staged.base_image;
  c.normal_colour = staged.normal_colour;
  c.hover_colour = staged.hover_colour;
  c.third_colour = staged.third_colour;
  c.hover_hook = staged.hover_hook;
  c.leave_hook = staged.leave_hook;
  c.decide_hook = staged.decide_hook;
  return true;
}

}  // namespace rovel

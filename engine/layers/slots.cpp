// Render slots, image numbers and the per-frame layer step.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "context.h"
#include "layers/layers.h"
#include "vm/vm.h"

namespace rovel {
namespace {

// Clamping each channel sum to 0-255 keeps a negative offset (colour_offset can go down to -255)
// or an overflowing one from spilling into the neighbouring byte when it is shifted back.
int clamp_channel(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The composed colour of a slot: each channel the sum of its terms.
uint32_t composed_colour(const RenderSlot& s) {
  uint32_t out = 0;
  // Channel 0 is bits 24-31 and channel 3 is bits 0-7. For example, colour 0xFF808080 with
  // colour_offset[0] = -255 and every other term zero gives 0x00808080.
  for (int c = 0; c < 4; ++c) {
    const int shift = 24 - 8 * c;
    int v = static_cast<int>(s.colour >> shift & 0xFF) + s.colour_offset[c] + s.action[0].colour[c] +
            s.action[1].colour[c] + s.movement.colour[c] + s.animation.colour[c];
    out |= static_cast<uint32_t>(clamp_channel(v)) << shift;
  }
  return out;
}

// Every term is added, not multiplied, so a fresh slot from slot_take, with scale 1.0 and all
// other terms zero, composes to 1.0.
float composed_scale(const RenderSlot& s) {
  return s.scale + s.scale_offset + s.action[0].scale + s.action[1].scale + s.movement.scale +
         s.animation.scale;
}

// Terms that scripts and animation files add up wrap around rather than
// overflow.
int32_t wrapped(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

int32_t composed_position(const RenderSlot& s, int axis) {
  // The sum runs in 64 bits, and wrapped keeps its low 32, so large terms wrap instead of being
  // undefined signed overflow.
  int64_t v = int64_t{s.position[axis]} + s.position_offset[axis] + s.action[0].position[axis] +
              s.action[1].position[axis] + s.movement.position[axis] + s.animation.position[axis];
  // Shake only moves x and y; the z axis has no shake term.
  if (axis < 2) v += s.shake[axis];
  return wrapped(v);
}

float composed_display_rotation(const RenderSlot& s, int axis) {
  return s.display_rotation[axis] + s.display_rotation_offset[axis] + s.action[0].display_rotation[axis] +
         s.action[1].display_rotation[axis] + s.movement.display_rotation[axis] +
         s.animation.display_rotation[axis];
}

int32_t composed_rotation(const RenderSlot& s, int axis) {
  return wrapped(int64_t{s.rotation[axis]} + s.rotation_offset[axis] + s.action[0].rotation[axis] +
                 s.action[1].rotation[axis] + s.movement.rotation[axis] + s.animation.rotation[axis]);
}

void clear_terms(SlotTerms& t) { std::memset(&t, 0, sizeof(t)); }

// shake[0] is the mode, shake[1] the amplitude, shake[2] the duration in timer units (negative
// means endless) and shake[3] the start time.
void step_shake(EngineContext& ctx, int layer) {
  Layer& l = ctx.layers.layers[layer];
  RenderSlot& s = ctx.layers.slots[kLayerSlotBase + layer];
  if (!(l.flags & kLayerShake)) return;
  const uint32_t now = KivtimeGetTime();
  // The unsigned subtraction still measures elapsed time correctly when the timer wraps past zero.
  if (l.shake[2] >= 0 && now - static_cast<uint32_t>(l.shake[3]) >= static_cast<uint32_t>(l.shake[2])) {
    l.flags &= ~kLayerShake;
    s.shake[0] = s.shake[1] = 0;
    return;
  }
  // An amplitude of 0 or less is treated as 1, so the modulo never divides by zero. Each offset is
  // rand % amplitude - amplitude / 2; for amplitude 5 that is -2..2, and for 1 it is always 0.
  const int amplitude = l.shake[1] > 0 ? l.shake[1] : 1;
  auto offset = [&] {
    return static_cast<int>(static_cast<uint32_t>(KivRandomEx()) % amplitude) - amplitude / 2;
  };
  // Mode 0 moves only y, mode 1 only x, and any other mode moves both. The offsets add to s.shake;
  // layers_clear_deltas is what zeroes them.
  switch (l.shake[0]) {
    case 0:
      s.shake[1] += offset();
      break;
    case 1:
      s.shake[0] += offset();
      break;
    default:
      s.shake[0] += offset();
      s.shake[1] += offset();
      break;
  }
}

// A cross-fade the layer's handle has finished: the handle is cancelled,
// which releases the outgoing sprite and lets the incoming one draw itself
// again; a clearing transition then clears the layer.
void step_transition(EngineContext& ctx, int layer) {
  Layer& l = ctx.layers.layers[layer];
  LayerTransition& t = l.transition;
  if (!t.running) return;
  KivTransition* h = ctx.layers.transition_handles[layer];
  // A handle in state 1 is still running. A missing handle counts as finished.
  if (h && KivSpriteGetTransitionState(h) == 1) return;
  transition_stop(ctx, layer, true);
  if (t.outgoing) KivSpriteRelease(layers_render_list(ctx), t.outgoing);
  // The state is read before it is reset to kTransitionNone below; otherwise a clearing transition
  // would never clear its layer.
  const bool clearing = l.transition_state == kTransitionClearing;
  t = {};
  l.transition_state = kTransitionNone;
  if (clearing) layer_clear(ctx, layer, true);
}

}  // namespace

bool layer_in_range(int layer) { return layer >= 0 && layer < kLayerCount; }

// A higher layer number gives a lower priority value, and each shift adds kPriorityStep. For
// example, layer 3 with offset 0 and shift 0 gives kLayerBasePriority - 3.
int layer_priority(const EngineContext& ctx, int layer, int shift) {
  return kLayerBasePriority + ctx.layers.priority_offset - layer + kPriorityStep * shift;
}

RenderSlot* image_slot(EngineContext& ctx, uint32_t image) {
  int index = -1;
  // Bits 24-27 choose the kind. 0 is a layer in the low 24 bits, 1 a window slot, and 2 a button
  // with its group in bits 20-23. For example, 0x02300004 maps to kButtonSlotBase + 3 *
  // kButtonsPerGroup + 4.
  switch (image >> 24 & 0xF) {
    case 0:
      if ((image & 0xFFFFFF) < static_cast<uint32_t>(kLayerCount))
        index = kLayerSlotBase + static_cast<int>(image & 0xFFFFFF);
      break;
    case 1:
      if ((image & 0xFFFFFF) < static_cast<uint32_t>(kWindowSlotCount))
        index = static_cast<int>(image & 0xFFFFFF);
      break;
    case 2: {
      const uint32_t group = image >> 20 & 0xF, button = image & 0xFFFFF;
      if (button < static_cast<uint32_t>(kButtonsPerGroup))
        index = kButtonSlotBase + static_cast<int>(group) * kButtonsPerGroup + static_cast<int>(button);
      break;
    }
    default:
      break;
  }
  // Bits 28-31 name nothing either.
  if (image >> 28) index = -1;
  if (index < 0) {
    vm_print(0, "fail original image no : 0x%08X", image);
    return nullptr;
  }
  return &ctx.layers.slots[index];
}

RenderSlot& slot_take(EngineContext& ctx, int index) {
  LayerRegion& r = ctx.layers;
  // Freeing first ends the slot's animation and unlinks it, so the list never holds the same index
  // twice.
  if (r.slots[index].in_use) slot_free(ctx, index);
  RenderSlot& s = r.slots[index];
  std::memset(&s, 0, sizeof(s));
  s.in_use = 1;
  s.number = index;
  s.scale = 1.0f;
  s.colour = 0xFFFFFFFFu;
  // Links store index + 1 so that 0 means none. Taking slot 5 into an empty list sets both
  // active_first and active_last to 6.
  s.previous = r.active_last;
  s.next = 0;
  if (r.active_last)
    r.slots[r.active_last - 1].next = index + 1;
  else
    r.active_first = index + 1;
  r.active_last = index + 1;
  return s;
}

void slot_free(EngineContext& ctx, int index) {
  LayerRegion& r = ctx.layers;
  RenderSlot& s = r.slots[index];
  // Freeing an unused slot does nothing, so layers_release can free every slot regardless of its
  // state.
  if (!s.in_use) return;
  // A slot going away takes its animation script with it.
  animation_end_slot(ctx, index);
  if (s.previous)
    r.slots[s.previous - 1].next = s.next;
  else
    r.active_first = s.next;
  if (s.next)
    r.slots[s.next - 1].previous = s.previous;
  else
    r.active_last = s.previous;
  std::memset(&s, 0, sizeof(s));
}

void slot_sync(EngineContext& ctx, RenderSlot& s) {
  if (!s.sprite) return;
  KivSpriteSetPos(s.sprite, static_cast<float>(composed_position(s, 0)),
                  static_cast<float>(composed_position(s, 1)), static_cast<float>(composed_position(s, 2)));
  // Aspect conversion runs after the position is set, so it acts on the composed position.
  if (ctx.system.aspect_position) KivSpriteConvertAspectPosition(s.sprite, s.aspect_type);
  KivSpriteSetRotateExFloat(s.sprite, composed_display_rotation(s, 0), composed_display_rotation(s, 1),
                            composed_display_rotation(s, 2));
  KivSpriteSetScale(s.sprite, composed_scale(s));
  KivSpriteSetColor(s.sprite, composed_colour(s));
  // The clip rectangle is only sent when clip_flag is set. Its base is clip alone, with no offset
  // term.
  if (s.clip_flag) {
    KivRect r{};
    int32_t* v[4] = {&r.left, &r.top, &r.right, &r.bottom};
    for (int i = 0; i < 4; ++i)
      *v[i] = wrapped(int64_t{s.clip[i]} + s.action[0].clip[i] + s.action[1].clip[i] + s.movement.clip[i] +
                      s.animation.clip[i]);
    KivSpriteSetRect(s.sprite, &r);
  }
}

// Only the two action terms and the shake are reset here; the movement and animation terms persist
// across calls.
void layers_clear_deltas(EngineContext& ctx) {
  LayerRegion& r = ctx.layers;
  for (int i = r.active_first; i; i = r.slots[i - 1].next) {
    RenderSlot& s = r.slots[i - 1];
    clear_terms(s.action[0]);
    clear_terms(s.action[1]);
    s.shake[0] = s.shake[1] = 0;
  }
}

// Children follow their parent: colour, scale, rotation, and a position that
// keeps the child's offset scaled about the parent's centre.
static void step_children(EngineContext& ctx, int parent) {
  LayerRegion& r = ctx.layers;
  const Layer& l = r.layers[parent];
  if (!(l.flags & kLayerComposed) || !l.occupied) return;
  const RenderSlot& p = r.slots[kLayerSlotBase + parent];
  if (!p.sprite) return;
  for (const LayerOp& op : l.ops) {
    if (!(op.operation & kOpChild)) continue;
    const int child = op.source;
    if (!layer_in_range(child) || child == parent || !r.layers[child].occupied) continue;
    RenderSlot& c = r.slots[kLayerSlotBase + child];
    if (!c.sprite) continue;
    const uint32_t colour = composed_colour(p);
    const float s = composed_scale(p);
    const int32_t parent_x = composed_position(p, 0), parent_y = composed_position(p, 1);
    c.colour = colour;
    c.scale = s;
    for (int a = 0; a < 3; ++a) {
      c.rotation[a] = composed_rotation(p, a);
      c.display_rotation[a] = composed_display_rotation(p, a);
    }
    c.position[0] = parent_x;
    c.position[1] = parent_y;
    c.position[2] = composed_position(p, 2);
    const int pw = KivSpriteGetWidth(p.sprite), ph = KivSpriteGetHeight(p.sprite);
    const int cw = KivSpriteGetWidth(c.sprite), ch = KivSpriteGetHeight(c.sprite);
    // dx is the parent's centre minus the child's composed centre, after the child's base has been
    // moved onto the parent. Adding dx - trunc(dx * s) scales their distance by s. For example,
    // parent_x 100, pw 200, child offset 10, cw 100 and s = 2 give dx = 40, so the child moves by
    // -40. Its centre ends at 120, 80 from the parent's 200.
    const double dx = parent_x + pw / 2 - composed_position(c, 0) - cw / 2;
    const double dy = parent_y + ph / 2 - composed_position(c, 1) - ch / 2;
    c.position[0] += static_cast<int32_t>(dx - std::trunc(dx * s));
    c.position[1] += static_cast<int32_t>(dy - std::trunc(dy * s));
  }
}

void layers_step(EngineContext& ctx) {
  LayerRegion& r = ctx.layers;
  // The actions, then the animation scripts, fill their terms.
  actions_step(ctx);
  animation_step(ctx);
  for (int layer = 0; layer < kLayerCount; ++layer) {
    // A layer flagged as loading gets background_load_finish on every step until the flag clears.
    if (r.layers[layer].flags & kLayerLoading) background_load_finish(ctx, layer, 0, nullptr);
    if (r.layers[layer].occupied) step_shake(ctx, layer);
    step_transition(ctx, layer);
  }
  // Children run after shake so they follow the parent's shaken position. Only layers below
  // kSavedLayerCount can act as parents.
  for (int layer = 0; layer < kSavedLayerCount; ++layer) step_children(ctx, layer);
  // Syncing comes last so that each active slot's sprite gets the fully composed values.
  for (int i = r.active_first; i; i = r.slots[i - 1].next) slot_sync(ctx, r.slots[i - 1]);
}

void layers_reset(EngineContext& ctx) {
  animation_reset(ctx);
  discard_queue(ctx);
  // A layer that was cleared with a transition can still hold an outgoing sprite, so it is cleared
  // too.
  for (int layer = 0; layer < kLayerCount; ++layer)
    if (ctx.layers.layers[layer].occupied || ctx.layers.layers[layer].transition.outgoing)
      layer_clear(ctx, layer, true);
  // A face layer of -1 means no face; block_valid accepts only -1 or an in-range layer.
  for (Face& f : ctx.layers.faces) f = {-1, 0, 0, 0};
  ctx.layers.priority_offset = 0;
}

void layers_release(EngineContext& ctx) {
  layers_reset(ctx);
  // Whatever other subsystems left in their slots goes with the render list;
  // the slots themselves are forgotten.
  for (int i = 0; i < kSlotCount; ++i) slot_free(ctx, i);
  for (KivTransition*& h : ctx.layers.transition_handles) {
    if (h) KivSpriteReleaseTransitionHandle(h);
    h = nullptr;
  }
}

void layer_adopt_sprite(EngineContext& ctx, int layer, KivSprite* sprite, int x, int y, int z) {
  layer_clear(ctx, layer, true);
  RenderSlot& s = slot_take(ctx, kLayerSlotBase + layer);
  ctx.layers.layers[layer].occupied = 1;
  s.sprite = sprite;
  KivSpriteInfo info{};
  KivSpriteGetInfo(sprite, &info);
  s.position[0] = x;
  s.position[1] = y;
  s.position[2] = z;
  // Taking the sprite's own scale and colour keeps the first sync from changing how it looks. The
  // show itself is queued as op 22 for the next commit.
  s.scale = info.scale;
  s.colour = info.colour;
  slot_sync(ctx, s);
  queue_op(ctx, kLayerCommand | 22, layer, sprite);
}

}  // namespace rovel

// The layer commands that change a layer's picture over time or from other
// pictures (group 3: transitions and composition entries), and the commit
// commands (group 22) that show what the layer commands queued.
#include <cstdint>
#include <cstring>

#include "data/data.h"
#include "interaction/interaction.h"
#include "layers/layers.h"
#include "vm/vm.h"

namespace rovel {
namespace {

constexpr uint32_t kWithEffect = 0x8000;  // queued transition, not a plain show

bool check_entry(int entry) { return check_layer(entry) && entry < kLayerOpCount; }

void set_composition(EngineContext& ctx, int layer, int entry, const LayerOp& op) {
  Layer& l = ctx.layers.layers[layer];
  l.ops[entry] = op;
  l.flags |= kLayerComposed;
}

// The four composition commands share their arguments and their checks.
int composition_command(EngineContext& ctx, int32_t operation, const char* name, const char* log) {
  int32_t a[9];
  for (int32_t& v : a) v = vm_pop(ctx);
  vm_print(10, "%s %d, %d, %d, %d, %d, %d, %d, %d, %d", log, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7],
           a[8]);
  const int layer = a[0];
  if (!check_layer(layer) || !check_entry(a[8])) return 0;
  if (a[3] > kSizeOverLimit || a[4] > kSizeOverLimit)
    vm_print(10, "SIZEOVER[%s]  %d, %d, %d", name, layer, a[3], a[4]);
  const LayerOp op{operation, a[5], a[1], a[2], a[6], a[7], a[3], a[4]};
  if (operation == kOpCopyLayer && !check_layer(op.source)) return 0;
  set_composition(ctx, layer, a[8], op);
  if (scene_skip(ctx)) return 1;
  if (operation == kOpCopyLayer && (!layer_occupied(ctx, layer) || !layer_occupied(ctx, op.source))) return 1;
  if (!layer_occupied(ctx, layer)) return 1;
  const bool ok = apply_layer_op(ctx, layer, op);
  return ok || operation != kOpMask ? 1 : 0;
}

// Queues the transition of a layer whose incoming and outgoing sprites are
// set, or swaps at the next commit when no effect is possible.
void queue_transition(EngineContext& ctx, int layer, uint32_t code, int kind, int duration, int32_t state) {
  Layer& l = ctx.layers.layers[layer];
  LayerTransition& t = l.transition;
  // A cross-fade still running lets go of both pictures; the outgoing one
  // stays this transition's.
  transition_stop(ctx, layer, false);
  t.kind = kind;
  t.duration = duration;
  if (effects_possible(ctx)) {
    t.pending = 1;
    l.transition_state = state;
    queue_op(ctx, code | kWithEffect, layer, t.incoming);
    return;
  }
  if (t.outgoing) queue_op(ctx, kLayerCommand | 5, layer, t.outgoing);
  if (t.incoming) queue_op(ctx, code, layer, t.incoming);
  t = {};
  l.transition_state = kTransitionNone;
}

}  // namespace

int cmd_sp_cls_transition(EngineContext& ctx) {
  const int layer = vm_pop(ctx), kind = vm_pop(ctx), time = vm_pop(ctx);
  vm_print(10, "sp_cls_transition  %d, %d, %d", layer, kind, time);
  if (!check_layer(layer)) return 0;
  if (!layer_occupied(ctx, layer)) return 1;
  if (!effects_possible(ctx)) {
    layer_clear(ctx, layer, false);
    return 1;
  }
  Layer& l = ctx.layers.layers[layer];
  RenderSlot& s = layer_slot(ctx, layer);
  transition_stop(ctx, layer, true);
  if (l.transition.outgoing) KivSpriteRelease(layers_render_list(ctx), l.transition.outgoing);
  l.transition = {};
  l.transition.outgoing = s.sprite;
  s.sprite = nullptr;
  queue_transition(ctx, layer, kLayerCommand | 13, kind, time, kTransitionClearing);
  // With effects the queued code must be the clearing one itself.
  return 1;
}

int cmd_sp_mix_file_to_sprite(EngineContext& ctx) {
  return composition_command(ctx, kOpMix, "sp_mix_file_to_sprite", "sp_mix_file_to_sprite");
}

int cmd_sp_bitblt(EngineContext& ctx) {
  return composition_command(ctx, kOpCopyLayer, "sp_bitblt", "sp_bitblt");
}

int cmd_sp_set_child(EngineContext& ctx) {
  const int parent = vm_pop(ctx), child = vm_pop(ctx), x = vm_pop(ctx), y = vm_pop(ctx), entry = vm_pop(ctx);
  vm_print(10, "sp_set_child %d, %d, %d, %d, %d", parent, child, x, y, entry);
  if (!check_layer(parent) || !check_entry(entry)) return 0;
  Layer& p = ctx.layers.layers[parent];
  if (child == -1) {
    p.ops[entry] = LayerOp{0, -1, 0, 0, 0, 0, 0, 0};
    bool any = false;
    for (const LayerOp& op : p.ops) any = any || op.operation != 0;
    if (!any) p.flags &= ~kLayerComposed;
    return 1;
  }
  if (!check_layer(child) || child == parent) return 0;
  if (!layer_occupied(ctx, parent) || !layer_occupied(ctx, child)) return 1;
  RenderSlot& ps = layer_slot(ctx, parent);
  RenderSlot& cs = layer_slot(ctx, child);
  cs.scale_offset = cs.scale * ps.scale - ps.scale;
  for (int a = 0; a < 3; ++a) {
    cs.rotation_offset[a] = cs.rotation[a] - ps.rotation[a];
    cs.display_rotation_offset[a] = cs.display_rotation[a] - ps.display_rotation[a];
  }
  for (int c = 0; c < 4; ++c)
    cs.colour_offset[c] = static_cast<int16_t>((cs.colour >> (24 - 8 * c) & 0xFF) - 255);
  cs.position_offset[0] = x;
  cs.position_offset[1] = y;
  set_composition(ctx, parent, entry, LayerOp{kOpChild, child, x, y, 0, 0, 0, 0});
  return 1;
}

int cmd_sp_set_transition(EngineContext& ctx) {
  const uint32_t file = static_cast<uint32_t>(vm_pop(ctx));
  const int layer = vm_pop(ctx), kind = vm_pop(ctx), time = vm_pop(ctx);
  char name[32];
  resolve_file_reference(ctx, name, static_cast<uint32_t>(file), true);
  vm_print(10, "sp_set_transition  %s, %d, %d, %d", name, layer, kind, time);
  if (!check_layer(layer)) return 0;
  Layer& l = ctx.layers.layers[layer];
  for (LayerOp& op : l.ops)
    if (!(op.operation & kOpChild)) op.operation = 0;
  if (!layer_occupied(ctx, layer)) {
    vm_print(0, "sprite transition error : no image [%d]", layer);
    return 0;
  }
  if (file == kNoReference) return 1;
  RenderSlot& s = layer_slot(ctx, layer);
  Preset preset{};
  char name32[32] = {};
  std::memcpy(name32, name, sizeof(name32));
  const bool has_preset = find_preset(ctx, name32, &preset) && preset.flags && preset.file[0];
  KivSprite* incoming = load_named_image(ctx, has_preset ? preset.file : name, kScreenWidth, kScreenHeight,
                                         layer_priority(ctx, layer, 0));
  if (!incoming) return 0;
  KivSprite* outgoing = s.sprite;
  if (l.transition.pending && l.transition.outgoing) {
    // One set before and not committed yet: the picture on screen is still
    // its old one, and the new picture it had never showed.
    outgoing = l.transition.outgoing;
    if (s.sprite && s.sprite != outgoing) KivSpriteRelease(layers_render_list(ctx), s.sprite);
  } else {
    // A transition still running ends here: its outgoing picture goes.
    transition_stop(ctx, layer, true);
    if (l.transition.outgoing) KivSpriteRelease(layers_render_list(ctx), l.transition.outgoing);
  }
  l.transition = {};
  KivSpriteInfo old_info{}, new_info{};
  KivSpriteGetInfo(outgoing, &old_info);
  KivSpriteGetInfo(incoming, &new_info);
  KivSpriteSetRenderMode(incoming, old_info.render_mode);
  KivRect old_rect{}, new_rect{};
  KivSpriteGetRect(outgoing, &old_rect);
  KivSpriteGetRect(incoming, &new_rect);
  if (s.clip_flag) {
    s.clip[0] = new_rect.left;
    s.clip[1] = new_rect.top;
    s.clip[2] = new_rect.right;
    s.clip[3] = new_rect.bottom;
  }
  // The new picture keeps the old one's centre.
  s.position[0] -= ((new_rect.right - new_rect.left) - (old_rect.right - old_rect.left)) / 2;
  s.position[1] -= ((new_rect.bottom - new_rect.top) - (old_rect.bottom - old_rect.top)) / 2;
  s.sprite = incoming;
  s.file = static_cast<int32_t>(file);
  std::memset(s.name, 0, sizeof(s.name));
  if (file & kStringVariableBit) std::memcpy(s.name, name, sizeof(s.name));
  slot_sync(ctx, s);
  l.transition.incoming = incoming;
  l.transition.outgoing = outgoing;
  queue_transition(ctx, layer, kLayerCommand | 50, kind, time, kTransitionImage);
  return 1;
}

int cmd_sp_copy_image(EngineContext& ctx) {
  const int layer = vm_pop(ctx);
  vm_print(10, "sp_copy_image %d", layer);
  if (!check_layer(layer)) return 0;
  if (!layer_occupied(ctx, layer)) return 1;
  Layer& l = ctx.layers.layers[layer];
  RenderSlot& s = layer_slot(ctx, layer);
  transition_stop(ctx, layer, true);
  if (l.transition.outgoing) KivSpriteRelease(layers_render_list(ctx), l.transition.outgoing);
  l.transition = {};
  l.transition.outgoing = s.sprite;
  s.sprite = nullptr;
  return 1;
}

int cmd_sp_transition(EngineContext& ctx) {
  const int layer = vm_pop(ctx), kind = vm_pop(ctx), time = vm_pop(ctx);
  if (!check_layer(layer)) return 0;
  Layer& l = ctx.layers.layers[layer];
  RenderSlot& s = layer_slot(ctx, layer);
  vm_print(10, effects_possible(ctx) ? "sp_transition %d, %d, %d" : "[skip]sp_transition %d, %d, %d", layer,
           kind, time);
  if (!l.occupied || (!s.sprite && !l.transition.outgoing)) return 1;
  l.transition.incoming = s.sprite;
  queue_transition(ctx, layer, kLayerCommand | 52, kind, time, kTransitionImage);
  return 1;
}

int cmd_sp_set_mask(EngineContext& ctx) {
  return composition_command(ctx, kOpMask, "sp_set_mask", "sp_set_mask");
}

int cmd_sp_bitblt_file_to_sprite(EngineContext& ctx) {
  return composition_command(ctx, kOpCopyFile, "sp_bitblt_file_to_sprite", "sp_bitblt_file");
}

// ---- group 22 ----

int cmd_run(EngineContext& ctx) {
  const int effect = vm_pop(ctx), duration = vm_pop(ctx), parameter = vm_pop(ctx);
  if (effect < 0 || effect > 100) {
    vm_print(0, "run error : 範囲外の値を指定しています。no = %d", effect);
    return 0;
  }
  const bool skipping = vm_input_state(ctx) != 0;
  if (skipping)
    vm_print(10, "run  skip");
  else
    vm_print(10, "run  %d, %d", effect, duration);
  // Per-layer transitions end at once; the screen effect does the blending.
  // It captures the last frame drawn, which still shows the old scene. The
  // parameter is the effect's click skip; the VM step waits for its end.
  layers_commit(ctx, true);
  if (!skipping) {
    KivEffectEx(static_cast<unsigned>(effect), duration, parameter, 0);
    // A click meant for the old scene must not reach the new one's buttons.
    input_block(ctx, kRunBlockMs);
  }
  ctx.layers.last_run_time = KivtimeGetTime();
  ctx.layers.last_run_duration = duration;
  vm_yield(ctx);
  return 1;
}

int cmd_run_no_wait(EngineContext& ctx) {
  vm_print(10, "run_no_wait");
  layers_commit(ctx, false);
  return 1;
}

}  // namespace rovel

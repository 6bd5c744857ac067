// The layer save block. Saving gathers each layer's fields into the record
// the block keeps; loading reads the whole block into such records, checks
// them, and only then clears and rebuilds the layers.
#include "layers/save.h"

#include <cstring>
#include <memory>
#include <string>

#include "common/bytes.h"
#include "data/data.h"
#include "vm/vm.h"

namespace rovel {

void sync_sprite_info(ByteSync& s, KivSpriteInfo& i) {
  s.i32(i.view);
  s.u32(i.colour);
  s.f32(i.x);
  s.f32(i.y);
  s.f32(i.z);
  s.i32(i.offset_x);
  s.i32(i.offset_y);
  s.i32(i.width);
  s.i32(i.height);
  s.i32(i.cell_width);
  s.i32(i.cell_height);
  s.i32(i.centre_x);
  s.i32(i.centre_y);
  s.i32(i.priority);
  s.f32(i.scale);
  s.f32(i.rotation_x);
  s.f32(i.rotation_y);
  s.f32(i.rotation_z);
  s.i32(i.render_mode);
}

void sync_placement(ByteSync& s, RenderSlot& r) {
  for (int32_t& v : r.position) s.i32(v);
  for (int32_t& v : r.position_offset) s.i32(v);
  for (int32_t& v : r.rotation) s.i32(v);
  for (int32_t& v : r.rotation_offset) s.i32(v);
  for (float& v : r.display_rotation) s.f32(v);
  for (float& v : r.display_rotation_offset) s.f32(v);
  s.i32(r.clip_flag);
  for (int32_t& v : r.clip) s.i32(v);
  s.f32(r.scale);
  s.f32(r.scale_offset);
  s.u32(r.colour);
  for (int16_t& v : r.colour_offset) s.i16(v);
  s.i32(r.aspect_type);
}

void copy_placement(RenderSlot& to, const RenderSlot& from) {
  std::memcpy(to.position, from.position, sizeof(to.position));
  std::memcpy(to.position_offset, from.position_offset, sizeof(to.position_offset));
  std::memcpy(to.rotation, from.rotation, sizeof(to.rotation));
  std::memcpy(to.rotation_offset, from.rotation_offset, sizeof(to.rotation_offset));
  std::memcpy(to.display_rotation, from.display_rotation, sizeof(to.display_rotation));
  std::memcpy(to.display_rotation_offset, from.display_rotation_offset, sizeof(to.display_rotation_offset));
  to.clip_flag = from.clip_flag;
  std::memcpy(to.clip, from.clip, sizeof(to.clip));
  to.scale = from.scale;
  to.scale_offset = from.scale_offset;
  to.colour = from.colour;
  std::memcpy(to.colour_offset, from.colour_offset, sizeof(to.colour_offset));
  to.aspect_type = from.aspect_type;
}

namespace {

constexpr int kRecordBytes = 132;

// One layer as the block keeps it. The slot holds its placement, graphic.dat
// record, animation runner and string-variable name; the layer its flags,
// user value, shake, movie parameter and composition entries.
struct SavedLayer {
  int32_t file;  // 0 = nothing else kept
  KivSpriteInfo info;
  RenderSlot slot;
  Layer layer;
};

struct SavedLayers {
  Face faces[kFaceCount];
  SavedLayer layers[kSavedLayerCount];
};

void sync_op(ByteSync& s, LayerOp& op) {
  s.i32(op.operation);
  s.i32(op.source);
  s.i32(op.dst_x);
  s.i32(op.dst_y);
  s.i32(op.src_x);
  s.i32(op.src_y);
  s.i32(op.width);
  s.i32(op.height);
}

void sync_layer(ByteSync& s, SavedLayer& v) {
  s.i32(v.file);
  if (v.file == 0) return;
  sync_sprite_info(s, v.info);
  sync_placement(s, v.slot);
  s.bytes(v.slot.record, kRecordBytes);
  s.i32(v.slot.animation_runner);
  s.u32(v.layer.flags);
  s.i32(v.layer.user_value);
  for (int32_t& x : v.layer.shake) s.i32(x);
  s.i32(v.layer.movie_parameter);
  for (LayerOp& op : v.layer.ops) sync_op(s, op);
  if (static_cast<uint32_t>(v.file) & kStringVariableBit) s.text(v.slot.name, sizeof(v.slot.name));
}

void sync_layers(ByteSync& s, SavedLayers& b) {
  for (Face& f : b.faces) {
    s.i32(f.layer);
    s.i32(f.priority_adjust);
    s.i32(f.anchor_x);
    s.i32(f.anchor_y);
  }
  for (SavedLayer& v : b.layers) sync_layer(s, v);
}

bool op_valid(const LayerOp& op, int layer) {
  if (op.operation == 0) return true;
  if (op.operation & kOpChild)
    return op.operation == kOpChild && layer_in_range(op.source) && op.source != layer;
  if (op.operation < kOpMix || op.operation > kOpMask) return false;
  // A layer may copy a part of itself (a strip scrolled along).
  if (op.operation == kOpCopyLayer) return layer_in_range(op.source);
  return true;
}

bool block_valid(const SavedLayers& b) {
  for (const Face& f : b.faces)
    if (f.layer != -1 && !layer_in_range(f.layer)) return false;
  for (int layer = 0; layer < kSavedLayerCount; ++layer) {
    if (b.layers[layer].file == 0) continue;
    for (const LayerOp& op : b.layers[layer].layer.ops)
      if (!op_valid(op, layer)) return false;
  }
  return true;
}

// A record as a save keeps it; false when it has no flags.
bool saved_preset(const uint8_t* record, Preset* out) {
  read_preset_record(record, out);
  if (out->flags == 0) *out = Preset{};
  return out->flags != 0;
}

bool moved_by_running_action(const EngineContext& ctx, int slot) {
  for (const Action& a : ctx.layers.actions.actions) {
    if (!a.running) continue;
    for (const ActionLine& line : a.lines)
      for (int s = 0; s < line.step_count && s < kActionStepCount; ++s)
        if (line.steps[s].target == slot) return true;
  }
  return false;
}

}  // namespace

void layers_save(EngineContext& ctx, ByteWriter& out) {
  const LayerRegion& r = ctx.layers;
  auto b = std::make_unique<SavedLayers>();
  std::memcpy(b->faces, r.faces, sizeof(b->faces));
  for (int layer = 0; layer < kSavedLayerCount; ++layer) {
    const Layer& l = r.layers[layer];
    const RenderSlot& slot = r.slots[kLayerSlotBase + layer];
    SavedLayer& v = b->layers[layer];
    // A file operand of 0 reads back as "no layer": colour and text layers
    // are not kept, as the format has always had it.
    if (!l.occupied || !slot.sprite || l.transition_state == kTransitionClearing || slot.file == 0) continue;
    v.file = slot.file;
    KivSpriteGetInfo(slot.sprite, &v.info);
    v.slot = slot;
    // Moves that no action has folded in yet (sp_set_pos_move) are where the
    // picture stands: the block keeps base values only, so they go in with
    // them. A slot that a running action moves keeps its base: the action
    // is saved whole and makes its moves again from its first step.
    if (!moved_by_running_action(ctx, kLayerSlotBase + layer)) fold_terms(v.slot, slot.movement);
    v.layer = l;
    v.layer.flags &= ~kLayerLoading;
  }
  ByteSync sync(out);
  sync_layers(sync, *b);
}

bool layers_load(EngineContext& ctx, ByteReader& in, BlockLoad mode) {
  // Everything is read and checked before anything changes.
  auto b = std::make_unique<SavedLayers>();
  ByteSync sync(in);
  sync_layers(sync, *b);
  if (!sync.ok() || !block_valid(*b)) return false;
  if (mode == BlockLoad::kCheck) return true;

  discard_queue(ctx);
  for (int layer = 0; layer < kLayerCount; ++layer) layer_clear(ctx, layer, true);
  std::memcpy(ctx.layers.faces, b->faces, sizeof(b->faces));
  for (int layer = 0; layer < kSavedLayerCount; ++layer) {
    const SavedLayer& v = b->layers[layer];
    if (v.file == 0) continue;
    char name[32] = {};
    if (static_cast<uint32_t>(v.file) & kStringVariableBit)
      std::memcpy(name, v.slot.name, sizeof(name));
    else
      resolve_file_number(ctx, name, v.file, false);
    name[31] = 0;
    if (!name[0]) continue;
    const int w = v.info.width > 0 ? v.info.width : kScreenWidth;
    const int h = v.info.height > 0 ? v.info.height : kScreenHeight;
    // graphic.dat's record for the name, else the one the save kept.
    Preset preset{};
    std::string image_name;
    if (!layer_preset(ctx, name, &preset, &image_name) && saved_preset(v.slot.record, &preset)) {
      image_name = preset.file[0] ? preset.file : name;
    }
    KivSprite* loaded = load_named_image(ctx, image_name.c_str(), w, h, v.info.priority);
    if (!loaded) continue;
    layer_place(ctx, layer, static_cast<uint32_t>(v.file), name, loaded, preset);
    Layer& l = ctx.layers.layers[layer];
    RenderSlot& s = ctx.layers.slots[kLayerSlotBase + layer];
    KivSprite* sprite = s.sprite;
    // The saved placement replaces what loading chose.
    copy_placement(s, v.slot);
    std::memcpy(s.record, v.slot.record, kRecordBytes);
    KivSpriteSetInfo(sprite, &v.info);
    l.flags = v.layer.flags & ~kLayerLoading;
    l.user_value = v.layer.user_value;
    std::memcpy(l.shake, v.layer.shake, sizeof(l.shake));
    l.movie_parameter = v.layer.movie_parameter;
    std::memcpy(l.ops, v.layer.ops, sizeof(l.ops));
    // A movie sprite that was playing plays again with its loop argument;
    // the movie block brings its loop points back.
    if ((l.flags & kLayerMovie) && KivMSpriteCheck(sprite) && !KivMSpritePlay(sprite, l.movie_parameter))
      vm_print(0, "load : msp_play error %d", layer);
    // Runners are not saved. A layer that had one gets its record's
    // animation again, started at once; one that had none keeps none.
    if (v.slot.animation_runner)
      animation_start_slot(ctx, kLayerSlotBase + layer);
    else
      animation_end_slot(ctx, kLayerSlotBase + layer);
  }
  // Composition after every layer is back, so that copies find their source.
  for (int layer = 0; layer < kSavedLayerCount; ++layer) {
    Layer& l = ctx.layers.layers[layer];
    if (!l.occupied) continue;
    for (const LayerOp& op : l.ops)
      if (op.operation >= kOpMix && op.operation <= kOpMask) apply_layer_op(ctx, layer, op);
    static constexpr uint32_t kFilterOptions[15] = {0,     1,     0,     1,     2,     3,     4,    0x105,
                                                    0x205, 0x305, 0x405, 0x505, 0x605, 0x705, 0x805};
    for (int f = 1; f < 15; ++f)
      if (l.flags & (1u << f))
        KivSpriteSetOption(ctx.layers.slots[kLayerSlotBase + layer].sprite, kFilterOptions[f]);
    if ((l.flags & kLayerShake) && l.shake[2] < 0) l.shake[3] = static_cast<int32_t>(KivtimeGetTime());
  }
  // Faces wait for the message window to show them.
  for (const Face& f : ctx.layers.faces) {
    if (!layer_in_range(f.layer) || !ctx.layers.layers[f.layer].occupied) continue;
    if (KivSprite* sprite = ctx.layers.slots[kLayerSlotBase + f.layer].sprite) KivSpriteViewCtrl(sprite, 0);
  }
  return true;
}

}  // namespace rovel

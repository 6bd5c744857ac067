// The layer save block: the face table, then layers 0-63, field by field.
#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "data/data.h"
#include "layers/layers.h"
#include "vm/vm.h"

namespace rovel {

void write_sprite_info(ByteWriter& out, const KivSpriteInfo& i) {
  out.i32(i.view);
  out.u32(i.colour);
  out.f32(i.x);
  out.f32(i.y);
  out.f32(i.z);
  out.i32(i.offset_x);
  out.i32(i.offset_y);
  out.i32(i.width);
  out.i32(i.height);
  out.i32(i.cell_width);
  out.i32(i.cell_height);
  out.i32(i.centre_x);
  out.i32(i.centre_y);
  out.i32(i.priority);
  out.f32(i.scale);
  out.f32(i.rotation_x);
  out.f32(i.rotation_y);
  out.f32(i.rotation_z);
  out.i32(i.render_mode);
}

void read_sprite_info(ByteReader& in, KivSpriteInfo& i) {
  i.view = in.i32();
  i.colour = in.u32();
  i.x = in.f32();
  i.y = in.f32();
  i.z = in.f32();
  i.offset_x = in.i32();
  i.offset_y = in.i32();
  i.width = in.i32();
  i.height = in.i32();
  i.cell_width = in.i32();
  i.cell_height = in.i32();
  i.centre_x = in.i32();
  i.centre_y = in.i32();
  i.priority = in.i32();
  i.scale = in.f32();
  i.rotation_x = in.f32();
  i.rotation_y = in.f32();
  i.rotation_z = in.f32();
  i.render_mode = in.i32();
}

// The placement fields, position through aspect type (116 bytes).
void write_placement(ByteWriter& out, const RenderSlot& s) {
  for (int32_t v : s.position) out.i32(v);
  for (int32_t v : s.position_offset) out.i32(v);
  for (int32_t v : s.rotation) out.i32(v);
  for (int32_t v : s.rotation_offset) out.i32(v);
  for (float v : s.display_rotation) out.f32(v);
  for (float v : s.display_rotation_offset) out.f32(v);
  out.i32(s.clip_flag);
  for (int32_t v : s.clip) out.i32(v);
  out.f32(s.scale);
  out.f32(s.scale_offset);
  out.u32(s.colour);
  for (int16_t v : s.colour_offset) out.u16(static_cast<uint16_t>(v));
  out.i32(s.aspect_type);
}

void read_placement(ByteReader& in, RenderSlot& s) {
  for (int32_t& v : s.position) v = in.i32();
  for (int32_t& v : s.position_offset) v = in.i32();
  for (int32_t& v : s.rotation) v = in.i32();
  for (int32_t& v : s.rotation_offset) v = in.i32();
  for (float& v : s.display_rotation) v = in.f32();
  for (float& v : s.display_rotation_offset) v = in.f32();
  s.clip_flag = in.i32();
  for (int32_t& v : s.clip) v = in.i32();
  s.scale = in.f32();
  s.scale_offset = in.f32();
  s.colour = in.u32();
  for (int16_t& v : s.colour_offset) v = static_cast<int16_t>(in.u16());
  s.aspect_type = in.i32();
}

namespace {

constexpr int kRecordBytes = 132;

struct SavedLayer {
  int32_t file;
  KivSpriteInfo info;
  RenderSlot placement;  // placement fields and record only
  int32_t runner;
  uint32_t flags;
  int32_t user_value;
  int32_t shake[4];
  int32_t movie_parameter;
  LayerOp ops[kLayerOpCount];
  char name[32];
};

bool op_valid(const LayerOp& op, int layer) {
  if (op.operation == 0) return true;
  if (op.operation & kOpChild)
    return op.operation == kOpChild && layer_in_range(op.source) && op.source != layer;
  if (op.operation < kOpMix || op.operation > kOpMask) return false;
  if (op.operation == kOpCopyLayer) return layer_in_range(op.source) && op.source != layer;
  return true;
}

// A record as a save keeps it; false when it has no flags.
bool saved_preset(const uint8_t* record, Preset* out) {
  read_preset_record(record, out);
  if (out->flags == 0) *out = Preset{};
  return out->flags != 0;
}

}  // namespace

void layers_save(EngineContext& ctx, ByteWriter& out) {
  LayerRegion& r = ctx.layers;
  for (const Face& f : r.faces) {
    out.i32(f.layer);
    out.i32(f.priority_adjust);
    out.i32(f.anchor_x);
    out.i32(f.anchor_y);
  }
  for (int layer = 0; layer < kSavedLayerCount; ++layer) {
    const Layer& l = r.layers[layer];
    const RenderSlot& s = r.slots[kLayerSlotBase + layer];
    // A file operand of 0 reads back as "no layer": colour and text layers
    // are not kept, as the format has always had it.
    if (!l.occupied || !s.sprite || l.transition_state == kTransitionClearing || s.file == 0) {
      out.i32(0);
      continue;
    }
    out.i32(s.file);
    KivSpriteInfo info{};
    KivSpriteGetInfo(s.sprite, &info);
    write_sprite_info(out, info);
    write_placement(out, s);
    out.bytes(s.record, kRecordBytes);
    out.i32(s.animation_runner);
    out.u32(l.flags & ~kLayerLoading);
    out.i32(l.user_value);
    for (int32_t v : l.shake) out.i32(v);
    out.i32(l.movie_parameter);
    for (const LayerOp& op : l.ops) {
      out.i32(op.operation);
      out.i32(op.source);
      out.i32(op.dst_x);
      out.i32(op.dst_y);
      out.i32(op.src_x);
      out.i32(op.src_y);
      out.i32(op.width);
      out.i32(op.height);
    }
    if (static_cast<uint32_t>(s.file) & kStringVariableBit) out.bytes(s.name, sizeof(s.name));
  }
}

bool layers_load(EngineContext& ctx, ByteReader& in) {
  // Everything is read and checked before anything changes.
  Face faces[kFaceCount];
  for (Face& f : faces) {
    f.layer = in.i32();
    f.priority_adjust = in.i32();
    f.anchor_x = in.i32();
    f.anchor_y = in.i32();
    if (f.layer != -1 && !layer_in_range(f.layer)) return false;
  }
  std::vector<SavedLayer> saved(kSavedLayerCount);
  for (int layer = 0; layer < kSavedLayerCount; ++layer) {
    SavedLayer& v = saved[layer];
    std::memset(&v, 0, sizeof(v));
    v.file = in.i32();
    if (!in.ok()) return false;
    if (v.file == 0) continue;
    read_sprite_info(in, v.info);
    read_placement(in, v.placement);
    in.bytes(v.placement.record, kRecordBytes);
    v.runner = in.i32();
    v.flags = in.u32();
    v.user_value = in.i32();
    for (int32_t& x : v.shake) x = in.i32();
    v.movie_parameter = in.i32();
    for (LayerOp& op : v.ops) {
      op.operation = in.i32();
      op.source = in.i32();
      op.dst_x = in.i32();
      op.dst_y = in.i32();
      op.src_x = in.i32();
      op.src_y = in.i32();
      op.width = in.i32();
      op.height = in.i32();
      if (!op_valid(op, layer)) return false;
    }
    if (static_cast<uint32_t>(v.file) & kStringVariableBit) {
      in.bytes(v.name, sizeof(v.name));
      v.name[sizeof(v.name) - 1] = 0;
    }
    if (!in.ok()) return false;
  }

  discard_queue(ctx);
  for (int layer = 0; layer < kLayerCount; ++layer) layer_clear(ctx, layer, true);
  std::memcpy(ctx.layers.faces, faces, sizeof(faces));
  for (int layer = 0; layer < kSavedLayerCount; ++layer) {
    const SavedLayer& v = saved[layer];
    if (v.file == 0) continue;
    char name[32] = {};
    if (static_cast<uint32_t>(v.file) & kStringVariableBit)
      std::memcpy(name, v.name, sizeof(name));
    else
      resolve_file_number(ctx, name, v.file, false);
    name[31] = 0;
    if (!name[0]) continue;
    const int w = v.info.width > 0 ? v.info.width : kScreenWidth;
    const int h = v.info.height > 0 ? v.info.height : kScreenHeight;
    // graphic.dat's record for the name, else the one the save kept.
    Preset preset{};
    std::string image_name;
    if (!layer_preset(ctx, name, &preset, &image_name) && saved_preset(v.placement.record, &preset)) {
      image_name = preset.file[0] ? preset.file : name;
    }
    KivSprite* loaded = load_named_image(ctx, image_name.c_str(), w, h, v.info.priority);
    if (!loaded) continue;
    layer_place(ctx, layer, static_cast<uint32_t>(v.file), name, loaded, preset);
    Layer& l = ctx.layers.layers[layer];
    RenderSlot& s = ctx.layers.slots[kLayerSlotBase + layer];
    KivSprite* sprite = s.sprite;
    // The saved placement replaces what loading chose.
    std::memcpy(s.position, v.placement.position, sizeof(s.position));
    std::memcpy(s.position_offset, v.placement.position_offset, sizeof(s.position_offset));
    std::memcpy(s.rotation, v.placement.rotation, sizeof(s.rotation));
    std::memcpy(s.rotation_offset, v.placement.rotation_offset, sizeof(s.rotation_offset));
    std::memcpy(s.display_rotation, v.placement.display_rotation, sizeof(s.display_rotation));
    std::memcpy(s.display_rotation_offset, v.placement.display_rotation_offset,
                sizeof(s.display_rotation_offset));
    s.clip_flag = v.placement.clip_flag;
    std::memcpy(s.clip, v.placement.clip, sizeof(s.clip));
    s.scale = v.placement.scale;
    s.scale_offset = v.placement.scale_offset;
    s.colour = v.placement.colour;
    std::memcpy(s.colour_offset, v.placement.colour_offset, sizeof(s.colour_offset));
    s.aspect_type = v.placement.aspect_type;
    std::memcpy(s.record, v.placement.record, kRecordBytes);
    KivSpriteSetInfo(sprite, &v.info);
    l.flags = v.flags & ~kLayerLoading;
    l.user_value = v.user_value;
    std::memcpy(l.shake, v.shake, sizeof(l.shake));
    l.movie_parameter = v.movie_parameter;
    std::memcpy(l.ops, v.ops, sizeof(l.ops));
    // Runners are not saved. A layer that had one gets its record's
    // animation again, started at once; one that had none keeps none.
    if (v.runner)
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

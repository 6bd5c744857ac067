// The plain layer commands (group 3): loading, placing and clearing layers,
// their looks and what the script reads back. Transitions, composition and
// the commit commands are in run_commands.cpp.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/text_utils.h"
#include "data/data.h"
#include "layers/layers.h"
#include "vm/vm.h"

namespace rovel {

// ---- shared with run_commands.cpp and draw_text ----

bool check_layer(int layer) {
  // Most commands run their layer number through this first and return 0 when it fails, so no
  // layer state is touched; the log line below is then the only trace of the bad number.
  if (layer_in_range(layer)) return true;
  vm_print(0, "graph error : 範囲外の値を指定しています。no = %d", layer);
  return false;
}

// Layer slots sit at kLayerSlotBase onward in the shared slot array. Nothing is range-checked
// here, so the caller must have checked the layer already.
RenderSlot& layer_slot(EngineContext& ctx, int layer) { return ctx.layers.slots[kLayerSlotBase + layer]; }

// Needs both the occupied flag and a sprite. A layer loading in the background is marked occupied
// with no sprite yet (background_load_start), so it counts as empty here and the commands that
// test this skip it.
bool layer_occupied(EngineContext& ctx, int layer) {
  return ctx.layers.layers[layer].occupied && layer_slot(ctx, layer).sprite;
}

namespace {

// With the text starting 4 bytes into the buffer and the last byte forced to 0, sp_text can show
// at most 507 characters.
constexpr int kTextBufferSize = 512;
// Indexed by the filter number 0 to 14 (set_filter turns any other number into 0); the entry goes
// to KivSpriteSetOption unchanged.
constexpr uint32_t kFilterOptions[15] = {0,     1,     0,     1,     2,     3,     4,    0x105,
                                         0x205, 0x305, 0x405, 0x505, 0x605, 0x705, 0x805};

// The slot of an image number when it holds a sprite.
RenderSlot* used_slot(EngineContext& ctx, uint32_t image) {
  // image_slot may give no slot for a number. The getters below then report -1 and the setters do
  // nothing, and both return 1 so the script goes on.
  RenderSlot* s = image_slot(ctx, image);
  return s && s->in_use && s->sprite ? s : nullptr;
}

void size_over(const char* command, const char* name, KivSprite* sprite) {
  // This only logs: nothing is refused or scaled when either side is over kSizeOverLimit.
  const int w = KivSpriteGetWidth(sprite), h = KivSpriteGetHeight(sprite);
  if (w > kSizeOverLimit || h > kSizeOverLimit) vm_print(10, "SIZEOVER[%s]  %s, %d, %d", command, name, h, w);
}

// A layer about to take a new image: one still in an image transition lets
// its slot go at once. A picture sp_copy_image detached stays for the
// transition that will fade it out (sp_transition after the new image).
void clear_for_load(EngineContext& ctx, int layer) {
  Layer& l = ctx.layers.layers[layer];
  KivSprite* detached = nullptr;
  // The outgoing picture is taken out only when no transition has claimed it. It is held aside
  // across layer_clear and put back afterwards, so the cleared layer keeps it for a later
  // sp_transition.
  if (l.transition.outgoing && !l.transition.pending && !l.transition.running &&
      l.transition_state == kTransitionNone) {
    detached = l.transition.outgoing;
    l.transition.outgoing = nullptr;
  }
  layer_clear(ctx, layer, l.transition_state == kTransitionImage);
  l.transition.outgoing = detached;
}

bool load_into(EngineContext& ctx, int layer, uint32_t file, const char* name, int width, int height) {
  // An empty name fails here with a log before layer_load is tried. Every load made through this
  // helper gets the layer's base priority (offset 0).
  if (!name[0]) {
    vm_print(0, "sprite load error [%s]", name);
    return false;
  }
  return layer_load(ctx, layer, file, name, width, height, layer_priority(ctx, layer, 0));
}

int output_result(EngineContext& ctx, int32_t value) {
  // The value goes to the script's result and the command still returns 1. This is how getters
  // report -1 for a missing image without stopping the script.
  vm_set_result(ctx, value);
  return 1;
}

void set_colour_rgb(RenderSlot& s, uint32_t rgb) {
  // The alpha byte is kept and the low 24 bits replaced: colour 0x80112233 with rgb 0xFFAABBCC
  // gives 0x80AABBCC. The colour offsets are cleared so the new colour shows as given.
  s.colour = (s.colour & 0xFF000000u) | (rgb & 0x00FFFFFFu);
  s.colour_offset[0] = s.colour_offset[1] = 0;
}

}  // namespace

int cmd_sp_set(EngineContext& ctx) {
  // Arguments are popped in order: file, layer, x code, y code.
  const uint32_t file = static_cast<uint32_t>(vm_pop(ctx));
  const int layer = vm_pop(ctx), x_code = vm_pop(ctx), y_code = vm_pop(ctx);
  if (!check_layer(layer)) return 0;
  char name[32];
  resolve_file_reference(ctx, name, static_cast<uint32_t>(file), true);
  vm_print(10, "sp_set  %s, %d, %d", name, layer, x_code);
  clear_for_load(ctx, layer);
  // With no file, the command only clears the layer.
  if (file == kNoReference) return 1;
  if (!load_into(ctx, layer, file, name, kScreenWidth, kScreenHeight)) return 0;
  RenderSlot& s = layer_slot(ctx, layer);
  size_over("sp_set_ex", name, s.sprite);
  const int w = KivSpriteGetWidth(s.sprite), h = KivSpriteGetHeight(s.sprite);
  s.position[0] = position_code_x(x_code, w);
  // The y code takes the x just computed, so x must be set first.
  s.position[1] = position_code_y(y_code, s.position[0], h);
  s.position[2] = 0;
  slot_sync(ctx, s);
  // The layer is shown through the queued op; the load and placement above only prepare the slot.
  queue_op(ctx, kLayerCommand | 2, layer, s.sprite);
  return 1;
}

int cmd_sp_set_ex(EngineContext& ctx) {
  const uint32_t file = static_cast<uint32_t>(vm_pop(ctx));
  const int layer = vm_pop(ctx), x = vm_pop(ctx), y = vm_pop(ctx), z = vm_pop(ctx);
  if (!check_layer(layer)) return 0;
  char name[32];
  resolve_file_reference(ctx, name, static_cast<uint32_t>(file), true);
  vm_print(10, "sp_set_ex  %s, %d, %d, %d, %d", name, layer, x, y, z);
  clear_for_load(ctx, layer);
  if (file == kNoReference) return 1;
  if (!load_into(ctx, layer, file, name, kScreenWidth, kScreenHeight)) return 0;
  RenderSlot& s = layer_slot(ctx, layer);
  size_over("sp_set_ex", name, s.sprite);
  // The pair 0xFFFF, 0xFFFF keeps the x and y that layer_load gave and ignores z; any other pair
  // places the image at x, y, z as given.
  if (x == 0xFFFF && y == 0xFFFF) {
    s.position[2] = 0;  // the image's own position
  } else {
    s.position[0] = x;
    s.position[1] = y;
    s.position[2] = z;
  }
  slot_sync(ctx, s);
  queue_op(ctx, kLayerCommand | 3, layer, s.sprite);
  return 1;
}

int cmd_sp_set_pos(EngineContext& ctx) {
  // Only an x code is taken; the y code is fixed at 2. Unlike sp_set, this neither syncs the slot
  // nor queues an op.
  const int layer = vm_pop(ctx), x_code = vm_pop(ctx);
  vm_print(10, "sp_set_pos %d, %d", layer, x_code);
  if (!check_layer(layer)) return 0;
  if (!layer_occupied(ctx, layer)) return 1;
  RenderSlot& s = layer_slot(ctx, layer);
  const int w = KivSpriteGetWidth(s.sprite), h = KivSpriteGetHeight(s.sprite);
  s.position[0] = position_code_x(x_code, w);
  s.position[1] = position_code_y(2, s.position[0], h);
  return 1;
}

int cmd_sp_cls(EngineContext& ctx) {
  const int layer = vm_pop(ctx);
  vm_print(10, "sp_cls  %d", layer);
  // -1 clears only the layers that are occupied or still hold an outgoing picture.
  if (layer == -1) {
    for (int i = 0; i < kLayerCount; ++i)
      if (ctx.layers.layers[i].occupied || ctx.layers.layers[i].transition.outgoing)
        layer_clear(ctx, i, false);
    return 1;
  }
  if (!check_layer(layer)) {
    vm_print(0, "sprite cls error [%d]", layer);
    return 0;
  }
  layer_clear(ctx, layer, false);
  return 1;
}

int cmd_sp_set_alpha(EngineContext& ctx) {
  const uint32_t image = static_cast<uint32_t>(vm_pop(ctx));
  const int alpha = vm_pop(ctx);
  vm_print(10, "sp_set_alpha  %d, %d", image, alpha);
  if (RenderSlot* s = used_slot(ctx, image)) {
    // Only the low 8 bits of alpha are used (300 becomes 44); the RGB part is kept.
    s->colour = (s->colour & 0x00FFFFFFu) | static_cast<uint32_t>(alpha & 0xFF) << 24;
    s->colour_offset[0] = s->colour_offset[1] = 0;
  }
  return 1;
}

int cmd_set_priority(EngineContext& ctx) {
  const int steps = vm_pop(ctx);
  vm_print(10, "set_priority %d", steps);
  // The sum is formed in 64 bits, so a large step count cannot wrap before the range test. A
  // rejected value leaves the offset unchanged and the command returns 0.
  const int64_t next = int64_t{ctx.layers.priority_offset} + int64_t{kPriorityStep} * steps;
  // The frontmost layer must stay behind everything else.
  if (next + 5000 < 0 || next > INT32_MAX - kLayerBasePriority) {
    vm_print(0, "set_priorityで一番手前に設定されています");
    return 0;
  }
  ctx.layers.priority_offset = static_cast<int32_t>(next);
  return 1;
}

int cmd_get_filename(EngineContext& ctx) {
  const uint32_t image = static_cast<uint32_t>(vm_pop(ctx));
  const uint32_t destination = static_cast<uint32_t>(vm_pop(ctx));
  RenderSlot* s = used_slot(ctx, image);
  if (!s) {
    vm_print(0, "not image : get_filename %d", image);
    return output_result(ctx, -1);
  }
  // 33 zeroed bytes keep the 32 bytes copied from a string-variable name terminated. A slot whose
  // file is 0 yields an empty name.
  char name[33] = {};
  if (s->file & static_cast<int32_t>(kStringVariableBit))
    std::memcpy(name, s->name, 32);
  else if (s->file)
    resolve_file_number(ctx, name, s->file, false);
  if (char* out = vm_string_destination(ctx, destination, "get_filename")) {
    // The name is cut to kStringVariableSize - 1 characters and always terminated. The result is
    // the slot's raw file value, not the name.
    std::strncpy(out, name, kStringVariableSize - 1);
    out[kStringVariableSize - 1] = 0;
  }
  return output_result(ctx, s->file);
}

int cmd_sp_set_center(EngineContext& ctx) {
  const int layer = vm_pop(ctx), x = vm_pop(ctx), y = vm_pop(ctx);
  vm_print(10, "sp_set_center  %d, %d, %d", layer, x, y);
  if (!check_layer(layer)) return 0;
  if (layer_occupied(ctx, layer)) KivSpriteSetCenterOffset(layer_slot(ctx, layer).sprite, x, y);
  return 1;
}

int cmd_sp_cls_ex(EngineContext& ctx) {
  const int first = vm_pop(ctx), count = vm_pop(ctx);
  vm_print(10, "sp_cls_ex  %d, %d", first, count);
  if (!check_layer(first)) return 0;
  // The end is formed in 64 bits and capped at kLayerCount, so first 10 with a huge count stops at
  // the last layer, and a count of 0 or less clears nothing. Only the first layer is
  // range-checked.
  const int end = static_cast<int>(std::min<int64_t>(int64_t{first} + count, kLayerCount));
  for (int layer = first; layer < end; ++layer) layer_clear(ctx, layer, false);
  return 1;
}

static void apply_filter(EngineContext& ctx, int layer, int filter) {
  Layer& l = ctx.layers.layers[layer];
  // Unoccupied layers, including ones still loading, are skipped and keep their flags.
  if (!layer_occupied(ctx, layer)) return;
  // A scene skip's outlines have no pixels to filter: the layer keeps its
  // filter, which the skip's end applies when it rebuilds the scene.
  if (!scene_skip(ctx)) KivSpriteSetOption(layer_slot(ctx, layer).sprite, kFilterOptions[filter]);
  // Filter 0 clears every filter bit; any other filter sets bit 1 << filter, so 5 sets 0x20.
  if (filter == 0)
    l.flags &= ~kLayerFilterMask;
  else
    l.flags |= 1u << filter;
}

int cmd_set_filter(EngineContext& ctx) {
  const int layer = vm_pop(ctx);
  int filter = vm_pop(ctx);
  vm_print(10, "set_filter  %d, %d", layer, filter);
  if (layer != -1 && !check_layer(layer)) return 0;
  // Out-of-range filters become 0, which keeps the kFilterOptions index in bounds and clears the
  // filter.
  if (filter < 0 || filter > 14) filter = 0;
  if (layer == -1) {
    for (int i = 0; i < kLayerCount; ++i) apply_filter(ctx, i, filter);
  } else {
    apply_filter(ctx, layer, filter);
  }
  return 1;
}

int cmd_sp_set_pos_ex(EngineContext& ctx) {
  const int layer = vm_pop(ctx), x = vm_pop(ctx), y = vm_pop(ctx), z = vm_pop(ctx);
  vm_print(10, "sp_set_pos_ex %d, %d, %d, %d", layer, x, y, z);
  if (!check_layer(layer)) return 0;
  // Only the occupied flag is tested, not the sprite, so this also moves a layer still loading in
  // the background. There is no slot_sync here.
  if (!ctx.layers.layers[layer].occupied) return 1;
  RenderSlot& s = layer_slot(ctx, layer);
  s.position[0] = x;
  s.position[1] = y;
  s.position[2] = z;
  return 1;
}

int cmd_sp_set_rect_pos(EngineContext& ctx) {
  const int layer = vm_pop(ctx), column = vm_pop(ctx), row = vm_pop(ctx);
  vm_print(10, "sp_set_rect_pos %d, %d, %d", layer, column, row);
  if (!check_layer(layer)) return 0;
  if (!layer_occupied(ctx, layer)) return 1;
  RenderSlot& s = layer_slot(ctx, layer);
  // The sprite picks its cell from column and row; the rectangle it reports is copied into the
  // slot's clip, so the clip follows that cell.
  KivSpriteRectSetPos(s.sprite, static_cast<unsigned>(column), static_cast<unsigned>(row));
  KivRect r{};
  KivSpriteGetRect(s.sprite, &r);
  s.clip[0] = r.left;
  s.clip[1] = r.top;
  s.clip[2] = r.right;
  s.clip[3] = r.bottom;
  s.clip_flag = 1;
  return 1;
}

int cmd_sp_set_render_mode(EngineContext& ctx) {
  const int layer = vm_pop(ctx), mode = vm_pop(ctx);
  if (!check_layer(layer)) return 0;
  // The script's mode is passed on increased by one.
  if (layer_occupied(ctx, layer)) KivSpriteSetRenderMode(layer_slot(ctx, layer).sprite, mode + 1);
  return 1;
}

int cmd_sp_set_scale(EngineContext& ctx) {
  const uint32_t image = static_cast<uint32_t>(vm_pop(ctx));
  const int percent = vm_pop(ctx);
  vm_print(10, "sp_set_scale  %d, %d", image, percent);
  if (RenderSlot* s = used_slot(ctx, image)) {
    // Percent becomes a factor, so 150 gives 1.5; the scale offset is reset so the new scale shows
    // as given.
    s->scale = static_cast<float>(percent) / 100.0f;
    s->scale_offset = 0;
  }
  return 1;
}

int cmd_sp_set_rotate(EngineContext& ctx) {
  const uint32_t image = static_cast<uint32_t>(vm_pop(ctx));
  const int x = vm_pop(ctx), y = vm_pop(ctx), z = vm_pop(ctx);
  vm_print(10, "sp_set_rotate  %d, %d, %d, %d", image, x, y, z);
  if (RenderSlot* s = used_slot(ctx, image)) {
    // Each axis is stored both as an integer and as a float, and both offsets are reset.
    const int v[3] = {x, y, z};
    for (int a = 0; a < 3; ++a) {
      s->rotation[a] = v[a];
      s->display_rotation[a] = static_cast<float>(v[a]);
      s->rotation_offset[a] = 0;
      s->display_rotation_offset[a] = 0;
    }
  }
  return 1;
}

int cmd_face_init(EngineContext& ctx) {
  const int face = vm_pop(ctx), layer = vm_pop(ctx), ax = vm_pop(ctx), ay = vm_pop(ctx), shift = vm_pop(ctx);
  vm_print(10, "face_init  %d, %d, %d, %d, %d", face, layer, ax, ay, shift);
  if (face < 0 || face >= kFaceCount) {
    vm_print(0, "graph error : 範囲外の値を指定しています。no = %d", face);
    return 0;
  }
  if (!check_layer(layer)) return 0;
  // The stored adjustment is later subtracted from the layer's priority by face_set, so shift 2
  // raises the face's priority by 2 * kPriorityStep.
  ctx.layers.faces[face] = {layer, -kPriorityStep * shift, ax, ay};
  return 1;
}

int cmd_face_set(EngineContext& ctx) {
  const uint32_t file = static_cast<uint32_t>(vm_pop(ctx));
  const int face = vm_pop(ctx), dx = vm_pop(ctx), dy = vm_pop(ctx);
  char name[32];
  resolve_file_reference(ctx, name, static_cast<uint32_t>(file), true);
  vm_print(10, "face_set  %s, %d, %d, %d", name, face, dx, dy);
  // A face whose stored layer is out of range is refused the same way as a bad face number.
  if (face < 0 || face >= kFaceCount || !layer_in_range(ctx.layers.faces[face].layer)) {
    vm_print(0, "graph error : 範囲外の値を指定しています。no = %d", face);
    return 0;
  }
  const Face& f = ctx.layers.faces[face];
  clear_for_load(ctx, f.layer);
  if (file == kNoReference) return 1;
  // An empty name fails here without the load-error log that load_into gives.
  if (!name[0] || !layer_load(ctx, f.layer, file, name, kScreenWidth, kScreenHeight,
                              layer_priority(ctx, f.layer, 0) - f.priority_adjust))
    return 0;
  RenderSlot& s = layer_slot(ctx, f.layer);
  // With either anchor at -1 the offsets move the position layer_load gave. Otherwise the cell is
  // centred on anchor_x with its bottom at anchor_y: anchor (400, 600), cell 200 by 300, offsets 0
  // give (300, 300).
  if (f.anchor_x == -1 || f.anchor_y == -1) {
    s.position[0] += dx;
    s.position[1] += dy;
  } else {
    KivSpriteInfo info{};
    KivSpriteGetInfo(s.sprite, &info);
    s.position[0] = f.anchor_x + dx - info.cell_width / 2;
    s.position[1] = f.anchor_y - info.cell_height + dy;
  }
  slot_sync(ctx, s);
  queue_op(ctx, kLayerCommand | 20, f.layer, s.sprite);
  return 1;
}

int cmd_sp_get_color(EngineContext& ctx) {
  const uint32_t image = static_cast<uint32_t>(vm_pop(ctx));
  RenderSlot* s = used_slot(ctx, image);
  if (!s) {
    vm_print(0, "not image : sp_get_color %d", image);
    return output_result(ctx, -1);
  }
  // Only the RGB part is returned; alpha is dropped.
  const int32_t value = static_cast<int32_t>(s->colour & 0xFFFFFF);
  vm_print(10, "[0x%08X]sp_get_color %d", value, image);
  return output_result(ctx, value);
}

int cmd_sp_text(EngineContext& ctx) {
  const int layer = vm_pop(ctx);
  const uint32_t text_ref = static_cast<uint32_t>(vm_pop(ctx));
  const int x = vm_pop(ctx), y = vm_pop(ctx), z = vm_pop(ctx);
  uint8_t buffer[kTextBufferSize];
  resolve_text_reference(ctx, buffer, text_ref, sizeof(buffer));
  // The buffer's last byte is forced to 0 so the text ends inside the buffer; the text itself
  // starts after its first 4 bytes.
  buffer[sizeof(buffer) - 1] = 0;
  const char* text = reinterpret_cast<const char*>(buffer) + 4;
  vm_print(10, "sp_text  %d, %s, %d, %d, %d", layer, text, x, y, z);
  if (!check_layer(layer)) return 0;
  // On an occupied layer the text is drawn onto its sprite at x, y and z is not used; otherwise a
  // new text sprite becomes the layer at x, y, z.
  if (layer_occupied(ctx, layer)) {
    KivSpriteCreateTextEx(layer_slot(ctx, layer).sprite, text, x, y, 0xFFFFFFFFu);
    return 1;
  }
  KivSprite* sprite =
      KivSpriteCreateText(layers_render_list(ctx), text, layer_priority(ctx, layer, 0), 0xFFFFFFFFu);
  if (!sprite) {
    vm_print(0, "sprite create error");
    return 0;
  }
  layer_adopt_sprite(ctx, layer, sprite, x, y, z);
  return 1;
}

int cmd_face_cls(EngineContext& ctx) {
  const int face = vm_pop(ctx);
  vm_print(10, "face_cls  %d", face);
  if (face < 0 || face >= kFaceCount || !layer_in_range(ctx.layers.faces[face].layer)) {
    vm_print(0, "graph error : 範囲外の値を指定しています。no = %d", face);
    return 0;
  }
  // Unlike sp_cls, a face clear passes true to layer_clear.
  layer_clear(ctx, ctx.layers.faces[face].layer, true);
  return 1;
}

int cmd_sp_set_rect(EngineContext& ctx) {
  const int layer = vm_pop(ctx);
  int v[4];
  for (int& x : v) x = vm_pop(ctx);
  vm_print(10, "sp_set_rect  %d, %d, %d, %d, %d", layer, v[0], v[1], v[2], v[3]);
  if (!check_layer(layer)) return 0;
  if (!layer_occupied(ctx, layer)) return 1;
  RenderSlot& s = layer_slot(ctx, layer);
  KivSpriteInfo info{};
  KivSpriteGetInfo(s.sprite, &info);
  // A source rectangle never reaches outside the image.
  const int limit[4] = {info.width, info.height, info.width, info.height};
  // Each value is clamped into 0 to the matching width or height: width 640, height 480 and values
  // -10, 0, 800, 480 give 0, 0, 640, 480. The max keeps the upper bound at least 0.
  for (int i = 0; i < 4; ++i) s.clip[i] = std::clamp(v[i], 0, std::max(0, limit[i]));
  s.clip_flag = 1;
  return 1;
}

int cmd_sp_set_pos_move(EngineContext& ctx) {
  const uint32_t image = static_cast<uint32_t>(vm_pop(ctx));
  const int dx = vm_pop(ctx), dy = vm_pop(ctx), dz = vm_pop(ctx);
  vm_print(10, "sp_set_pos_move  %d, %d, %d, %d", image, dx, dy, dz);
  if (RenderSlot* s = used_slot(ctx, image)) {
    // These add to any earlier movement rather than replacing it.
    s->movement.position[0] += dx;
    s->movement.position[1] += dy;
    s->movement.position[2] += dz;
  }
  return 1;
}

int cmd_sp_get_alpha(EngineContext& ctx) {
  const uint32_t image = static_cast<uint32_t>(vm_pop(ctx));
  RenderSlot* s = used_slot(ctx, image);
  if (!s) {
    vm_print(0, "not image : sp_get_alpha %d", image);
    return output_result(ctx, -1);
  }
  // Alpha is the top byte of the colour.
  vm_print(10, "sp_get_alpha %d, %d", image, s->colour >> 24);
  return output_result(ctx, static_cast<int32_t>(s->colour >> 24));
}

int cmd_sp_get_rotate(EngineContext& ctx) {
  const uint32_t image = static_cast<uint32_t>(vm_pop(ctx));
  const int axis = vm_pop(ctx);
  RenderSlot* s = used_slot(ctx, image);
  if (!s) {
    vm_print(0, "not image : sp_get_rotate %d", image);
    return output_result(ctx, -1);
  }
  // An axis outside 0 to 2 yields 0, not the -1 used for a missing image.
  if (axis < 0 || axis > 2) return output_result(ctx, 0);
  const int32_t value = s->rotation[axis] + s->rotation_offset[axis];
  static const char* const kAxis[3] = {"x", "y", "z"};
  vm_print(10, "sp_get_rotate [%s] %d, %d", kAxis[axis], image, value);
  return output_result(ctx, value);
}

int cmd_sp_get_pos(EngineContext& ctx) {
  const uint32_t image = static_cast<uint32_t>(vm_pop(ctx));
  int32_t out[3];
  for (int32_t& o : out) o = vm_pop(ctx);
  RenderSlot* s = used_slot(ctx, image);
  for (int a = 0; a < 3; ++a) {
    // -1 skips that axis and a bad output index is only logged, so the other axes are still
    // written. Without an image nothing is stored at all.
    if (out[a] == -1) continue;
    if (out[a] < 0 || out[a] >= kTempMemoryWords) {
      vm_print(0, "sp_get_pos : output out of range %d", out[a]);
      continue;
    }
    if (!s) continue;
    // Summed wide and wrapped, as the composed position is: the terms may
    // each be anywhere in 32 bits.
    const int64_t v = int64_t{s->position[a]} + s->position_offset[a] + s->movement.position[a] +
                      s->animation.position[a] + s->action[0].position[a] + s->action[1].position[a];
    // A sum of 0x80000000 is stored as INT32_MIN.
    vm_store_output(ctx, out[a], static_cast<int32_t>(static_cast<uint32_t>(v)));
  }
  return 1;
}

int cmd_sp_get_width(EngineContext& ctx) {
  RenderSlot* s = used_slot(ctx, static_cast<uint32_t>(vm_pop(ctx)));
  KivSpriteInfo info{};
  // Gives -1 when there is no image or the info call fails; the size is that of one cell.
  return output_result(ctx, s && KivSpriteGetInfo(s->sprite, &info) ? info.cell_width : -1);
}

int cmd_sp_get_height(EngineContext& ctx) {
  RenderSlot* s = used_slot(ctx, static_cast<uint32_t>(vm_pop(ctx)));
  KivSpriteInfo info{};
  return output_result(ctx, s && KivSpriteGetInfo(s->sprite, &info) ? info.cell_height : -1);
}

int cmd_sp_create(EngineContext& ctx) {
  const int layer = vm_pop(ctx);
  const uint32_t file = static_cast<uint32_t>(vm_pop(ctx));
  const int x = vm_pop(ctx), y = vm_pop(ctx), w = vm_pop(ctx), h = vm_pop(ctx);
  char name[32];
  resolve_file_reference(ctx, name, static_cast<uint32_t>(file), true);
  vm_print(10, "sp_create %d, %s, %d, %d, %d, %d", layer, name, x, y, w, h);
  if (!check_layer(layer)) return 0;
  clear_for_load(ctx, layer);
  if (file == kNoReference) return 1;
  // Here w and h take the place of the screen size used by the other load commands.
  if (!load_into(ctx, layer, file, name, w, h)) return 0;
  RenderSlot& s = layer_slot(ctx, layer);
  s.position[0] = x;
  s.position[1] = y;
  s.position[2] = 0;
  slot_sync(ctx, s);
  queue_op(ctx, kLayerCommand | 32, layer, s.sprite);
  return 1;
}

int cmd_sp_anime_clear(EngineContext& ctx) {
  const int layer = vm_pop(ctx);
  vm_print(10, "sp_anime_clear %d", layer);
  if (!check_layer(layer)) return 0;
  // This runs even when the layer holds no image.
  animation_end_slot(ctx, kLayerSlotBase + layer);
  return 1;
}

int cmd_sp_set_anime(EngineContext& ctx) {
  const int layer = vm_pop(ctx);
  const uint32_t file = static_cast<uint32_t>(vm_pop(ctx));
  const int deferred = vm_pop(ctx);
  // An animation file is no image: it is not marked seen.
  char name[32] = {};
  // With no file the name stays empty, and the command below ends the layer's animation instead of
  // attaching one.
  if (file != kNoReference) resolve_file_reference(ctx, name, file, false);
  name[31] = 0;
  vm_print(10, "sp_set_anime  %d, %s, %d", layer, name, deferred);
  if (!check_layer(layer)) return 0;
  if (!layer_occupied(ctx, layer)) {
    vm_print(0, "not image : sp_set_anime %d", layer);
    return 0;
  }
  const int slot = kLayerSlotBase + layer;
  if (!name[0]) {
    animation_end_slot(ctx, slot);
    return 1;
  }
  const int number = animation_attach(ctx, slot, name);
  // animation_attach returns 0 on failure. A deferred start is queued to run with the layer's op;
  // otherwise the animation starts at once.
  if (!number) return 0;
  if (deferred)
    queue_op(ctx, kOpStartAnimation, layer, layer_slot(ctx, layer).sprite, number);
  else
    animation_start(ctx, number);
  return 1;
}

int cmd_sp_set_value(EngineContext& ctx) {
  const int layer = vm_pop(ctx), value = vm_pop(ctx);
  if (!check_layer(layer)) return 0;
  // This value is only stored for sp_get_value; nothing else here reads it.
  ctx.layers.layers[layer].user_value = value;
  return 1;
}

int cmd_sp_get_value(EngineContext& ctx) {
  const int layer = vm_pop(ctx);
  // An out-of-range layer returns 0 and sets no result.
  if (!check_layer(layer)) return 0;
  return output_result(ctx, ctx.layers.layers[layer].user_value);
}

int cmd_sp_get_scale(EngineContext& ctx) {
  const uint32_t image = static_cast<uint32_t>(vm_pop(ctx));
  RenderSlot* s = used_slot(ctx, image);
  if (!s) {
    vm_print(0, "not image : sp_get_scale %d", image);
    return output_result(ctx, -1);
  }
  const float sum = s->scale + s->scale_offset + s->action[0].scale + s->action[1].scale + s->movement.scale +
                    s->animation.scale;
  // The six parts are summed and half a percent is added before truncating: 1.2449 gives 124, and
  // 0.995 gives 100.
  return output_result(ctx, static_cast<int32_t>((sum + 0.005f) * 100.0f));
}

int cmd_sp_set_color(EngineContext& ctx) {
  const uint32_t image = static_cast<uint32_t>(vm_pop(ctx));
  const uint32_t rgb = static_cast<uint32_t>(vm_pop(ctx));
  vm_print(10, "sp_set_color  %d, 0x%08X", image, rgb);
  if (RenderSlot* s = used_slot(ctx, image)) set_colour_rgb(*s, rgb);
  return 1;
}

int cmd_sp_set_shake(EngineContext& ctx) {
  const int layer = vm_pop(ctx), mode = vm_pop(ctx), amplitude = vm_pop(ctx), duration = vm_pop(ctx);
  vm_print(10, "sp_set_shake %d, %d, %d, %d", layer, mode, amplitude, duration);
  if (!check_layer(layer)) return 0;
  Layer& l = ctx.layers.layers[layer];
  // Duration 0 stops the shake and zeroes the slot's shake offsets at once.
  if (duration == 0) {
    l.flags &= ~kLayerShake;
    RenderSlot& s = layer_slot(ctx, layer);
    s.shake[0] = s.shake[1] = 0;
    return 1;
  }
  // A positive duration is dropped when effects are not possible. A negative one is stored as -1,
  // an amplitude of 0 or less becomes 1, and shake[3] holds the start time.
  if (duration > 0 && !effects_possible(ctx)) return 1;
  l.flags |= kLayerShake;
  l.shake[0] = mode;
  l.shake[1] = amplitude > 0 ? amplitude : 1;
  l.shake[2] = duration < 0 ? -1 : duration;
  l.shake[3] = static_cast<int32_t>(KivtimeGetTime());
  return 1;
}

int cmd_sp_paint(EngineContext& ctx) {
  const int layer = vm_pop(ctx);
  const uint32_t colour_ref = static_cast<uint32_t>(vm_pop(ctx));
  const int x = vm_pop(ctx), y = vm_pop(ctx), w = vm_pop(ctx), h = vm_pop(ctx);
  // The colour is text, a string variable or a text of the script: one
  // leading character ('#'), then hex digits. A number that names no text is
  // taken as the colour itself.
  uint32_t colour = colour_ref;
  const Table& texts = ctx.data.texts;
  // A value counts as a script text only when it lacks the string-variable bit and lies inside the
  // text table past its header.
  const bool script_text = !(colour_ref & kStringVariableBit) && texts.data && colour_ref >= kTableHeaderSize &&
                           colour_ref < texts.size;
  if (vm_string_variable(ctx, colour_ref) || script_text) {
    uint8_t buffer[4 + 64];
    resolve_text_reference(ctx, buffer, colour_ref, sizeof(buffer));
    const char* text = reinterpret_cast<const char*>(buffer + 4);
    // The first character is skipped, so "#FF8000" gives 0xFF8000; an empty text gives 0.
    colour = text[0] ? static_cast<uint32_t>(text_hex_value(text + 1, nullptr)) : 0;
  }
  vm_print(10, "sp_paint %d, 0x%08X, %d, %d, %d, %d", layer, colour, x, y, w, h);
  if (!check_layer(layer)) return 0;
  if (layer_occupied(ctx, layer)) paint_sprite(layer_slot(ctx, layer).sprite, x, y, w, h, colour);
  return 1;
}

// A flag, a scene skip or a script already on the work thread loads at once;
// otherwise the file is read on the work thread and the script shows the
// layer with sp_draw once it is in.
int cmd_sp_load(EngineContext& ctx) {
  const uint32_t file = static_cast<uint32_t>(vm_pop(ctx));
  const int layer = vm_pop(ctx), flag = vm_pop(ctx);
  if (!check_layer(layer)) return 0;
  char name[32];
  resolve_file_reference(ctx, name, static_cast<uint32_t>(file), true);
  clear_for_load(ctx, layer);
  if (file == kNoReference) return 1;
  if (!name[0]) {
    vm_print(0, "sprite load error [%s]", name);
    return 0;
  }
  // A name starting with '#' always loads at once. A background load returns before the log below;
  // background_load_finish writes that log once the sprite is made.
  if (!flag && !scene_skip(ctx) && !ctx.vm.work_process && name[0] != '#')
    return background_load_start(ctx, layer, file, name) ? 1 : 0;
  if (!load_into(ctx, layer, file, name, kScreenWidth, kScreenHeight)) return 0;
  RenderSlot& s = layer_slot(ctx, layer);
  // Unlike sp_set, no op is queued here: the layer shows only after sp_draw.
  s.position[2] = 0;
  slot_sync(ctx, s);
  vm_print(10, "sp_load  %s, %d, %d", name, layer, flag);
  return 1;
}

int cmd_sp_load_wait(EngineContext& ctx) {
  const int layer = vm_pop(ctx);
  if (!check_layer(layer)) return 0;
  int waited = 0;
  // The timeout result is ignored. If the read is still running after kLoadWaitLimitMs, the layer
  // stays loading and the command still returns 1.
  background_load_finish(ctx, layer, kLoadWaitLimitMs, &waited);
  vm_print(10, "sp_load_wait  %d : time %d", layer, waited);
  return 1;
}

int cmd_sp_draw(EngineContext& ctx) {
  const int layer = vm_pop(ctx);
  vm_print(10, "sp_draw  %d", layer);
  if (!check_layer(layer)) return 0;
  // A picture still loading in the background is shown too: the commit
  // finishes its load first.
  const bool loading = (ctx.layers.layers[layer].flags & kLayerLoading) != 0;
  if (!loading && !layer_occupied(ctx, layer)) {
    vm_print(10, "sp_draw skip");
    return 1;
  }
  // While loading, the slot has no sprite yet, so the op is queued with a null sprite.
  queue_op(ctx, kLayerCommand | 43, layer, layer_slot(ctx, layer).sprite);
  return 1;
}

int cmd_sp_lock(EngineContext& ctx) {
  const int layer = vm_pop(ctx);
  vm_print(10, "sp_lock %d", layer);
  if (!check_layer(layer)) return 0;
  // Only the flag is set here; nothing in these commands reads it.
  ctx.layers.layers[layer].flags |= kLayerLocked;
  return 1;
}

int cmd_sp_unlock(EngineContext& ctx) {
  const int layer = vm_pop(ctx);
  vm_print(10, "sp_unlock %d", layer);
  if (!check_layer(layer)) return 0;
  ctx.layers.layers[layer].flags &= ~kLayerLocked;
  return 1;
}

int cmd_sp_show(EngineContext& ctx) {
  const int layer = vm_pop(ctx);
  vm_print(10, "sp_show %d", layer);
  if (!check_layer(layer)) return 0;
  // No occupancy check: the op is queued even for an empty layer.
  queue_op(ctx, kLayerCommand | 46, layer, nullptr);
  return 1;
}

int cmd_sp_hide(EngineContext& ctx) {
  const int layer = vm_pop(ctx);
  vm_print(10, "sp_hide %d", layer);
  if (!check_layer(layer)) return 0;
  queue_op(ctx, kLayerCommand | 47, layer, nullptr);
  return 1;
}

int cmd_get_backbuffer(EngineContext& ctx) {
  const int layer = vm_pop(ctx);
  vm_print(10, "get_backbuffer %d", layer);
  if (!check_layer(layer)) return 0;
  // Nothing is copied during a scene skip or when the layer has no sprite.
  if (scene_skip(ctx) || !layer_occupied(ctx, layer)) return 1;
  KivSpriteBackBafferCopy(layer_slot(ctx, layer).sprite);
  return 1;
}

int cmd_is_sp(EngineContext& ctx) {
  const int layer = vm_pop(ctx);
  // Only the occupied flag is read, so a layer loading in the background reports 1. A bad number
  // gives 0 without the range error.
  const int32_t value = layer_in_range(layer) && ctx.layers.layers[layer].occupied ? 1 : 0;
  vm_print(10, "[%d]is_sp %d", value, layer);
  return output_result(ctx, value);
}

int cmd_set_aspect_position_type(EngineContext& ctx) {
  const uint32_t image = static_cast<uint32_t>(vm_pop(ctx));
  const int type = vm_pop(ctx);
  vm_print(10, "set_aspect_position_type %d, %d", image, type);
  // Types outside 0 to 4 are clamped to the nearest end.
  if (RenderSlot* s = used_slot(ctx, image)) s->aspect_type = std::clamp(type, 0, 4);
  return 1;
}

}  // namespace rovel

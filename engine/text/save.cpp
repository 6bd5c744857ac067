// The message window's block of a save: geometry, the novel page, the
// placement of its sprites and the base and icon images. Loading checks the
// whole block before it changes anything.
#include "text/save.h"

#include <cstring>
#include <memory>

#include "common/bytes.h"
#include "context.h"
#include "layers/layers.h"
#include "text/internal.h"
#include "text/text.h"
#include "vm/vm.h"

namespace rovel {
namespace {

constexpr int kMaxFontSize = 1024;
constexpr int kMaxArea = 2048;

// Copies the saved placement into a slot in use, keeping its sprite and links.
void apply_placement(EngineContext& ctx, int slot, const RenderSlot& saved) {
  RenderSlot& s = ctx.layers.slots[slot];
  if (!s.in_use) return;
  std::memcpy(s.position, saved.position, sizeof(s.position));
  std::memcpy(s.position_offset, saved.position_offset, sizeof(s.position_offset));
  std::memcpy(s.rotation, saved.rotation, sizeof(s.rotation));
  std::memcpy(s.rotation_offset, saved.rotation_offset, sizeof(s.rotation_offset));
  std::memcpy(s.display_rotation, saved.display_rotation, sizeof(s.display_rotation));
  std::memcpy(s.display_rotation_offset, saved.display_rotation_offset, sizeof(s.display_rotation_offset));
  s.clip_flag = saved.clip_flag;
  std::memcpy(s.clip, saved.clip, sizeof(s.clip));
  s.scale = saved.scale;
  s.scale_offset = saved.scale_offset;
  s.colour = saved.colour;
  std::memcpy(s.colour_offset, saved.colour_offset, sizeof(s.colour_offset));
  s.aspect_type = saved.aspect_type;
  slot_sync(ctx, s);
}

struct SavedImage {
  int32_t file;  // 0 = none
  KivSpriteInfo info;
  RenderSlot placement;
  int32_t frame_time;
};

struct SavedWindow {
  int32_t geometry[11];  // mode, icon mode, font, ruby, x, y, width, height, name x, name y, group
  NovelPage page;
  RenderSlot message, name, page_slot;
  SavedImage images[1 + kTextIconCount];
};

bool in_range(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }

}  // namespace

void text_save(EngineContext& ctx, ByteWriter& out) {
  const TextRegion& t = ctx.text;
  out.i32(t.initialised);
  if (!t.initialised) return;
  for (int32_t v : {t.mode, t.icon_mode, t.font_size, t.ruby_size, t.x, t.y, t.width, t.height, t.name_x,
                    t.name_y, t.button_group})
    out.i32(v);
  const NovelPage& p = t.page;
  for (int32_t v : {p.x, p.y, p.width, p.height, p.name_line, p.cursor_x, p.cursor_y, p.icon_x, p.icon_y})
    out.i32(v);
  out.bytes(p.text, kPageTextSize);
  write_placement(out, ctx.layers.slots[kSlotMessage]);
  write_placement(out, ctx.layers.slots[kSlotName]);
  if (t.mode == 1) write_placement(out, ctx.layers.slots[kSlotPage]);
  for (int i = 0; i <= kTextIconCount; ++i) {
    KivSprite* sprite = i == 0 ? t.base : t.icon[i - 1];
    const int32_t file = i == 0 ? t.base_file : t.icon_file[i - 1];
    if (!sprite || file == 0) {
      out.i32(0);
      continue;
    }
    out.i32(file);
    KivSpriteInfo info{};
    KivSpriteGetInfo(sprite, &info);
    write_sprite_info(out, info);
    write_placement(out, ctx.layers.slots[i == 0 ? kSlotBase : kSlotIcon0 + i - 1]);
    if (i > 0) out.i32(t.icon_animation[i - 1] ? KivAnimationGetTime(t.icon_animation[i - 1]) : 100);
  }
}

bool text_load(EngineContext& ctx, ByteReader& in) {
  const int32_t initialised = in.i32();
  if (!in.ok() || !in_range(initialised, 0, 1)) return false;
  if (!initialised) {
    text_reset(ctx);
    return true;
  }
  auto saved = std::make_unique<SavedWindow>();
  SavedWindow& w = *saved;
  for (int32_t& v : w.geometry) v = in.i32();
  NovelPage& p = w.page;
  for (int32_t* v :
       {&p.x, &p.y, &p.width, &p.height, &p.name_line, &p.cursor_x, &p.cursor_y, &p.icon_x, &p.icon_y})
    *v = in.i32();
  in.bytes(p.text, kPageTextSize);
  p.text[kPageTextSize - 1] = 0;
  const int32_t* g = w.geometry;
  const int32_t mode = g[0];
  read_placement(in, w.message);
  read_placement(in, w.name);
  if (mode == 1) read_placement(in, w.page_slot);
  for (int i = 0; i <= kTextIconCount; ++i) {
    SavedImage& image = w.images[i];
    image.file = in.i32();
    if (image.file == 0) continue;
    read_sprite_info(in, image.info);
    read_placement(in, image.placement);
    image.frame_time = i > 0 ? in.i32() : 0;
  }
  if (!in.ok() || !in_range(mode, 0, 1) || !in_range(g[1], 0, 1) || !in_range(g[2], 1, kMaxFontSize) ||
      !in_range(g[3], 0, kMaxFontSize) || !in_range(g[6], 1, kMaxArea) || !in_range(g[7], 1, kMaxArea)) {
    vm_print(0, "text load error");
    return false;
  }

  text_reset(ctx);
  if (!text_create(ctx, g[2], g[4], g[5], g[6], g[7], g[8], g[9], g[3])) return false;
  TextRegion& t = ctx.text;
  t.icon_mode = g[1];
  t.button_group = g[10];
  t.page = p;
  apply_placement(ctx, kSlotMessage, w.message);
  apply_placement(ctx, kSlotName, w.name);
  if (mode == 1) {
    text_set_mode(ctx, 1);
    apply_placement(ctx, kSlotPage, w.page_slot);
  }
  for (int i = 0; i <= kTextIconCount; ++i) {
    const SavedImage& image = w.images[i];
    int32_t file = image.file;
    if (i == 0 && ctx.system.window_base_override >= 0 && ctx.system.window_base_override != 0)
      file = ctx.system.window_base_override;
    if (file == 0 || !text_load_image(ctx, i, static_cast<uint32_t>(file), static_cast<int>(image.info.x),
                                      static_cast<int>(image.info.y)))
      continue;
    KivSprite* sprite = i == 0 ? t.base : t.icon[i - 1];
    KivSpriteInfo info = image.info;
    info.view = 0;
    KivSpriteSetInfo(sprite, &info);
    apply_placement(ctx, i == 0 ? kSlotBase : kSlotIcon0 + i - 1, image.placement);
    if (i == 0 && in_range(ctx.system.window_alpha_override, 0, 255)) {
      RenderSlot& s = ctx.layers.slots[kSlotBase];
      s.colour = (s.colour & 0x00FFFFFFu) | static_cast<uint32_t>(ctx.system.window_alpha_override) << 24;
      slot_sync(ctx, s);
    }
    if (i > 0 && t.icon_animation[i - 1]) KivAnimationSetTime(t.icon_animation[i - 1], image.frame_time);
  }
  // [backlog] the newest backlog entry's name and message are laid out again
  // here (whole, with its voice name) once the backlog keeps entries.
  text_place_icons(ctx);
  return true;
}

}  // namespace rovel

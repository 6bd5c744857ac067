// The message window's block of a save: geometry, the novel page, the
// placement of its sprites and the base and icon images. Loading reads the
// whole block into staging records and checks it before it changes anything.
#include "text/save.h"

#include <cstring>
#include <memory>

#include "common/bytes.h"
#include "context.h"
#include "layers/save.h"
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
  copy_placement(s, saved);
  slot_sync(ctx, s);
}

struct SavedImage {
  int32_t file;  // 0 = none, and nothing else kept
  KivSpriteInfo info;
  RenderSlot placement;
  int32_t frame_time;  // icons only
};

// What the block keeps beside the region's own fields.
struct SavedSlots {
  RenderSlot message, name, page;         // placement only
  SavedImage images[1 + kTextIconCount];  // the base, then the icons
};

void sync_page(ByteSync& s, NovelPage& p) {
  for (int32_t* v :
       {&p.x, &p.y, &p.width, &p.height, &p.name_line, &p.cursor_x, &p.cursor_y, &p.icon_x, &p.icon_y})
    s.i32(*v);
  s.text(p.text, kPageTextSize);
}

void sync_image(ByteSync& s, SavedImage& image, bool icon) {
  s.i32(image.file);
  if (image.file == 0) return;
  sync_sprite_info(s, image.info);
  sync_placement(s, image.placement);
  if (icon) s.i32(image.frame_time);
}

// A window that was never created keeps its flag alone.
void sync_window(ByteSync& s, TextRegion& t, SavedSlots& v) {
  s.i32(t.initialised);
  if (t.initialised != 1) return;
  for (int32_t* f : {&t.mode, &t.icon_mode, &t.font_size, &t.ruby_size, &t.x, &t.y, &t.width, &t.height,
                     &t.name_x, &t.name_y, &t.button_group})
    s.i32(*f);
  sync_page(s, t.page);
  sync_placement(s, v.message);
  sync_placement(s, v.name);
  if (t.mode == 1) sync_placement(s, v.page);
  for (int i = 0; i <= kTextIconCount; ++i) sync_image(s, v.images[i], i > 0);
}

bool in_range(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }

}  // namespace

void text_save(EngineContext& ctx, ByteWriter& out) {
  TextRegion& t = ctx.text;
  const RenderSlot* slots = ctx.layers.slots;
  auto v = std::make_unique<SavedSlots>();
  v->message = slots[kSlotMessage];
  v->name = slots[kSlotName];
  v->page = slots[kSlotPage];
  for (int i = 0; i <= kTextIconCount; ++i) {
    KivSprite* sprite = i == 0 ? t.base : t.icon[i - 1];
    SavedImage& image = v->images[i];
    image.file = i == 0 ? t.base_file : t.icon_file[i - 1];
    if (!sprite || image.file == 0) {
      image.file = 0;
      continue;
    }
    KivSpriteGetInfo(sprite, &image.info);
    image.placement = slots[i == 0 ? kSlotBase : kSlotIcon0 + i - 1];
    if (i > 0)
      image.frame_time = t.icon_animation[i - 1] ? KivAnimationGetTime(t.icon_animation[i - 1]) : 100;
  }
  ByteSync sync(out);
  sync_window(sync, t, *v);
}

bool text_load(EngineContext& ctx, ByteReader& in, BlockLoad mode) {
  auto staged = std::make_unique<TextRegion>();
  auto v = std::make_unique<SavedSlots>();
  ByteSync sync(in);
  sync_window(sync, *staged, *v);
  const TextRegion& w = *staged;
  if (w.initialised != 1) {
    if (!sync.ok() || w.initialised != 0) return false;
    if (mode == BlockLoad::kCheck) return true;
    text_reset(ctx);
    return true;
  }
  // The icon mode is any value text_set_icon_mode took: only 1 means
  // anything, so no other is refused.
  if (!sync.ok() || !in_range(w.mode, 0, 1) ||
      !in_range(w.font_size, 1, kMaxFontSize) || !in_range(w.ruby_size, 0, kMaxFontSize) ||
      !in_range(w.width, 1, kMaxArea) || !in_range(w.height, 1, kMaxArea)) {
    vm_print(0, "text load error");
    return false;
  }
  if (mode == BlockLoad::kCheck) return true;

  text_reset(ctx);
  if (!text_create(ctx, w.font_size, w.x, w.y, w.width, w.height, w.name_x, w.name_y, w.ruby_size))
    return false;
  TextRegion& t = ctx.text;
  t.icon_mode = w.icon_mode;
  t.button_group = w.button_group;
  t.page = w.page;
  apply_placement(ctx, kSlotMessage, v->message);
  apply_placement(ctx, kSlotName, v->name);
  if (w.mode == 1) {
    text_set_mode(ctx, 1);
    apply_placement(ctx, kSlotPage, v->page);
  }
  for (int i = 0; i <= kTextIconCount; ++i) {
    const SavedImage& image = v->images[i];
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
  text_show_newest_entry(ctx);
  text_place_icons(ctx);
  return true;
}

}  // namespace rovel

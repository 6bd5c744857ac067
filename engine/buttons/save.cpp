// The button save block, field by field in 4-byte slots. The entry's first
// word held a slot address in the layout this block keeps; it is written as
// 0 and passed over on load, where the slot follows from group and button.
#include "buttons/save.h"

#include <cstring>
#include <memory>
#include <string>

#include "buttons/internal.h"
#include "common/bytes.h"
#include "data/data.h"
#include "interaction/interaction.h"
#include "layers/save.h"
#include "sound/sound.h"
#include "vm/vm.h"

namespace rovel {

using namespace buttons;

namespace {

struct SavedButton {
  int32_t file;  // 0 = no button, and nothing else kept
  uint32_t slot_word;
  ButtonEntry entry;
  KivSpriteInfo info;
  RenderSlot placement;  // placement fields and the name
};

struct SavedGroup {
  int32_t initialised;
  int32_t hover_sound;
  int32_t click_sound;
  int32_t roles[kBtnRoleCount];
  SavedButton buttons[kBtnPerGroup];
};

struct SavedButtons {
  SavedGroup groups[kBtnSavedGroups];
};

void sync_entry(ByteSync& s, uint32_t& slot_word, ButtonEntry& e) {
  s.u32(slot_word);
  s.u32(e.click);
  s.u32(e.hover);
  s.u32(e.leave);
  s.i32(e.link);
  s.i32(e.tips);
}

void sync_button(ByteSync& s, SavedButton& b) {
  s.i32(b.file);
  if (b.file == 0) return;
  sync_entry(s, b.slot_word, b.entry);
  sync_sprite_info(s, b.info);
  sync_placement(s, b.placement);
  if (static_cast<uint32_t>(b.file) & kStringVariableBit) s.text(b.placement.name, sizeof(b.placement.name));
}

void sync_group(ByteSync& s, SavedGroup& g) {
  s.i32(g.initialised);
  if (!g.initialised) return;
  s.i32(g.hover_sound);
  s.i32(g.click_sound);
  for (int32_t& r : g.roles) s.i32(r);
  for (SavedButton& b : g.buttons) sync_button(s, b);
}

void sync_buttons(ByteSync& s, SavedButtons& v) {
  for (SavedGroup& g : v.groups) sync_group(s, g);
}

bool block_valid(const SavedButtons& v) {
  for (const SavedGroup& g : v.groups)
    for (int32_t r : g.roles)
      if (g.initialised && (r < -1 || r >= kBtnPerGroup)) return false;
  return true;
}

// A sound operand's sound; -1 when it names one that does not load.
int load_saved_sound(EngineContext& ctx, int32_t operand) {
  if (static_cast<uint32_t>(operand) == kNoReference) return 0;
  char name[32] = {};
  resolve_file_reference(ctx, name, static_cast<uint32_t>(operand), false);
  name[31] = 0;
  const int handle = name[0] ? sound_load_file(name, kSoundCategory) : 0;
  if (!handle) vm_print(0, "btn load error : sound [%s]", name);
  return handle ? handle : -1;
}

void restore_button(EngineContext& ctx, int group, int button, const SavedButton& v) {
  ButtonGroup& g = region(ctx).groups[group];
  char name[32] = {};
  if (static_cast<uint32_t>(v.file) & kStringVariableBit)
    std::memcpy(name, v.placement.name, sizeof(name));
  else
    resolve_file_number(ctx, name, v.file, false);
  name[31] = 0;
  if (!name[0]) return;
  Preset preset{};
  std::string image_name;
  layer_preset(ctx, name, &preset, &image_name);
  KivSprite* sprite = load_named_image(ctx, image_name.c_str(), kScreenWidth, kScreenHeight, v.info.priority);
  if (!sprite) return;
  if (!KivButtonEntry(g.platform, sprite)) {
    KivSpriteRelease(layers_render_list(ctx), sprite);
    return;
  }
  slot_place(ctx, slot_index(group, button), static_cast<uint32_t>(v.file), name, sprite, preset);
  RenderSlot& s = ctx.layers.slots[slot_index(group, button)];
  copy_placement(s, v.placement);
  KivSpriteInfo info = v.info;
  KivSpriteSetInfo(sprite, &info);
  ButtonEntry& e = g.buttons[button];
  e.click = v.entry.click;
  e.hover = v.entry.hover;
  e.leave = v.entry.leave;
  e.link = v.entry.link;
  e.tips = v.entry.tips;
  e.flags = kBtnDecideOnPush;
  slot_sync(ctx, s);
  if (info.view) animation_start_slot(ctx, slot_index(group, button));
}

}  // namespace

// Group by group, in sync_buttons' layout: a save point takes one at every
// message, and a copy of every group is 350 KB.
void buttons_save(EngineContext& ctx, ByteWriter& out) {
  ByteSync sync(out);
  std::unique_ptr<SavedGroup> sg;
  for (int group = 0; group < kBtnSavedGroups; ++group) {
    const ButtonGroup& g = region(ctx).groups[group];
    if (!g.initialised || !g.platform) {
      int32_t none = 0;
      sync.i32(none);
      continue;
    }
    if (sg)
      *sg = SavedGroup{};
    else
      sg = std::make_unique<SavedGroup>();
    sg->initialised = 1;
    sg->hover_sound = g.hover_sound;
    sg->click_sound = g.click_sound;
    std::memcpy(sg->roles, g.roles, sizeof(sg->roles));
    for (int b = 0; b < kBtnPerGroup; ++b) {
      const RenderSlot* s = button_slot(ctx, group, b);
      // A button made from a layer (btn_blt) has no file to load it from.
      if (!s || s->file == 0) continue;
      SavedButton& sb = sg->buttons[b];
      sb.file = s->file;
      sb.entry = g.buttons[b];
      // The hovered button is kept with its look from before the hover.
      if (b == g.current_hover)
        sb.info = g.hover_info;
      else
        KivSpriteGetInfo(s->sprite, &sb.info);
      copy_placement(sb.placement, *s);
      std::memcpy(sb.placement.name, s->name, sizeof(sb.placement.name));
    }
    sync_group(sync, *sg);
  }
}

bool buttons_load(EngineContext& ctx, ByteReader& in, BlockLoad mode) {
  auto v = std::make_unique<SavedButtons>();
  ByteSync sync(in);
  sync_buttons(sync, *v);
  if (!sync.ok() || !block_valid(*v)) return false;
  if (mode == BlockLoad::kCheck) return true;

  // The sounds first: a group whose sound is gone fails the block before
  // anything on screen changes.
  int sounds[kBtnSavedGroups][2] = {};
  bool ok = true;
  for (int group = 0; group < kBtnSavedGroups && ok; ++group) {
    const SavedGroup& g = v->groups[group];
    if (!g.initialised) continue;
    sounds[group][0] = load_saved_sound(ctx, g.hover_sound);
    sounds[group][1] = load_saved_sound(ctx, g.click_sound);
    ok = sounds[group][0] >= 0 && sounds[group][1] >= 0;
  }
  if (!ok) {
    for (auto& pair : sounds)
      for (int handle : pair)
        if (handle > 0) KivSoundRelease(handle);
    return false;
  }

  for (int group = 0; group < kBtnGroupCount; ++group) release_group(ctx, group, true);
  region(ctx).commit_pending = 0;
  input_block(ctx, 0);
  for (int group = 0; group < kBtnSavedGroups; ++group) {
    const SavedGroup& sg = v->groups[group];
    if (!sg.initialised) continue;
    ButtonGroup& g = region(ctx).groups[group];
    g.platform = KivButtonCreateEx(sounds[group][0], sounds[group][1]);
    if (!g.platform) continue;
    g.initialised = 1;
    g.hover_sound = sg.hover_sound;
    g.click_sound = sg.click_sound;
    std::memcpy(g.roles, sg.roles, sizeof(g.roles));
    for (int b = 0; b < kBtnPerGroup; ++b)
      if (sg.buttons[b].file != 0) restore_button(ctx, group, b, sg.buttons[b]);
  }
  return true;
}

}  // namespace rovel

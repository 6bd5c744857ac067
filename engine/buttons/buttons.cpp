// The button groups in the engine frame: clicks, hovers and leaves call the
// buttons' labels as subroutines, the system buttons call theirs; what the
// commands queued for the next commit; the message window's linked group;
// reset and release.
#include <cstring>

#include "buttons/hooks.h"
#include "buttons/internal.h"
#include "interaction/interaction.h"
#include "vm/vm.h"

namespace rovel {

using namespace buttons;

namespace buttons {

bool check_group(int group) {
  if (group >= 0 && group < kBtnGroupCount) return true;
  vm_print(0, "btn group over error : %d", group);
  return false;
}

bool check_button(int button) {
  if (button >= 0 && button < kBtnPerGroup) return true;
  vm_print(0, "btn count over error : %d", button);
  return false;
}

ButtonGroup* live_group(EngineContext& ctx, int group, const char* command) {
  if (!check_group(group)) return nullptr;
  ButtonGroup& g = region(ctx).groups[group];
  if (g.initialised && g.platform) return &g;
  // A group never made has no buttons: the command does nothing.
  vm_print(0, "%s : btn group init error : %d", command, group);
  return nullptr;
}

RenderSlot* button_slot(EngineContext& ctx, int group, int button) {
  if (group < 0 || group >= kBtnGroupCount || button < 0 || button >= kBtnPerGroup) return nullptr;
  RenderSlot& s = ctx.layers.slots[slot_index(group, button)];
  return s.in_use && s.sprite ? &s : nullptr;
}

KivSprite* button_sprite(EngineContext& ctx, int group, int button) {
  RenderSlot* s = button_slot(ctx, group, button);
  return s ? s->sprite : nullptr;
}

void enable_button(EngineContext& ctx, int group, int button, bool enabled) {
  KivSprite* s = button_sprite(ctx, group, button);
  if (!s) return;
  ButtonGroup& g = region(ctx).groups[group];
  KivButtonCtrl(g.platform, s, enabled ? 1 : 0);
  g.buttons[button].disabled = enabled ? 0 : 1;
}

bool skipping(EngineContext& ctx) {
  return (vm_input_state(ctx) & (kInputSkipMode | kInputForceSkip | kInputSceneSkip)) != 0;
}

void block(EngineContext& ctx, int ms) {
  if (!skipping(ctx)) input_block(ctx, ms);
}

void release_button(EngineContext& ctx, int group, int button, bool now) {
  ButtonGroup& g = region(ctx).groups[group];
  const int index = slot_index(group, button);
  RenderSlot& s = ctx.layers.slots[index];
  if (s.sprite) {
    if (g.platform) KivButtonDelete(g.platform, s.sprite);
    if (now)
      KivSpriteRelease(layers_render_list(ctx), s.sprite);
    else
      queue_op(ctx, kLayerCommand | 5, -1, s.sprite);
  }
  if (s.in_use) slot_free(ctx, index);
  if (g.current_hover == button) g.current_hover = -1;
  ButtonEntry& e = g.buttons[button];
  e = ButtonEntry{};
  e.pending_view = -1;
  e.pending_row = -1;
}

void release_group(EngineContext& ctx, int group, bool now) {
  ButtonGroup& g = region(ctx).groups[group];
  for (int b = 0; b < kBtnPerGroup; ++b)
    if (ctx.layers.slots[slot_index(group, b)].in_use) release_button(ctx, group, b, now);
  if (g.platform) KivButtonRelease(g.platform);
  std::memset(&g, 0, sizeof(g));
  g.current_hover = -1;
  for (int32_t& r : g.roles) r = -1;
  for (ButtonEntry& e : g.buttons) {
    e.pending_view = -1;
    e.pending_row = -1;
  }
}

bool leave_hover(EngineContext& ctx, int group) {
  ButtonGroup& g = region(ctx).groups[group];
  if (g.current_hover < 0) return false;
  const int button = g.current_hover;
  g.left = button;
  g.current_hover = -1;
  const uint32_t label = g.buttons[button].leave;
  if (label) {
    vm_print(10, "off btn[%d] ret / %d", static_cast<int>(label), static_cast<int>(ctx.vm.counter));
    vm_call_address(ctx, label, kFrameYield);
  }
  return true;
}

}  // namespace buttons

namespace {

// The button of the group whose picture is `sprite`, searched from the last;
// -1 when none.
int find_button(EngineContext& ctx, int group, KivSprite* sprite) {
  if (!sprite) return -1;
  for (int b = kBtnPerGroup - 1; b >= 0; --b)
    if (button_sprite(ctx, group, b) == sprite) return b;
  return -1;
}

// One group's reaction this frame; true when it reacted. `click_playing`
// is set when the group has a click whose sound still plays.
bool dispatch_group(EngineContext& ctx, int group, bool* click_playing) {
  ButtonGroup& g = region(ctx).groups[group];
  if (g.locked) {
    if (g.lock_time != 0 && KivtimeGetTime() - g.lock_start >= static_cast<uint32_t>(g.lock_time))
      g.locked = 0;
    return false;
  }
  KivButtonReaction r{};
  KivSprite* decided = KivButtonGetReaction(g.platform, &r);
  if (r.pending) {
    // The click sound still plays: nothing else may take this input.
    KivInputClear();
    *click_playing = true;
    return true;
  }
  if (decided) {
    const int b = find_button(ctx, group, decided);
    if (b >= 0 && g.buttons[b].click) {
      const uint32_t label = g.buttons[b].click;
      vm_print(10, "click btn[%d][%d] [%d] ret / %d", group, b, static_cast<int>(label),
               static_cast<int>(ctx.vm.counter));
      vm_call_address(ctx, label, kFrameYield);
      g.pushed = b;
      block(ctx, kClickBlockMs);
      return true;
    }
    // A button without a click label keeps its hover; another one's ends.
    if (g.current_hover >= 0 && g.current_hover != b) {
      leave_hover(ctx, group);
      return true;
    }
    return false;
  }
  if (r.hovered && g.current_hover < 0) {
    const int b = find_button(ctx, group, r.hovered);
    if (b < 0 || !g.buttons[b].hover) return false;
    const uint32_t label = g.buttons[b].hover;
    vm_print(10, "on btn[%d][%d] [%d] ret / %d", group, b, static_cast<int>(label),
             static_cast<int>(ctx.vm.counter));
    // Its look before the hover cell, for a save taken while it is hovered.
    std::memset(&g.hover_info, 0, sizeof(g.hover_info));
    KivSpriteGetInfo(r.hovered, &g.hover_info);
    vm_call_address(ctx, label, kFrameYield);
    g.hovered = b;
    g.current_hover = b;
    block(ctx, kHoverBlockMs);
    return true;
  }
  if (g.current_hover >= 0 && (!r.hovered || button_sprite(ctx, group, g.current_hover) != r.hovered)) {
    leave_hover(ctx, group);
    block(ctx, kHoverBlockMs);
    return true;
  }
  return false;
}

// Whether system-button slot `slot` fires on this trigger word.
bool fires(int slot, uint32_t trigger, int wheel) {
  static constexpr uint32_t kEscape = 0x1, kUp = 0x80, kDown = 0x100, kLeft = 0x200, kRight = 0x400;
  static constexpr uint32_t kF1 = 0x800, kPrimary = 0x800000, kSecondary = 0x1000000;
  switch (slot) {
    case 0:
      return trigger & kSecondary;
    case 1:
      return wheel < 0;
    case 2:
      return wheel > 0;
    case 3:
      return trigger & kPrimary;
    case 16:
      return trigger & kEscape;
    case 17:
      return trigger & kUp;
    case 18:
      return trigger & kDown;
    case 19:
      return trigger & kLeft;
    case 20:
      return trigger & kRight;
    default:
      if (slot >= 4 && slot <= 15) return trigger & (kF1 << (slot - 4));
      return true;  // 21-31: whenever evaluated
  }
}

}  // namespace

// ---- the engine frame ----

bool buttons_dispatch(EngineContext& ctx) {
  if (input_blocked(ctx)) return false;
  bool reacted = false, click_playing = false;
  for (int group = 0; group < kBtnGroupCount; ++group) {
    const ButtonGroup& g = region(ctx).groups[group];
    if (!g.initialised || !g.platform) continue;
    if (dispatch_group(ctx, group, &click_playing)) reacted = true;
  }
  // The keys move the focus only once no click is waiting for its sound: a
  // click on any group takes the whole input until its label has run, so
  // Enter cannot click a second button meanwhile. The focus's pointer and
  // click are seen by the next frame's evaluation.
  if (!click_playing && buttons_focus_step(ctx)) reacted = true;
  if (reacted) hook_buttons_reacted(ctx);
  return reacted;
}

bool system_buttons_dispatch(EngineContext& ctx) {
  if (input_blocked(ctx) || KivInputGetKeyOn() != 0) return false;
  // The pad's B fires Escape's slot, its directions the arrows'.
  const uint32_t push = input_keys_pushed(), repeat = KivInputGetKeyOnEx();
  const int wheel = KivInputGetWheel();
  for (int slot = 0; slot < kSystemButtonCount; ++slot) {
    const SystemButton& s = region(ctx).system[slot];
    if (!s.set || !s.enabled) continue;
    if (!fires(slot, push | (repeat & s.repeat_mask), wheel)) continue;
    if (!s.label) return false;
    vm_print(10, "system btn[%d] ret / %d", static_cast<int>(s.label), static_cast<int>(ctx.vm.counter));
    vm_call_address(ctx, s.label, kFrameYield);
    block(ctx, kHoverBlockMs);
    hook_buttons_reacted(ctx);
    return true;
  }
  return false;
}

void buttons_commit(EngineContext& ctx) {
  ButtonRegion& r = region(ctx);
  if (!r.commit_pending) return;
  r.commit_pending = 0;
  for (int group = 0; group < kBtnGroupCount; ++group) {
    ButtonGroup& g = r.groups[group];
    for (int b = 0; b < kBtnPerGroup; ++b) {
      ButtonEntry& e = g.buttons[b];
      if (e.pending_view < 0 && e.pending_row < 0 && !e.pending_anim) continue;
      RenderSlot* s = button_slot(ctx, group, b);
      if (s && e.pending_row >= 0) KivButtonSetPos(g.platform, s->sprite, e.pending_row);
      if (s && e.pending_view >= 0) KivSpriteViewCtrl(s->sprite, e.pending_view);
      if (s && (e.pending_anim || e.pending_view == 1)) animation_start_slot(ctx, slot_index(group, b));
      e.pending_view = -1;
      e.pending_row = -1;
      e.pending_anim = 0;
    }
  }
}

// ---- services ----

bool system_button_enable(EngineContext& ctx, int slot, bool enabled) {
  if (slot < 0 || slot >= kSystemButtonCount) return false;
  region(ctx).system[slot].enabled = enabled ? 1 : 0;
  return true;
}

void buttons_window_show(EngineContext& ctx, int group, bool visible, bool has_name, bool has_voice) {
  if (group < 0 || group >= kBtnGroupCount) return;
  ButtonGroup& g = region(ctx).groups[group];
  if (!g.initialised || !g.platform) return;
  for (int b = 0; b < kBtnPerGroup; ++b)
    if (KivSprite* s = button_sprite(ctx, group, b)) KivSpriteViewCtrl(s, visible ? 1 : 0);
  if (!visible) return;
  if (KivSprite* s = button_sprite(ctx, group, g.roles[kRoleName])) KivSpriteViewCtrl(s, has_name ? 1 : 0);
  for (int role : {kRoleVoice, kRoleVoice2}) {
    KivSprite* s = button_sprite(ctx, group, g.roles[role]);
    if (!s) continue;
    KivSpriteViewCtrl(s, has_name ? 1 : 0);
    if (!has_name) continue;
    enable_button(ctx, group, g.roles[role], has_voice);
    KivButtonSetPos(g.platform, s, has_voice ? 0 : 3);
  }
}

void buttons_window_voice(EngineContext& ctx, int group, bool has_voice) {
  if (group < 0 || group >= kBtnGroupCount) return;
  ButtonGroup& g = region(ctx).groups[group];
  if (!g.initialised || !g.platform) return;
  for (int role : {kRoleVoice, kRoleVoice2}) {
    KivSprite* s = button_sprite(ctx, group, g.roles[role]);
    if (!s) continue;
    enable_button(ctx, group, g.roles[role], has_voice);
    KivButtonSetPos(g.platform, s, has_voice ? 0 : 3);
  }
}

bool buttons_set_mode_button(EngineContext& ctx, int group, int kind, int row) {
  if (group < 0 || group >= kBtnGroupCount || kind < 0 || kind > 1) return false;
  ButtonGroup& g = region(ctx).groups[group];
  if (!g.initialised || !g.platform) return false;
  if (KivSprite* s = button_sprite(ctx, group, g.roles[kind == 0 ? kRoleSkip : kRoleAuto]))
    KivButtonSetPos(g.platform, s, row);
  return true;
}

// ---- lifecycle ----

void buttons_clear_system(EngineContext& ctx) {
  std::memset(region(ctx).system, 0, sizeof(region(ctx).system));
}

void buttons_reset(EngineContext& ctx) {
  for (int group = 0; group < kBtnGroupCount; ++group) release_group(ctx, group, true);
  region(ctx).commit_pending = 0;
  region(ctx).focused = 0;
  buttons_clear_system(ctx);
  // A block left by a click or a wait must not outlive the scene.
  input_block(ctx, 0);
}

void buttons_release(EngineContext& ctx) { buttons_reset(ctx); }

}  // namespace rovel

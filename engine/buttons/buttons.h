// Script buttons and system buttons: 16 groups of up to 128 buttons, each
// group one button group of the platform with a hover and a click sound, each
// button an image in the button render slots with a click, a hover and a
// leave label that run as subroutines of the script; and 32 system buttons
// that bind inputs (right click, wheel, F1-F12, Escape, arrows) to labels.
// The input block they obey belongs to the waits (interaction/).
#pragma once

#include <cstdint>

#include "kiv.h"

namespace rovel {

struct EngineContext;

constexpr int kBtnGroupCount = 16;
constexpr int kBtnPerGroup = 128;
constexpr int kBtnSavedGroups = 4;  // saves keep groups 0-3
constexpr int kSystemButtonCount = 32;
constexpr int kBtnRoleCount = 5;

// Roles of a group's buttons for the message window, in the order of the
// group's role words: skip (1), auto (3), voice (2), name plate (4), voice
// (8).
constexpr int kRoleSkip = 0;
constexpr int kRoleAuto = 1;
constexpr int kRoleVoice = 2;
constexpr int kRoleName = 3;
constexpr int kRoleVoice2 = 4;

// Entry flags of btn_set (the platform's): decide on a push, decide while
// held, keep the cell, hit test through the alpha.
constexpr uint32_t kBtnDecideOnPush = 1;

struct ButtonEntry {
  // The 24 bytes a save keeps (the slot is its index: the group and the
  // button name it).
  uint32_t click;  // code offsets; 0 = none
  uint32_t hover;
  uint32_t leave;
  int32_t link;
  int32_t tips;
  // Run-time state.
  uint32_t flags;       // the entry flags it was registered with
  int8_t disabled;      // KivButtonCtrl turned it off
  int8_t pending_view;  // shown (1) or hidden (0) at the next commit; -1 none
  int8_t pending_anim;  // its animation script starts at the next commit
  int32_t pending_row;  // row base set at the next commit; -1 none
};

struct ButtonGroup {
  int32_t initialised;
  int32_t reserved;
  int32_t pull_state;
  int32_t locked;
  int32_t lock_time;  // ms; 0 = until btn_unlock
  uint32_t lock_start;
  int32_t pushed;   // btn_get_push
  int32_t hovered;  // btn_get_onmouse
  int32_t left;     // btn_get_offmouse
  KivButtonGroup* platform;
  int32_t current_hover;  // the button under the pointer whose hover ran; -1 none
  int32_t hover_sound;    // file operands of the two sounds
  int32_t click_sound;
  ButtonEntry buttons[kBtnPerGroup];
  KivSpriteInfo hover_info;      // the hovered button's look before the hover
  int32_t roles[kBtnRoleCount];  // button numbers; -1 none
};

struct SystemButton {
  int32_t set;
  int32_t enabled;
  uint32_t repeat_mask;  // 0 or all ones
  uint32_t label;        // code offset; 0 = none
};

struct ButtonRegion {
  ButtonGroup groups[kBtnGroupCount];
  SystemButton system[kSystemButtonCount];
  int32_t commit_pending;  // some button waits for the next commit
  // Keyboard and pad play: the button the arrows moved to (group * 128 +
  // button + 1; 0 none), where they put the pointer for it, and where the
  // pointer was before the focus took it (-1: outside the window).
  int32_t focused;
  int32_t focus_x, focus_y;
  int32_t home_x, home_y;
};

// ---- lifecycle ----
// Reset all: every button's sprite goes at once, the platform groups are
// released, roles become -1, the system buttons and the input block clear.
void buttons_reset(EngineContext& ctx);
// Engine release: the same, while the render list still exists.
void buttons_release(EngineContext& ctx);
// Reset and restart: the system-button table alone.
void buttons_clear_system(EngineContext& ctx);

// ---- the engine frame ----
// Clicks, hovers and leaves of every group; true when one reacted (a hook
// may have been called: the VM runs at once).
bool buttons_dispatch(EngineContext& ctx);
// The system buttons; true when one fired with a label.
bool system_buttons_dispatch(EngineContext& ctx);
// Keyboard and pad play, before the groups are evaluated: an arrow (or the
// pad's direction) moves the focus to the nearest shown button that way and
// puts the pointer on it, so it hovers as under the mouse; Enter (or the
// pad's first button) clicks the focused button. Arrows bound as system
// buttons keep their binding. The focus never keeps Enter from the message:
// it goes after its click, on an arrow with no button that way, on Escape
// (the pad's second button), and when the message moves on. True when it
// clicked.
bool buttons_focus_step(EngineContext& ctx);
// The focus goes, if there is one, and the pointer goes back where the
// player left it (the message moved on).
void buttons_focus_drop(EngineContext& ctx);
// The end of a layer commit: what btn_set, btn_show, btn_hide,
// btn_set_toggle and btn_set_anim queued takes effect.
void buttons_commit(EngineContext& ctx);

// ---- services for other subsystems ----
// Enables or disables one system-button slot (0-31); false outside.
bool system_button_enable(EngineContext& ctx, int slot, bool enabled);
// The message window's linked group follows the window: every button shown
// or hidden; on show its name-plate button only with a name, its voice
// buttons with a name, enabled when a voice plays.
void buttons_window_show(EngineContext& ctx, int group, bool visible, bool has_name, bool has_voice);
// The voice buttons of the linked group: enabled with row 0 with a voice,
// disabled with row 3 without.
void buttons_window_voice(EngineContext& ctx, int group, bool has_voice);
// The skip (kind 0) or auto (kind 1) button of the linked group shows row
// `row`. False when `group` is no initialised group.
bool buttons_set_mode_button(EngineContext& ctx, int group, int kind, int row);

}  // namespace rovel

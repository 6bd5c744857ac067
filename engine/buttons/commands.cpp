// The button commands (group 8) and the system-button commands (group 12).
// Every group, button and slot number a script passes is checked before it
// indexes anything; a command on a button that does not exist does nothing.
#include <algorithm>
#include <cstring>
#include <string>

#include "buttons/internal.h"
#include "data/data.h"
#include "interaction/interaction.h"
#include "sound/sound.h"
#include "vm/vm.h"

namespace rovel {

using namespace buttons;

namespace {

// The button number btn_release and btn_enable take as every button of the group, 0 to 127; the
// commands that act on one button refuse it.
constexpr int32_t kAllButtons = -1;
// The slot number system_btn_release and system_btn_enable take as all 32 slots; system_btn_set
// refuses it.
constexpr int32_t kAllSlots = 0xFFFF;

// Room for eleven popped values, the most any command here pops (btn_blt); pop value-initialises
// it, so values past `n` read as zero.
struct Args {
  int32_t v[11];
};

// Pops `n` arguments in their order.
Args pop(EngineContext& ctx, int n) {
  Args a{};
  for (int i = 0; i < n; ++i) a.v[i] = vm_pop(ctx);
  return a;
}

// Label 0 means no label and stays code offset 0, the "none" that ButtonEntry and SystemButton
// keep; any other label number goes through vm_label_address.
uint32_t code_of_label(EngineContext& ctx, int32_t label) {
  return label ? vm_label_address(ctx, static_cast<uint32_t>(label)) : 0;
}

// The group and button of a command on one button: both in range (logged
// otherwise, the command fails), the group initialised (else nothing to do).
enum class Target { kBad, kNone, kGroup };
// Callers turn the answer into their return value: kBad returns 0 (the command fails), kNone
// returns 1 having done nothing, and only kGroup goes on.
Target target(EngineContext& ctx, int group, int button, const char* command) {
  if (!check_group(group) || !check_button(button)) return Target::kBad;
  return live_group(ctx, group, command) ? Target::kGroup : Target::kNone;
}

// A button that has a picture; null when it has none (or its group is none).
RenderSlot* existing(EngineContext& ctx, int group, int button) {
  // The group is checked first, so button_slot is only asked about buttons of an initialised
  // group.
  if (!region(ctx).groups[group].initialised) return nullptr;
  return button_slot(ctx, group, button);
}

// `operand` is read and may be rewritten. Handle 0 comes back when the operand is kNoReference
// (nothing is resolved), when the name resolves empty, or when the load fails; in the last two
// cases the operand becomes kNoReference.
int load_sound(EngineContext& ctx, int32_t* operand) {
  if (static_cast<uint32_t>(*operand) == kNoReference) return 0;
  char name[32] = {};
  resolve_file_reference(ctx, name, static_cast<uint32_t>(*operand), true);
  // Terminates the name whatever the resolver wrote into the 32 bytes.
  name[31] = 0;
  const int handle = name[0] ? sound_load_file(name, kSoundCategory) : 0;
  // A sound that never loaded is kept as none: the group plays silently,
  // and a save of it must not ask for the missing file again.
  if (!handle) *operand = static_cast<int32_t>(kNoReference);
  return handle;
}

// Tells buttons_commit that a queued view, row or animation start is waiting; the commands below
// set it after each such queueing.
void mark_commit(EngineContext& ctx) { region(ctx).commit_pending = 1; }

// Registers a fresh picture as the button: the platform entry and the
// labels; the link is cleared.
bool register_button(EngineContext& ctx, int group, int button, KivSprite* sprite, uint32_t flags,
                     int32_t click, int32_t hover, int32_t leave) {
  ButtonGroup& g = region(ctx).groups[group];
  // The platform entry is made first; if it fails, the entry's labels, link and flags keep their
  // old values, and the caller still owns the sprite.
  if (!KivButtonEntryEx(g.platform, sprite, flags)) return false;
  ButtonEntry& e = g.buttons[button];
  e.click = code_of_label(ctx, click);
  e.hover = code_of_label(ctx, hover);
  e.leave = code_of_label(ctx, leave);
  e.link = 0;
  e.flags = flags;
  return true;
}

}  // namespace

// ---- group 8 ----

int cmd_btn_init(EngineContext& ctx) {
  // Arguments: group, hover sound operand, click sound operand.
  const Args a = pop(ctx, 3);
  const int group = a.v[0];
  vm_print(10, "btn_init %d, %d, %d", group, a.v[1], a.v[2]);
  if (!check_group(group)) return 0;
  ButtonGroup& g = region(ctx).groups[group];
  // Initialising a live group again is logged and reported as success, leaving its platform group,
  // sounds and buttons as they were.
  if (g.initialised) {
    vm_print(0, "btn_init[%d] : 既に初期化されています。", group);
    return 1;
  }
  int32_t hover_operand = a.v[1], click_operand = a.v[2];
  const int hover = load_sound(ctx, &hover_operand);
  const int click = load_sound(ctx, &click_operand);
  KivButtonGroup* platform = KivButtonCreateEx(hover, click);  // owns both sounds, even when it fails
  if (!platform) {
    vm_print(0, "btn_init[%d] : memory error", group);
    return 0;
  }
  // The release runs before g.platform is assigned, so it works on what the group held before and
  // not on the new platform group.
  release_group(ctx, group, true);
  g.platform = platform;
  g.initialised = 1;
  // The operands are stored after load_sound may have set them to none, so a save names only
  // sounds that loaded.
  g.hover_sound = hover_operand;
  g.click_sound = click_operand;
  return 1;
}

int cmd_btn_uninit(EngineContext& ctx) {
  // Any in-range group is released, whether initialised or not.
  const int group = vm_pop(ctx);
  vm_print(10, "btn_uninit  %d", group);
  if (!check_group(group)) return 0;
  release_group(ctx, group, false);
  return 1;
}

int cmd_btn_set(EngineContext& ctx) {
  // Arguments: group, button, image file, click, hover and leave labels, entry flags.
  const Args a = pop(ctx, 7);
  const int group = a.v[0], button = a.v[1];
  const uint32_t file = static_cast<uint32_t>(a.v[2]);
  char name[32] = {};
  // The name is resolved before the target check, so the trace line shows it even for a command
  // that then fails.
  resolve_file_reference(ctx, name, file, true);
  name[31] = 0;
  vm_print(10, "btn_set  %d, %d, %s, %d, %d, %d, %d", group, button, name, a.v[3], a.v[4], a.v[5], a.v[6]);
  const Target t = target(ctx, group, button, "btn_set");
  if (t != Target::kGroup) return t == Target::kBad ? 0 : 1;
  // The button is replaced but keeps its tips value; only the link goes.
  ButtonEntry& entry = region(ctx).groups[group].buttons[button];
  const int32_t tips = entry.tips;
  release_button(ctx, group, button, false);
  entry.tips = tips;
  // With no file, or a name that resolves empty, the button is left released: btn_set without a
  // picture clears the button and still succeeds.
  if (file == kNoReference || !name[0]) return 1;
  Preset preset{};
  std::string image_name;
  layer_preset(ctx, name, &preset, &image_name);
  KivSprite* sprite =
      load_named_image(ctx, image_name.c_str(), kScreenWidth, kScreenHeight, button_priority(ctx, button));
  if (!sprite) return 0;  // the loader logged it; the button stays empty
  const uint32_t flags = static_cast<uint32_t>(a.v[6]);
  // Nothing else owns the sprite yet, so it is freed here when the platform refuses it.
  if (!register_button(ctx, group, button, sprite, flags, a.v[3], a.v[4], a.v[5])) {
    KivSpriteRelease(layers_render_list(ctx), sprite);
    return 0;
  }
  slot_place(ctx, slot_index(group, button), file, name, sprite, preset);
  RenderSlot& s = ctx.layers.slots[slot_index(group, button)];
  slot_sync(ctx, s);
  // The button is not shown at once: pending_view 1 and the commit mark make buttons_commit show
  // it at the end of the next layer commit.
  region(ctx).groups[group].buttons[button].pending_view = 1;
  mark_commit(ctx);
  return 1;
}

namespace {

// Shared by btn_hide and btn_show: pops group and button, and `log` is a format taking those two
// numbers. A button with no picture succeeds without queueing anything.
int view_command(EngineContext& ctx, const char* log, const char* command, int8_t view) {
  const Args a = pop(ctx, 2);
  vm_print(10, log, a.v[0], a.v[1]);
  const Target t = target(ctx, a.v[0], a.v[1], command);
  if (t != Target::kGroup) return t == Target::kBad ? 0 : 1;
  if (!existing(ctx, a.v[0], a.v[1])) return 1;
  region(ctx).groups[a.v[0]].buttons[a.v[1]].pending_view = view;
  mark_commit(ctx);
  return 1;
}

}  // namespace

int cmd_btn_hide(EngineContext& ctx) { return view_command(ctx, "btn_hide  %d, %d", "btn_hide", 0); }

int cmd_btn_show(EngineContext& ctx) { return view_command(ctx, "btn_show  %d, %d", "btn_show", 1); }

// Only the base position changes; offset, movement, animation and action positions still add to
// it, as btn_get_pos sums them.
int cmd_btn_set_pos(EngineContext& ctx) {
  const Args a = pop(ctx, 4);
  vm_print(10, "btn_set_pos  %d, %d, %d, %d", a.v[0], a.v[1], a.v[2], a.v[3]);
  const Target t = target(ctx, a.v[0], a.v[1], "btn_set_pos");
  if (t != Target::kGroup) return t == Target::kBad ? 0 : 1;
  if (RenderSlot* s = existing(ctx, a.v[0], a.v[1])) {
    s->position[0] = a.v[2];
    s->position[1] = a.v[3];
    slot_sync(ctx, *s);
  }
  return 1;
}

// Arguments: group, button, width, height and the two values for KivSpriteSetOffsetRect. A missing
// picture or uninitialised group is only logged with "NG" and still returns 1; live_group is not
// consulted.
int cmd_btn_set_rect(EngineContext& ctx) {
  const Args a = pop(ctx, 6);
  if (!check_group(a.v[0]) || !check_button(a.v[1])) return 0;
  RenderSlot* s = existing(ctx, a.v[0], a.v[1]);
  if (!s) {
    vm_print(0, "NG btn_set_rect %d, %d, %d, %d, %d, %d", a.v[0], a.v[1], a.v[2], a.v[3], a.v[4], a.v[5]);
    return 1;
  }
  vm_print(10, "btn_set_rect %d, %d, %d, %d, %d, %d", a.v[0], a.v[1], a.v[2], a.v[3], a.v[4], a.v[5]);
  const KivRect rect{0, 0, a.v[2], a.v[3]};
  KivSpriteSetRect(s->sprite, &rect);
  KivSpriteSetOffsetRect(s->sprite, a.v[4], a.v[5]);
  return 1;
}

// Arguments: group and a button number or kAllButtons; an uninitialised group succeeds with
// nothing released.
int cmd_btn_release(EngineContext& ctx) {
  const Args a = pop(ctx, 2);
  const int group = a.v[0], button = a.v[1];
  vm_print(10, "btn_release  %d, %d", group, button);
  if (!check_group(group)) return 0;
  if (button != kAllButtons && !check_button(button)) return 0;
  ButtonGroup* g = live_group(ctx, group, "btn_release");
  if (!g) return 1;
  // Button -1 gives the range 0 to 127, button 5 gives 5 to 5.
  const int from = button == kAllButtons ? 0 : button, to = button == kAllButtons ? kBtnPerGroup - 1 : button;
  // When the hovered button is among those going, leave_hover runs before any picture is released.
  if (g->current_hover >= from && g->current_hover <= to) leave_hover(ctx, group);
  for (int b = from; b <= to; ++b)
    if (ctx.layers.slots[slot_index(group, b)].in_use) release_button(ctx, group, b, false);
  return 1;
}

// Arguments: group, button, range, axis (0 horizontal, 1 vertical), snap. The result is the
// slider's new offset along that axis; any other axis does nothing and succeeds.
int cmd_btn_set_slider(EngineContext& ctx) {
  const Args a = pop(ctx, 5);
  const int group = a.v[0], button = a.v[1], range = a.v[2], axis = a.v[3], snap = a.v[4];
  const Target t = target(ctx, group, button, "btn_set_slider");
  if (t != Target::kGroup) return t == Target::kBad ? 0 : 1;
  RenderSlot* s = existing(ctx, group, button);
  if (!s || (axis != 0 && axis != 1)) return 1;
  // The pointer in logical screen pixels, as the input layer maps it.
  const int pointer = axis == 0 ? KivInputGetMouseX() : KivInputGetMouseY();
  // A pointer of -1 leaves the slider where it is and returns its current offset.
  if (pointer == -1) {
    vm_set_result(ctx, s->position_offset[axis]);
    return 1;
  }
  KivSpriteInfo info{};
  KivSpriteGetInfo(s->sprite, &info);
  // The value is the pointer's distance past the cell's centre, clamped to 0..range (a negative
  // range counts as 0). Example: position 100, cell width 20, centre 110; pointer 160 gives 50,
  // and with range 30 it becomes 30.
  const int64_t centre = int64_t{s->position[axis]} + (axis == 0 ? info.cell_width : info.cell_height) / 2;
  int64_t v = std::clamp<int64_t>(pointer - centre, 0, std::max(0, range));
  // Snapping keeps the value on the hundredths of the range.
  if (snap && range >= 100) {
    // Example: range 250 gives step 2; v 51 becomes (51 + 1) / 2 * 2 = 52, capped at 250. A range
    // under 100 is not snapped, where the step would be 0.
    const int64_t step = range / 100;
    v = std::min<int64_t>((v + step / 2) / step * step, range);
  }
  s->position_offset[axis] = static_cast<int32_t>(v);
  slot_sync(ctx, *s);
  vm_set_result(ctx, static_cast<int32_t>(v));
  return 1;
}

// Arguments: group, button, a percentage, axis, range. The offset is value * range / 100 in 64
// bits, not clamped; value 40 with range 300 gives 120.
int cmd_btn_set_slider_range(EngineContext& ctx) {
  const Args a = pop(ctx, 5);
  const int group = a.v[0], button = a.v[1], value = a.v[2], axis = a.v[3], range = a.v[4];
  const Target t = target(ctx, group, button, "btn_set_slider_range");
  if (t != Target::kGroup) return t == Target::kBad ? 0 : 1;
  RenderSlot* s = existing(ctx, group, button);
  if (!s || (axis != 0 && axis != 1)) return 1;
  s->position_offset[axis] = static_cast<int32_t>(int64_t{value} * range / 100);
  slot_sync(ctx, *s);
  return 1;
}

// Button is range-checked but unused. The result is -1 once the mouse button is released this
// frame or pull_state is already set, and the latch stays; otherwise the result is 0 and the
// script yields.
int cmd_btn_check_pull(EngineContext& ctx) {
  const Args a = pop(ctx, 2);
  if (!check_group(a.v[0]) || !check_button(a.v[1])) return 0;
  ButtonGroup& g = region(ctx).groups[a.v[0]];
  if ((KivInputGetKeyPull() & kMouseButton) || g.pull_state) {
    g.pull_state = 1;
    vm_set_result(ctx, -1);
    return 1;
  }
  vm_set_result(ctx, 0);
  vm_yield(ctx);
  return 1;
}

int cmd_btn_wait_pull(EngineContext& ctx) {
  const Args a = pop(ctx, 2);
  if (!check_group(a.v[0]) || !check_button(a.v[1])) return 0;
  // pull_state starts at 1 when the mouse button is released this frame or not held at all, and at
  // 0 while a press is under way, so a later btn_check_pull waits only for that press to end.
  const bool held = ((KivInputGetKeyOn() | KivInputGetKeyPush()) & kMouseButton) != 0;
  region(ctx).groups[a.v[0]].pull_state = (KivInputGetKeyPull() & kMouseButton) || !held ? 1 : 0;
  return 1;
}

// Arguments: group, button, toggle number; the row lands at the next commit.
int cmd_btn_set_toggle(EngineContext& ctx) {
  const Args a = pop(ctx, 3);
  vm_print(10, "btn_set_toggle  %d, %d, %d", a.v[0], a.v[1], a.v[2]);
  const Target t = target(ctx, a.v[0], a.v[1], "btn_set_toggle");
  if (t != Target::kGroup) return t == Target::kBad ? 0 : 1;
  if (!existing(ctx, a.v[0], a.v[1])) return 1;
  // Rows come in threes (normal, hover, pressed); a negative row names none.
  const int64_t row = int64_t{a.v[2]} * 3;
  if (row < 0 || row > 0x7FFFFFFF) {
    vm_print(0, "btn_set_toggle : row error %d", a.v[2]);
    return 0;
  }
  region(ctx).groups[a.v[0]].buttons[a.v[1]].pending_row = static_cast<int32_t>(row);
  mark_commit(ctx);
  return 1;
}

// Arguments: group, button, output index for x, output index for y. An index of -1 skips that
// axis, a bad index is logged while the other axis goes on, and a button without a picture writes
// nothing yet succeeds.
int cmd_btn_get_pos(EngineContext& ctx) {
  const Args a = pop(ctx, 4);
  if (!check_group(a.v[0]) || !check_button(a.v[1])) return 0;
  RenderSlot* s = existing(ctx, a.v[0], a.v[1]);
  for (int axis = 0; axis < 2; ++axis) {
    const int32_t out = a.v[2 + axis];
    if (out == -1) continue;
    if (out < 0 || out >= kTempMemoryWords) {
      vm_print(0, "btn_get_pos : output out of range %d", out);
      continue;
    }
    if (!s) continue;
    // The six positions are summed in 64 bits and then cut to 32 bits, so a sum past the int32
    // range wraps.
    const int64_t v = int64_t{s->position[axis]} + s->position_offset[axis] + s->movement.position[axis] +
                      s->animation.position[axis] + s->action[0].position[axis] + s->action[1].position[axis];
    vm_store_output(ctx, out, static_cast<int32_t>(static_cast<uint32_t>(v)));
  }
  return 1;
}

// Arguments: group, button or kAllButtons, and a flag where any nonzero value enables.
int cmd_btn_enable(EngineContext& ctx) {
  const Args a = pop(ctx, 3);
  const int group = a.v[0], button = a.v[1];
  vm_print(10, "btn_enable  %d, %d, %d", group, button, a.v[2]);
  if (!check_group(group)) return 0;
  if (button != kAllButtons && !check_button(button)) return 0;
  ButtonGroup* g = live_group(ctx, group, "btn_enable");
  if (!g) return 1;
  const int from = button == kAllButtons ? 0 : button, to = button == kAllButtons ? kBtnPerGroup - 1 : button;
  for (int b = from; b <= to; ++b) enable_button(ctx, group, b, a.v[2] != 0);
  return 1;
}

int cmd_btn_set_alpha(EngineContext& ctx) {
  const Args a = pop(ctx, 3);
  vm_print(10, "btn_set_alpha  %d, %d, %d", a.v[0], a.v[1], a.v[2]);
  const Target t = target(ctx, a.v[0], a.v[1], "btn_set_alpha");
  if (t != Target::kGroup) return t == Target::kBad ? 0 : 1;
  if (RenderSlot* s = existing(ctx, a.v[0], a.v[1])) {
    // The alpha is clamped, so 300 becomes 255 and -5 becomes 0; it replaces the top byte of the
    // colour, keeps the other three, and zeroes the colour offsets.
    const uint32_t alpha = static_cast<uint32_t>(std::clamp(a.v[2], 0, 255));
    s->colour = (s->colour & 0x00FFFFFFu) | alpha << 24;
    s->colour_offset[0] = s->colour_offset[1] = 0;
    slot_sync(ctx, *s);
  }
  return 1;
}

namespace {

// A query of one group's number: result and trace.
int group_query(EngineContext& ctx, const char* log, int32_t ButtonGroup::*field) {
  const int group = vm_pop(ctx);
  if (!check_group(group)) return 0;
  const int32_t value = region(ctx).groups[group].*field;
  vm_print(10, log, value, group);
  vm_set_result(ctx, value);
  return 1;
}

}  // namespace

int cmd_btn_get_push(EngineContext& ctx) {
  return group_query(ctx, "[%d] btn_get_push %d", &ButtonGroup::pushed);
}

int cmd_btn_get_onmouse(EngineContext& ctx) {
  return group_query(ctx, "[%d] btn_get_onmouse %d", &ButtonGroup::hovered);
}

int cmd_btn_get_offmouse(EngineContext& ctx) {
  return group_query(ctx, "[%d] btn_get_offmouse %d", &ButtonGroup::left);
}

// Arguments: group, button, role code. The codes 1, 3, 2, 4 and 8 map to the five role slots; any
// other code fails before the group is checked for being initialised.
int cmd_btn_expansion(EngineContext& ctx) {
  const Args a = pop(ctx, 3);
  const int group = a.v[0], button = a.v[1], role = a.v[2];
  vm_print(10, "btn_expansion %d, %d, %d", group, button, role);
  if (!check_group(group) || !check_button(button)) return 0;
  int index = -1;
  switch (role) {
    case 1:
      index = kRoleSkip;
      break;
    case 3:
      index = kRoleAuto;
      break;
    case 2:
      index = kRoleVoice;
      break;
    case 4:
      index = kRoleName;
      break;
    case 8:
      index = kRoleVoice2;
      break;
    default:
      vm_print(0, "error : btn_expansion");
      return 0;
  }
  ButtonGroup* g = live_group(ctx, group, "btn_expansion");
  if (!g) return 1;
  g->roles[index] = button;
  // A name-plate button is moved to kNamePlatePriority at once, if it already has a picture.
  if (index == kRoleName)
    if (KivSprite* s = button_sprite(ctx, group, button)) KivSpriteChangePriority(s, kNamePlatePriority);
  return 1;
}

// Arguments: group and lock time in ms. The lock is stored for any in-range group, initialised or
// not, timed from KivtimeGetTime; btn_unlock only clears the flag.
int cmd_btn_lock(EngineContext& ctx) {
  const Args a = pop(ctx, 2);
  vm_print(10, "btn_lock %d, %d", a.v[0], a.v[1]);
  if (!check_group(a.v[0])) return 0;
  ButtonGroup& g = region(ctx).groups[a.v[0]];
  g.locked = 1;
  g.lock_time = a.v[1];
  g.lock_start = KivtimeGetTime();
  return 1;
}

int cmd_btn_unlock(EngineContext& ctx) {
  const int group = vm_pop(ctx);
  vm_print(10, "btn_unlock %d", group);
  if (!check_group(group)) return 0;
  region(ctx).groups[group].locked = 0;
  return 1;
}

// Arguments: group, button, animation file, deferred flag. Runner 0 means the attach failed; a
// nonzero flag starts the animation at the next commit, zero starts it now.
int cmd_btn_set_anim(EngineContext& ctx) {
  const Args a = pop(ctx, 4);
  const int group = a.v[0], button = a.v[1];
  char name[32] = {};
  resolve_file_reference(ctx, name, static_cast<uint32_t>(a.v[2]), true);
  name[31] = 0;
  vm_print(10, "btn_set_anim %d, %d, %s, %d", group, button, name, a.v[3]);
  const Target t = target(ctx, group, button, "btn_set_anim");
  if (t != Target::kGroup) return t == Target::kBad ? 0 : 1;
  if (!existing(ctx, group, button)) return 1;
  const int runner = animation_attach(ctx, slot_index(group, button), name);
  if (!runner) return 0;
  if (a.v[3]) {
    region(ctx).groups[group].buttons[button].pending_anim = 1;
    mark_commit(ctx);
  } else {
    animation_start(ctx, runner);
  }
  return 1;
}

int cmd_btn_set_hit(EngineContext& ctx) {
  const Args a = pop(ctx, 2);
  vm_print(10, "btn_set_hit %d, %d", a.v[0], a.v[1]);
  const Target t = target(ctx, a.v[0], a.v[1], "btn_set_hit");
  if (t != Target::kGroup) return t == Target::kBad ? 0 : 1;
  // Hands the button's sprite to KivButtonSetReaction; a button without a picture does nothing and
  // succeeds.
  if (KivSprite* s = button_sprite(ctx, a.v[0], a.v[1]))
    KivButtonSetReaction(region(ctx).groups[a.v[0]].platform, s);
  return 1;
}

int cmd_btn_anim_clear(EngineContext& ctx) {
  const Args a = pop(ctx, 2);
  vm_print(10, "btn_anim_clear %d, %d", a.v[0], a.v[1]);
  if (!check_group(a.v[0]) || !check_button(a.v[1])) return 0;
  // Ends the slot's animation only when the button has a picture in an initialised group.
  if (existing(ctx, a.v[0], a.v[1])) animation_end_slot(ctx, slot_index(a.v[0], a.v[1]));
  return 1;
}

int cmd_btn_onmouse_clear(EngineContext& ctx) {
  const int group = vm_pop(ctx);
  vm_print(10, "btn_onmouse_clear %d", group);
  if (!check_group(group)) return 0;
  // Runs for any in-range group, without the initialised check the button commands make.
  leave_hover(ctx, group);
  return 1;
}

// Arguments: group, button, source layer, click, hover and leave labels, entry flags, cell width
// and height, and the two values for KivSpriteSetOffsetRect. The button's picture is copied from
// the layer.
int cmd_btn_blt(EngineContext& ctx) {
  const Args a = pop(ctx, 11);
  const int group = a.v[0], button = a.v[1], layer = a.v[2], width = a.v[7], height = a.v[8];
  vm_print(10, "btn_blt  %d, %d, %d, %d, %d, %d, %d", group, button, layer, a.v[3], a.v[4], a.v[5], a.v[6]);
  const Target t = target(ctx, group, button, "btn_blt");
  // A bad layer number fails even when the group is not initialised.
  if (t == Target::kBad || !check_layer(layer)) return 0;
  if (t == Target::kNone) return 1;
  // The picture comes from a layer that has one.
  if (!layer_occupied(ctx, layer)) {
    vm_print(0, "btn_blt : no image [%d]", layer);
    return 0;
  }
  if (width <= 0 || height <= 0 || width > kSizeOverLimit || height > kSizeOverLimit) {
    vm_print(0, "btn_blt : size error %d, %d", width, height);
    return 0;
  }
  const RenderSlot& from = layer_slot(ctx, layer);
  // Where the layer is and how it looks, as its sprite has it now.
  KivSpriteInfo info{};
  KivSpriteGetInfo(from.sprite, &info);
  release_button(ctx, group, button, false);
  // The layer's whole picture: the hovered and pressed cells lie below the
  // first, and the source rectangle shows one cell at a time.
  const int image_width = std::max(width, static_cast<int>(info.width));
  const int image_height = std::max(height, static_cast<int>(info.height));
  KivSprite* sprite =
      KivSpriteCreate(layers_render_list(ctx), image_width, image_height, button_priority(ctx, button));
  if (!sprite) return 0;
  copy_sprite(sprite, 0, 0, from.sprite, 0, 0, image_width, image_height);
  const KivRect rect{0, 0, width, height};
  KivSpriteSetRect(sprite, &rect);
  KivSpriteSetOffsetRect(sprite, a.v[9], a.v[10]);
  if (!register_button(ctx, group, button, sprite, static_cast<uint32_t>(a.v[6]), a.v[3], a.v[4], a.v[5])) {
    KivSpriteRelease(layers_render_list(ctx), sprite);
    return 0;
  }
  RenderSlot& s = slot_take(ctx, slot_index(group, button));
  s.sprite = sprite;
  // The sprite's place already counts the layer's offset: the base is the
  // rest, so that the button lands where the layer is.
  s.position_offset[0] = from.position_offset[0];
  s.position_offset[1] = from.position_offset[1];
  // Example: the layer's sprite at x 300 with layer offset 20 gives base 280, and 280 + 20 puts
  // the button at 300.
  s.position[0] = static_cast<int32_t>(info.x) - s.position_offset[0];
  s.position[1] = static_cast<int32_t>(info.y) - s.position_offset[1];
  const float rotation[3] = {info.rotation_x, info.rotation_y, info.rotation_z};
  for (int axis = 0; axis < 3; ++axis) {
    // Rotation comes from a 512-step circle into degrees: 128 becomes 90.0, and the integer copy
    // drops the fraction.
    s.display_rotation[axis] = rotation[axis] * 360.0f / 512.0f;
    s.rotation[axis] = static_cast<int32_t>(s.display_rotation[axis]);
  }
  s.scale = info.scale;
  s.colour = info.colour;
  slot_sync(ctx, s);
  // Shown at once, not queued for the commit as btn_set does.
  KivSpriteViewCtrl(sprite, 1);
  return 1;
}

// Arguments: group and two buttons; each is linked to the other, with no initialised check and no
// check that either has a picture.
int cmd_btn_link(EngineContext& ctx) {
  const Args a = pop(ctx, 3);
  vm_print(10, "btn_link  %d, %d, %d", a.v[0], a.v[1], a.v[2]);
  if (!check_group(a.v[0]) || !check_button(a.v[1]) || !check_button(a.v[2])) return 0;
  ButtonGroup& g = region(ctx).groups[a.v[0]];
  g.buttons[a.v[1]].link = a.v[2];
  g.buttons[a.v[2]].link = a.v[1];
  return 1;
}

// Arguments: group, button, enable flag, row. Both take effect at once, and the row goes to the
// platform as given, not multiplied by three as btn_set_toggle does.
int cmd_btn_set_state(EngineContext& ctx) {
  const Args a = pop(ctx, 4);
  vm_print(10, "btn_set_state  %d, %d, %d, %d", a.v[0], a.v[1], a.v[2], a.v[3]);
  const Target t = target(ctx, a.v[0], a.v[1], "btn_set_state");
  if (t != Target::kGroup) return t == Target::kBad ? 0 : 1;
  if (a.v[3] < 0) {
    vm_print(0, "btn_set_state : row error %d", a.v[3]);
    return 0;
  }
  if (KivSprite* s = button_sprite(ctx, a.v[0], a.v[1])) {
    KivButtonGroup* platform = region(ctx).groups[a.v[0]].platform;
    enable_button(ctx, a.v[0], a.v[1], a.v[2] != 0);
    KivButtonSetPos(platform, s, a.v[3]);
  }
  return 1;
}

// Returns the stored link for any in-range button, with or without a picture.
int cmd_btn_get_link(EngineContext& ctx) {
  const Args a = pop(ctx, 2);
  if (!check_group(a.v[0]) || !check_button(a.v[1])) return 0;
  const int32_t link = region(ctx).groups[a.v[0]].buttons[a.v[1]].link;
  vm_print(10, "btn_get_link  %d(%d, %d)", link, a.v[0], a.v[1]);
  vm_set_result(ctx, link);
  return 1;
}

// Stored for any in-range group, initialised or not; btn_set keeps it when it replaces the button.
int cmd_btn_set_tips(EngineContext& ctx) {
  const Args a = pop(ctx, 3);
  vm_print(10, "btn_set_tips  %d(%d, %d)", a.v[2], a.v[0], a.v[1]);
  if (!check_group(a.v[0]) || !check_button(a.v[1])) return 0;
  region(ctx).groups[a.v[0]].buttons[a.v[1]].tips = a.v[2];
  return 1;
}

int cmd_btn_get_tips(EngineContext& ctx) {
  const Args a = pop(ctx, 2);
  if (!check_group(a.v[0]) || !check_button(a.v[1])) return 0;
  const int32_t tips = region(ctx).groups[a.v[0]].buttons[a.v[1]].tips;
  vm_print(10, "btn_get_tips  %d(%d, %d)", tips, a.v[0], a.v[1]);
  vm_set_result(ctx, tips);
  return 1;
}

// ---- group 12 ----

namespace {

// `all_allowed` lets kAllSlots through for the commands that act on every slot; any other number
// outside 0-31 is logged and refused.
bool check_slot(int32_t slot, bool all_allowed) {
  if ((slot >= 0 && slot < kSystemButtonCount) || (all_allowed && slot == kAllSlots)) return true;
  vm_print(0, "system btn count over error : %d", slot);
  return false;
}

}  // namespace

// Arguments: slot, label, repeat flag. Setting also enables the slot, and a nonzero repeat flag
// sets the mask to all ones.
int cmd_system_btn_set(EngineContext& ctx) {
  const Args a = pop(ctx, 3);
  vm_print(10, "system_btn_set  %d, %d, %d", a.v[0], a.v[1], a.v[2]);
  if (!check_slot(a.v[0], false)) return 0;
  SystemButton& s = region(ctx).system[a.v[0]];
  s.set = 1;
  s.enabled = 1;
  s.label = code_of_label(ctx, a.v[1]);
  s.repeat_mask = a.v[2] ? 0xFFFFFFFFu : 0;
  return 1;
}

// Clears set, enabled and label of one slot or all of them; repeat_mask keeps its value until the
// next system_btn_set.
int cmd_system_btn_release(EngineContext& ctx) {
  const int32_t slot = vm_pop(ctx);
  vm_print(10, "system_btn_release  %d", slot);
  if (!check_slot(slot, true)) return 0;
  for (int i = 0; i < kSystemButtonCount; ++i) {
    if (slot != kAllSlots && slot != i) continue;
    SystemButton& s = region(ctx).system[i];
    s.set = 0;
    s.enabled = 0;
    s.label = 0;
  }
  return 1;
}

// Arguments: slot or kAllSlots, and the value stored as `enabled` unchanged; slots never set are
// changed too.
int cmd_system_btn_enable(EngineContext& ctx) {
  const Args a = pop(ctx, 2);
  vm_print(10, "system_btn_enable %d, %d", a.v[0], a.v[1]);
  if (!check_slot(a.v[0], true)) return 0;
  for (int i = 0; i < kSystemButtonCount; ++i)
    if (a.v[0] == kAllSlots || a.v[0] == i) region(ctx).system[i].enabled = a.v[1];
  return 1;
}

}  // namespace rovel

// The choice list's commands (group 6): the look, building the list from the
// item commands that follow `select`, and `end_select`'s wait for the
// decision with the pointer, the Up/Down cursor and the hooks.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "choice/choice.h"
#include "choice/hooks.h"
#include "context.h"
#include "interaction/hooks.h"
#include "interaction/interaction.h"
#include "layers/layers.h"
#include "text/speech.h"
#include "text/text.h"
#include "vm/vm.h"

namespace rovel {
namespace {

constexpr uint32_t kSelectItemCode = 0x00060002;
constexpr uint32_t kEndSelectCode = 0x00060003;
constexpr uint32_t kKeyUp = 0x80;
constexpr uint32_t kKeyDown = 0x100;
constexpr uint32_t kDecideKeys = 0x800006;  // primary button, Space, Enter
constexpr int kDecideBlockMs = 100;
constexpr int kChoiceMessage = 2;  // script message: 0 built, 1 decided
constexpr uint32_t kTextBufferSize = 512;
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kDimmedBase = 0x7F000000u;
constexpr uint32_t kDimmedText = 0x7FFFFFFFu;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

ChoiceRegion& region(EngineContext& ctx) { return ctx.choice; }

bool item_in_range(int32_t item) { return item >= 0 && item < kChoiceItemCount; }

void release_sprites(EngineContext& ctx) {
  ChoiceRegion& c = region(ctx);
  KivRenderList* list = layers_render_list(ctx);
  for (int i = 0; i < kChoiceItemCount; ++i) {
    if (c.base[i]) KivSpriteRelease(list, c.base[i]);
    if (c.text[i]) KivSpriteRelease(list, c.text[i]);
    c.base[i] = nullptr;
    c.text[i] = nullptr;
  }
}

// The look of a shown item at rest: the normal colour, white text; an
// unselectable item dimmed.
void paint_rest(const ChoiceRegion& c, int i) {
  if (c.flags[i] & kChoiceItemSelectable) {
    if (c.base[i]) KivSpriteSetColor(c.base[i], c.normal_colour);
    if (c.text[i]) KivSpriteSetColor(c.text[i], kWhite);
  } else {
    if (c.base[i]) KivSpriteSetColor(c.base[i], (c.normal_colour & 0x00FFFFFFu) | kDimmedBase);
    if (c.text[i]) KivSpriteSetColor(c.text[i], kDimmedText);
  }
}

// A format error or a refused item: nothing the command made stays on screen.
int refuse(EngineContext& ctx) {
  ChoiceRegion& c = region(ctx);
  release_sprites(ctx);
  c.count = 0;
  c.active = 0;
  return 0;
}

// The sprite the pointer is tested against and the cursor warps to: the
// base, or the text when the base has gone (select_clear).
KivSprite* target_sprite(const ChoiceRegion& c, int i) { return c.base[i] ? c.base[i] : c.text[i]; }

uint32_t hook_address(EngineContext& ctx, int32_t label) {
  return label == 0 ? 0 : vm_label_address(ctx, static_cast<uint32_t>(label));
}

// The 0-based item of a hover half, or -1.
int32_t item_of(uint32_t half) {
  const uint32_t item = half & 0xFF;
  return item == 0 ? -1 : static_cast<int32_t>(item) - 1;
}

// Builds item `i` at (x, y): the base image in cell row `row`, the text
// centred on it. False when the base image does not load.
bool make_item(EngineContext& ctx, int i, const char* image, const char* text, int32_t x, int32_t y,
               int32_t row) {
  ChoiceRegion& c = region(ctx);
  const int priority = kChoicePriority + ctx.layers.priority_offset;
  KivSprite* base = load_named_image(ctx, image, kScreenWidth, kScreenHeight, priority);
  if (!base) return false;
  c.base[i] = base;
  KivSpriteRectSetPos(base, 0, static_cast<uint32_t>(row));
  KivSpriteSetPos(base, static_cast<float>(x), static_cast<float>(y), 0);
  KivSpriteInfo b{};
  KivSpriteGetInfo(base, &b);
  c.text[i] = KivSpriteCreateText(layers_render_list(ctx), text, priority, kWhite);
  if (c.text[i]) {
    KivSpriteInfo t{};
    KivSpriteGetInfo(c.text[i], &t);
    const int64_t tx = int64_t{x} + (int64_t{b.cell_width} - t.cell_width) / 2;
    const int64_t ty = int64_t{y} + (int64_t{b.cell_height} - t.cell_height) / 2;
    KivSpriteSetPos(c.text[i], static_cast<float>(tx), static_cast<float>(ty), 0);
    KivSpriteViewCtrl(c.text[i], 1);
  }
  KivSpriteViewCtrl(base, 1);
  paint_rest(c, i);
  return true;
}

// Hooks are subroutines: each call pushes a return to where the script
// stands and jumps, so the one called last runs first. Their return yields,
// as a button's does: what they return to runs on the next frame.
void call_hook(EngineContext& ctx, int32_t address) {
  if (address != 0) vm_call_address(ctx, static_cast<uint32_t>(address), kFrameYield);
}

void decide(EngineContext& ctx, int i) {
  ChoiceRegion& c = region(ctx);
  vm_jump(ctx, static_cast<uint32_t>(c.labels[i]));
  release_sprites(ctx);
  c.active = 0;
  text_clear_finish_request(ctx);
  if (!(vm_input_state(ctx) & (kInputSkipMode | kInputForceSkip))) input_block(ctx, kDecideBlockMs);
  hook_choice_system_buttons(ctx, true);
  KivInputClear();
  // A save from here to the next message resumes after the decision, at
  // the item's label, not at the `select` that would ask again.
  hook_save_point(ctx, ctx.vm.counter);
  vm_post_message(ctx, kChoiceMessage, 1);
}

// Up/Down: the cursor moves and the pointer goes to the item's centre.
void move_cursor(EngineContext& ctx, int step) {
  ChoiceRegion& c = region(ctx);
  c.cursor = std::clamp(c.cursor + step, 0, c.count - 1);
  KivSprite* s = target_sprite(c, c.cursor);
  if (!s) return;
  KivSpriteInfo info{};
  KivSpriteGetInfo(s, &info);
  KivCursorSetPos(static_cast<int>(info.x) + info.cell_width / 2,
                  static_cast<int>(info.y) + info.cell_height / 2);
}

}  // namespace

void choice_reset(EngineContext& ctx) {
  release_sprites(ctx);
  region(ctx) = ChoiceRegion{};
}

void choice_show(EngineContext& ctx, bool visible) {
  ChoiceRegion& c = region(ctx);
  if (!c.active) return;
  c.hidden = visible ? 0 : 1;
  for (int i = 0; i < c.count; ++i) {
    if (visible) {
      paint_rest(c, i);
    } else {
      if (c.base[i]) KivSpriteSetColor(c.base[i], 0);
      if (c.text[i]) KivSpriteSetColor(c.text[i], 0);
    }
  }
}

int cmd_select_init(EngineContext& ctx) {
  ChoiceRegion& c = region(ctx);
  const int32_t file = vm_pop(ctx);
  const uint32_t normal = static_cast<uint32_t>(vm_pop(ctx));
  const uint32_t hover = static_cast<uint32_t>(vm_pop(ctx));
  const uint32_t third = static_cast<uint32_t>(vm_pop(ctx));
  char name[32] = {};
  resolve_file_reference(ctx, name, static_cast<uint32_t>(file), false);
  c.base_image = file;
  c.normal_colour = normal | kOpaque;
  c.hover_colour = hover | kOpaque;
  c.third_colour = third | kOpaque;
  vm_print(10, "select_init %s, %X, %X, %X", name, normal, hover, third);
  return 1;
}

int cmd_select(EngineContext& ctx) {
  ChoiceRegion& c = region(ctx);
  VmRegion& vm = ctx.vm;
  if (ctx.interaction.scene_skip) {
    // The skip ends here; the command runs again, normally, next frame.
    vm_print(10, "cancel scene skip select\n");
    if (interaction_end_scene_skip(ctx, vm.counter - kCallSize)) return 1;
    vm_rewind_call(ctx);
    return 1;
  }
  // A game saved at a choice loads at its `select`, which builds it again.
  hook_save_point(ctx, vm.counter - kCallSize);
  const int32_t window = vm_pop(ctx);
  // A list still open is replaced, never left behind on screen.
  release_sprites(ctx);
  c.active = 0;
  c.count = 0;
  c.cleared = 0;
  text_set_shown(ctx, window != 0);
  c.hidden = 0;
  std::memset(c.labels, 0, sizeof(c.labels));
  std::memset(c.rows, 0, sizeof(c.rows));
  std::memset(c.flags, 0, sizeof(c.flags));

  char base_name[32] = {};
  resolve_file_reference(ctx, base_name, static_cast<uint32_t>(c.base_image), true);
  base_name[31] = 0;
  Preset preset{};
  std::string image;
  layer_preset(ctx, base_name, &preset, &image);

  int made = 0;
  std::vector<std::string> spoken;  // the items, read aloud when self-voicing
  // Every item command counts toward the 16, made or not.
  for (int commands = 0;; ++commands) {
    uint32_t code = 0, result = 0;
    if (!vm_run_to_call(ctx, &code, &result)) {
      vm_print(0, "[%d]select命令の形式に誤りがあります。", vm.counter);
      return refuse(ctx);
    }
    if (code == kEndSelectCode) {
      vm.counter -= kCallSize;  // end_select runs next, as a command
      speak_list(spoken);
      c.cursor = -1;
      c.count = made;
      c.active = 1;
      c.hover = 0;
      vm_post_message(ctx, kChoiceMessage, 0);
      return 1;
    }
    if (code != kSelectItemCode) {
      vm_print(0, "[%d]select命令の形式に誤りがあります。", vm.counter);
      // The foreign command runs as itself, with the arguments pushed for it.
      vm.counter -= kCallSize;
      return refuse(ctx);
    }
    const uint32_t text_ref = static_cast<uint32_t>(vm_pop(ctx));
    const int32_t label = vm_pop(ctx);
    const int32_t x = vm_pop(ctx);
    const int32_t y = vm_pop(ctx);
    const int32_t flags = vm_pop(ctx);
    const int32_t row = vm_pop(ctx);
    if (commands >= kChoiceItemCount) {
      vm_print(0, "[%d]select命令が多すぎます。", vm.counter);
      return refuse(ctx);
    }
    if (!(flags & kChoiceItemMade)) continue;
    uint8_t text[kTextBufferSize] = {};
    resolve_text_reference(ctx, text, text_ref, sizeof(text));
    text[sizeof(text) - 1] = 0;
    const char* words = reinterpret_cast<const char*>(text) + 4;
    c.labels[made] = static_cast<int32_t>(vm_label_address(ctx, static_cast<uint32_t>(label)));
    c.rows[made] = row;
    c.flags[made] = flags;
    // An item that cannot be shown could never be chosen: the whole list is
    // refused instead.
    if (!make_item(ctx, made, image.c_str(), words, x, y, row)) {
      vm_print(0, "[%d]select : sprite load error [%s]", vm.counter, base_name);
      c.flags[made] = 0;
      return refuse(ctx);
    }
    vm_print(10, "select[%d] %s, %d, %d", made, words, x, y);
    spoken.emplace_back(words);
    ++made;
  }
}

int cmd_select_item(EngineContext& ctx) {
  for (int i = 0; i < 6; ++i) vm_pop(ctx);
  vm_print(0, "[%d]意味のないselect命令が呼び出されました。", ctx.vm.counter);
  return 0;
}

int cmd_end_select(EngineContext& ctx) {
  ChoiceRegion& c = region(ctx);
  if (c.cleared) {
    // select_clear took the open list away: nothing is left to decide, so
    // the script goes on past the list.
    c.cleared = 0;
    hook_choice_system_buttons(ctx, true);
    return 1;
  }
  hook_choice_system_buttons(ctx, false);
  vm_rewind_call(ctx);
  if (!c.active) return 1;
  if (c.count <= 0) {
    vm_print(0, "[%d]意味のないend_select命令が呼び出されました。", ctx.vm.counter);
    return 1;
  }
  // A hidden list neither shows itself again nor takes a decision.
  if (c.hidden) return 1;
  // The pad's directions and first button count as the arrows and Enter.
  const uint32_t push = input_keys_pushed();
  const uint32_t previous = c.hover & 0xFFFF;
  uint32_t now = previous;
  int decided = -1;
  if (push & (kKeyUp | kKeyDown)) {
    move_cursor(ctx, (push & kKeyUp) ? -1 : 1);
  } else {
    now = 0;
    const int x = KivInputGetMouseX(), y = KivInputGetMouseY();
    for (int i = 0; i < c.count; ++i) {
      if (!(c.flags[i] & kChoiceItemSelectable)) continue;
      KivSprite* target = target_sprite(c, i);
      const int32_t row = c.lock ? 0 : c.rows[i];
      if (target && KivSpriteHit(target, x, y, 0)) {
        if (c.base[i]) {
          KivSpriteSetColor(c.base[i], c.hover_colour);
          KivSpriteRectSetPos(c.base[i], 0, static_cast<uint32_t>(row) + 1);
        }
        if (c.text[i]) KivSpriteSetColor(c.text[i], c.hover_colour);
        if (push & kDecideKeys) {
          now = static_cast<uint32_t>(i + 1) | kChoiceDecided;
          decided = i;
          break;
        }
        now = static_cast<uint32_t>(i + 1);
      } else {
        paint_rest(c, i);
        if (c.base[i]) KivSpriteRectSetPos(c.base[i], 0, static_cast<uint32_t>(row));
      }
    }
  }
  if (decided >= 0) decide(ctx, decided);
  if (now != previous) {
    if (now & kChoiceDecided)
      call_hook(ctx, c.decide_hook);
    else if (now != 0)
      call_hook(ctx, c.hover_hook);
    if (previous != 0) call_hook(ctx, c.leave_hook);
  }
  c.hover = previous << 16 | now;
  return 1;
}

int cmd_select_clear(EngineContext& ctx) {
  ChoiceRegion& c = region(ctx);
  release_sprites(ctx);
  vm_print(10, "select_clear");
  if (c.active) {
    // A list without its pictures could never be decided: it ends, and
    // the click and the arrows are the system buttons' again.
    c.active = 0;
    c.count = 0;
    c.hover = 0;
    c.cleared = 1;
    hook_choice_system_buttons(ctx, true);
  }
  return 1;
}

int cmd_select_set_offset(EngineContext& ctx) {
  const int32_t item = vm_pop(ctx);
  const int32_t value = vm_pop(ctx);
  vm_print(10, "select_set_offset %d, %d", item, value);
  if (!item_in_range(item)) {
    vm_print(0, "select_set_offset : item no error [%d]", item);
    return 0;
  }
  region(ctx).rows[item] = static_cast<int32_t>(static_cast<uint32_t>(value) * 3u);
  return 1;
}

int cmd_select_set_process(EngineContext& ctx) {
  ChoiceRegion& c = region(ctx);
  const int32_t hover = vm_pop(ctx);
  const int32_t leave = vm_pop(ctx);
  const int32_t decide_label = vm_pop(ctx);
  c.hover_hook = static_cast<int32_t>(hook_address(ctx, hover));
  c.leave_hook = static_cast<int32_t>(hook_address(ctx, leave));
  c.decide_hook = static_cast<int32_t>(hook_address(ctx, decide_label));
  vm_print(10, "select_set_process %d, %d, %d", c.hover_hook, c.leave_hook, c.decide_hook);
  return 1;
}

int cmd_select_lock(EngineContext& ctx) {
  const int32_t flag = vm_pop(ctx);
  region(ctx).lock = flag;
  vm_print(10, "select_lock %d", flag);
  return 1;
}

int cmd_get_select_on_key(EngineContext& ctx) {
  const int32_t item = item_of(region(ctx).hover & 0xFFFF);
  vm_set_result(ctx, item);
  vm_print(10, "[%d]get_select_on_key", item);
  return 1;
}

int cmd_get_select_pull_key(EngineContext& ctx) {
  const int32_t item = item_of(region(ctx).hover >> 16);
  vm_set_result(ctx, item);
  vm_print(10, "[%d]get_select_pull_key", item);
  return 1;
}

int cmd_get_select_push_key(EngineContext& ctx) {
  const uint32_t now = region(ctx).hover & 0xFFFF;
  const int32_t item = (now & kChoiceDecided) ? item_of(now) : -1;
  vm_set_result(ctx, item);
  vm_print(10, "[%d]get_select_push_key", item);
  return 1;
}

}  // namespace rovel

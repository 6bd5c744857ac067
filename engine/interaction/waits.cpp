// Waits (group 7), skip, auto and scene skip (group 9) and the input state
// word.
#include <cstring>

#include "context.h"
#include "interaction/hooks.h"
#include "interaction/interaction.h"
#include "vm/vm.h"

namespace rovel {
namespace {

constexpr uint32_t kForceSkipKey = 0x8;      // Ctrl
constexpr uint32_t kAdvanceKeys = 0x800006;  // mouse button, Enter, Space
constexpr uint32_t kAdvanceBlockKey = 0x20;

InteractionRegion& region(EngineContext& ctx) { return ctx.interaction; }
WaitRecord& wait_of(EngineContext& ctx) { return ctx.interaction.wait; }
bool scene_skipping(EngineContext& ctx) { return ctx.interaction.scene_skip != 0; }

// The message window's point goes with the rest: it must neither count on it
// nor pop it later.
void clear_script_points(EngineContext& ctx) {
  ctx.vm.script_point_count = 0;
  hook_message_window_points_cleared(ctx);
}

// Starts a wait of `time` ms (0 counts as 1) and rewinds to poll it. During
// a scene skip nothing waits: the command is done at once.
void start_wait(EngineContext& ctx, uint32_t time) {
  if (scene_skipping(ctx)) return;
  WaitRecord& w = wait_of(ctx);
  w.duration = time == 0 ? 1 : time;
  w.start = KivtimeGetTime();
  w.running = 1;
  vm_rewind_call(ctx);
}

// Polls a running wait: ends it when `ended` (or when the frame step has
// already cleared its duration), otherwise runs the command again next frame.
void poll_wait(EngineContext& ctx, bool ended) {
  WaitRecord& w = wait_of(ctx);
  if (ended || w.duration == 0) {
    w.start = 0;
    w.duration = 0;
    w.running = 0;
    return;
  }
  vm_rewind_call(ctx);
}

// A wait command found no wait running: when wait_clear ended it, the
// command is done instead of starting the wait again.
bool take_cancel(WaitRecord& w) {
  if (!w.cancel_next) return false;
  w.cancel_next = 0;
  return true;
}

}  // namespace

uint32_t interaction_input_state(EngineContext& ctx) {
  const InteractionRegion& r = region(ctx);
  if (r.scene_skip) return 0xFFFFFFFF;
  uint32_t state = 0;
  if (r.skip_mode) state |= kInputSkipMode;
  const uint32_t on = KivInputGetKeyOn();
  if (on & kForceSkipKey) state |= kInputForceSkip;
  const bool pressed = (input_keys_pushed() & kAdvanceKeys) != 0;
  if (KivInputGetWheel() > 0 || (pressed && !(on & kAdvanceBlockKey))) {
    state |= kInputAdvance;
  }
  return state;
}

void interaction_timed_wait(EngineContext& ctx) {
  WaitRecord& w = wait_of(ctx);
  if (w.duration != 0 && w.duration != kWaitForever && KivtimeGetTime() - w.start >= w.duration) {
    w.duration = 0;
  }
}

bool interaction_waiting_on_time(EngineContext& ctx) {
  const WaitRecord& w = wait_of(ctx);
  return (w.duration != 0 && w.duration != kWaitForever) || w.sync_target != 0;
}

void interaction_reset_modes(EngineContext& ctx) {
  InteractionRegion& r = region(ctx);
  r.scene_skip = 0;
  r.scene_skip_mode = 0;
  r.auto_mode = 0;
  r.skip_mode = 0;
  r.key_cancel_mask = 0;
  r.key_cancel_mode = 0;
  r.block = {};
}

void interaction_reset_waits(EngineContext& ctx) { std::memset(&wait_of(ctx), 0, sizeof(WaitRecord)); }

void input_block(EngineContext& ctx, int32_t ms) {
  InputBlock& b = region(ctx).block;
  b.start = KivtimeGetTime();
  b.time = ms < 0 ? kBlockUntilReleased : ms;
}

bool input_blocked(EngineContext& ctx) {
  InputBlock& b = region(ctx).block;
  if (b.time > 0 && KivtimeGetTime() - b.start >= static_cast<uint32_t>(b.time)) b.time = 0;
  return b.time != 0;
}

bool interaction_end_scene_skip(EngineContext& ctx, uint32_t counter) {
  region(ctx).scene_skip = 0;
  // Ending at the running command's own call: that call runs again from
  // the point, with the arguments the script pushed for it.
  if (counter + kCallSize == ctx.vm.counter) vm_return_arguments(ctx);
  // What ran during the skip (pictures loaded as outlines, waits begun)
  // is not what normal play would show: the skip's end rebuilds it all,
  // from where the skip stopped even while save points are locked (an
  // older point would roll the game back).
  hook_save_point(ctx, counter, true);
  if (hook_restore_save_point(ctx)) return true;
  vm_yield(ctx);
  return false;
}

// ---- group 7 ----

int cmd_wait(EngineContext& ctx) {
  const uint32_t time = static_cast<uint32_t>(vm_pop(ctx));
  const int32_t skippable = vm_pop(ctx);
  vm_yield(ctx);
  WaitRecord& w = wait_of(ctx);
  if (w.running) {
    const uint32_t elapsed = KivtimeGetTime() - w.start;
    poll_wait(ctx,
              (w.skippable && vm_input_state(ctx)) || (w.duration != kWaitForever && elapsed >= w.duration));
    return 1;
  }
  if (take_cancel(w)) return 1;
  vm_print(10, "wait %d, %d", static_cast<int32_t>(time), skippable);
  w.skippable = skippable;
  start_wait(ctx, time);
  return 1;
}

int cmd_wait_click(EngineContext& ctx) {
  const int32_t time = vm_pop(ctx);
  vm_yield(ctx);
  WaitRecord& w = wait_of(ctx);
  if (w.running) {
    const uint32_t elapsed = vm_input_state(ctx) ? w.duration : KivtimeGetTime() - w.start;
    poll_wait(ctx, elapsed >= w.duration);
    return 1;
  }
  if (take_cancel(w)) return 1;
  vm_print(10, "wait_click %d", time);
  if (time == -1 && hook_message_window_shown(ctx)) {
    // The message window ends its message in a click wait and releases the
    // script point on the click.
    hook_message_window_click_wait(ctx);
    return 1;
  }
  // Without a message window, waiting for the click is waiting for input.
  start_wait(ctx, static_cast<uint32_t>(time));
  return 1;
}

int cmd_wait_sync_begin(EngineContext& ctx) {
  WaitRecord& w = wait_of(ctx);
  w.sync_begin = KivtimeGetTime();
  w.sync_target = 0;
  vm_print(10, "wait_sync_begin");
  return 1;
}

int cmd_wait_sync_release(EngineContext& ctx) {
  const int32_t target = vm_pop(ctx);
  WaitRecord& w = wait_of(ctx);
  if (w.sync_target != 0) {
    const uint32_t elapsed = KivtimeGetTime() - w.sync_begin;
    if (elapsed >= w.sync_target) {
      w.sync_target = 0;
      vm_print(10, "wait_sync_release %d", static_cast<int32_t>(elapsed));
    }
  } else {
    w.sync_target = static_cast<uint32_t>(target);
    if (scene_skipping(ctx)) {
      w.sync_target = 0;
      vm_print(10, "wait_sync skip");
    } else {
      vm_print(10, "wait_sync %d", static_cast<int32_t>(w.sync_target));
    }
  }
  if (w.sync_target != 0) {
    vm_rewind_call(ctx);
    vm_yield(ctx);
  }
  return 1;
}

int cmd_wait_sync_end(EngineContext& ctx) {
  WaitRecord& w = wait_of(ctx);
  w.sync_target = 0;
  w.sync_begin = 0;
  vm_print(10, "wait_sync_end");
  return 1;
}

int cmd_wait_frame(EngineContext& ctx) {
  vm_yield(ctx);
  return 1;
}

int cmd_wait_clear(EngineContext& ctx) {
  WaitRecord& w = wait_of(ctx);
  if (w.running) w.cancel_next = 1;
  w.running = 0;
  w.start = 0;
  w.duration = 0;
  w.sync_target = 0;
  w.sync_begin = 0;
  w.saved_duration = 0;
  clear_script_points(ctx);
  vm_print(10, "wait_clear");
  return 1;
}

int cmd_wait_click_no_anim(EngineContext& ctx) {
  const int32_t time = vm_pop(ctx);
  vm_yield(ctx);
  WaitRecord& w = wait_of(ctx);
  if (w.running) {
    bool ended = vm_input_state(ctx) || hook_message_window_finish_requested(ctx);
    if (w.duration == kWaitForever) {
      ended = ended || (region(ctx).auto_mode && !hook_voice_playing(ctx));
    } else {
      ended = ended || KivtimeGetTime() - w.start >= w.duration;
    }
    poll_wait(ctx, ended);
    return 1;
  }
  if (take_cancel(w)) return 1;
  vm_print(10, "wait_click_no_anim %d", time);
  start_wait(ctx, static_cast<uint32_t>(time));
  return 1;
}

int cmd_wait_sync_get_time(EngineContext& ctx) {
  const int32_t t = static_cast<int32_t>(KivtimeGetTime() - wait_of(ctx).sync_begin);
  vm_print(10, "[%d] wait_sync_get_time", t);
  vm_set_result(ctx, t);
  return 1;
}

int cmd_wait_time_push(EngineContext& ctx) {
  WaitRecord& w = wait_of(ctx);
  w.saved_duration = w.duration;
  vm_print(10, "wait_time_push");
  return 1;
}

int cmd_wait_time_pop(EngineContext& ctx) {
  WaitRecord& w = wait_of(ctx);
  w.duration = w.saved_duration;
  w.saved_duration = 0;
  vm_print(10, "wait_time_pop");
  return 1;
}

// ---- group 9: skip, auto, scene skip ----

int cmd_skip_set(EngineContext& ctx) {
  const int32_t on = vm_pop(ctx);
  if (on == 0 || ctx.system.skip_unread || hook_message_window_current_read(ctx)) {
    region(ctx).skip_mode = on != 0;
    hook_message_window_set_icon(ctx, on ? 1 : 0);
    if (hook_message_window_set_mode_button(ctx, 0, on * 3)) {
      vm_print(10, "skip_set %d", on);
    } else {
      vm_print(10, "not skip button");
    }
    return 1;
  }
  vm_post_message(ctx, 1, 0);
  vm_print(10, "cancel skip_set");
  return 1;
}

int cmd_skip_is(EngineContext& ctx) {
  vm_print(10, "[%d]skip_is", region(ctx).skip_mode);
  vm_set_result(ctx, region(ctx).skip_mode);
  return 1;
}

int cmd_auto_set(EngineContext& ctx) {
  const int32_t on = vm_pop(ctx);
  region(ctx).auto_mode = on;
  hook_message_window_set_icon(ctx, on ? 2 : 0);
  if (hook_message_window_set_mode_button(ctx, 1, on * 3)) {
    vm_print(10, "auto_set %d", on);
  } else {
    vm_print(10, "not auto button");
  }
  return 1;
}

int cmd_auto_is(EngineContext& ctx) {
  vm_print(10, "[%d]auto_is", region(ctx).auto_mode);
  vm_set_result(ctx, region(ctx).auto_mode);
  return 1;
}

int cmd_auto_set_time(EngineContext& ctx) {
  const int32_t speed = vm_pop(ctx);
  ctx.system.auto_speed = speed >= 0 && speed <= 100 ? speed : 100;
  return 1;
}

int cmd_auto_get_time(EngineContext& ctx) {
  vm_print(10, "auto_get_time  [%d]", ctx.system.auto_speed);
  vm_set_result(ctx, ctx.system.auto_speed);
  return 1;
}

int cmd_set_skip_unread(EngineContext& ctx) {
  ctx.system.skip_unread = vm_pop(ctx);
  return 1;
}

int cmd_get_skip_unread(EngineContext& ctx) {
  vm_set_result(ctx, ctx.system.skip_unread);
  return 1;
}

int cmd_key_canncel(EngineContext& ctx) {
  const int32_t mask = vm_pop(ctx);
  const int32_t mode = vm_pop(ctx);
  region(ctx).key_cancel_mask = mask;
  region(ctx).key_cancel_mode = mode;
  KivInputKeyCancel(static_cast<uint32_t>(mask), static_cast<uint32_t>(mode));
  vm_print(10, "key_canncel %d", mask);
  if (KivDebugIs() && (mask & 8)) vm_print(10, "CTRLキーの制御がキャンセルされました");
  return 1;
}

int cmd_scene_skip(EngineContext& ctx) {
  const int32_t mode = vm_pop(ctx);
  region(ctx).scene_skip = 1;
  region(ctx).scene_skip_mode = mode;
  vm_print(10, "scene_skip %d", mode);
  clear_script_points(ctx);
  // The rest of the scene runs through within this frame.
  vm_run_slice(ctx);
  return 1;
}

int cmd_cancel_scene_skip(EngineContext& ctx) {
  if (!scene_skipping(ctx)) return 1;
  vm_print(10, "cancel scene skip");
  interaction_end_scene_skip(ctx, ctx.vm.counter);
  return 1;
}

}  // namespace rovel

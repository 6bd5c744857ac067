// The action commands (group 17): the step commands that fill the lines of
// the active action, and the commands that run, wait for, clear, push and
// pop actions.
#include <cstdio>
#include <cstring>

#include "context.h"
#include "layers/actions.h"
#include "layers/layers.h"
#include "vm/vm.h"

namespace rovel {
namespace {

ActionTable& table(EngineContext& ctx) { return ctx.layers.actions; }

// The render slot of an image number, as a step keeps it; -1 for a number
// that names nothing (the step then logs its missing image when it runs).
int32_t target_slot(EngineContext& ctx, int32_t image) {
  const RenderSlot* s = image_slot(ctx, static_cast<uint32_t>(image));
  return s ? static_cast<int32_t>(s - ctx.layers.slots) : -1;
}

// Pops `count` values in script order.
void pop_values(EngineContext& ctx, int32_t* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = vm_pop(ctx);
}

// A step on an image: line, image, the kind's values, time.
int add_image_step(EngineContext& ctx, const char* name, int32_t kind, int values) {
  const int32_t line = vm_pop(ctx);
  const int32_t image = vm_pop(ctx);
  ActionStep st{};
  pop_values(ctx, st.p, values);
  st.duration = vm_pop(ctx);
  st.kind = kind;
  char trace[256];
  int n = std::snprintf(trace, sizeof(trace), "%s %d, %d", name, line, image);
  for (int i = 0; i < values && n > 0 && n < static_cast<int>(sizeof(trace)); ++i)
    n += std::snprintf(trace + n, sizeof(trace) - n, ", %d", st.p[i]);
  vm_print(10, "%s, %d", trace, st.duration);
  st.target = target_slot(ctx, image);
  action_add_step(ctx, line, st);
  return 1;
}

// The action a control command names: 0-7, or -1 for the active one; -2
// when out of range (the command's count-over line is logged).
int action_index(EngineContext& ctx, int32_t n, const char* name) {
  if (n == -1) return table(ctx).active;
  if (n < 0 || n >= kActionCount) {
    vm_print(0, "%s count over [%d]", name, n);
    return -2;
  }
  return n;
}

}  // namespace

// ---- steps ----

int cmd_action_straight(EngineContext& ctx) {
  return add_image_step(ctx, "action_straight", kActionStraight, 3);
}
int cmd_action_straight2(EngineContext& ctx) {
  return add_image_step(ctx, "action_straight2", kActionStraight2, 3);
}
int cmd_action_decele(EngineContext& ctx) { return add_image_step(ctx, "action_decele", kActionDecele, 3); }
int cmd_action_accele(EngineContext& ctx) { return add_image_step(ctx, "action_accele", kActionAccele, 3); }
// x code, easing.
int cmd_action_movepos(EngineContext& ctx) {
  return add_image_step(ctx, "action_movepos", kActionMovepos, 2);
}
// mode, amplitude.
int cmd_action_shake(EngineContext& ctx) { return add_image_step(ctx, "action_shake", kActionShake, 2); }
// mode, amplitude, period.
int cmd_action_shake2(EngineContext& ctx) { return add_image_step(ctx, "action_shake2", kActionShake2, 3); }
int cmd_action_alpha(EngineContext& ctx) { return add_image_step(ctx, "action_alpha", kActionAlpha, 1); }
// rx, ry, rz (linear).
int cmd_action_rotate(EngineContext& ctx) { return add_image_step(ctx, "action_rotate", kActionRotate, 3); }
// d percent (linear).
int cmd_action_scale(EngineContext& ctx) { return add_image_step(ctx, "action_scale", kActionScale, 1); }
// d percent, easing.
int cmd_action_scale_ex(EngineContext& ctx) {
  return add_image_step(ctx, "action_scale_ex", kActionScaleEx, 2);
}
// column, row.
int cmd_action_animation(EngineContext& ctx) {
  return add_image_step(ctx, "action_animation", kActionAnimation, 2);
}
// x, y, width, height.
int cmd_action_animation_ex(EngineContext& ctx) {
  return add_image_step(ctx, "action_animation_ex", kActionAnimationEx, 4);
}
int cmd_action_color(EngineContext& ctx) { return add_image_step(ctx, "action_color", kActionColor, 3); }

// easing, rx, ry, rz: kept as rx, ry, rz, easing, as action_rotate keeps its
// three.
int cmd_action_rotate_ex(EngineContext& ctx) {
  const int32_t line = vm_pop(ctx);
  const int32_t image = vm_pop(ctx);
  ActionStep st{};
  st.p[3] = vm_pop(ctx);
  pop_values(ctx, st.p, 3);
  st.duration = vm_pop(ctx);
  st.kind = kActionRotateEx;
  vm_print(10, "action_rotate_ex %d, %d, %d, %d, %d, %d, %d", line, image, st.p[3], st.p[0], st.p[1], st.p[2],
           st.duration);
  st.target = target_slot(ctx, image);
  action_add_step(ctx, line, st);
  return 1;
}

// easing, four rectangle deltas: kept as the deltas, then the easing.
int cmd_action_move_rect(EngineContext& ctx) {
  const int32_t line = vm_pop(ctx);
  const int32_t image = vm_pop(ctx);
  ActionStep st{};
  st.p[4] = vm_pop(ctx);
  pop_values(ctx, st.p, 4);
  st.duration = vm_pop(ctx);
  st.kind = kActionMoveRect;
  vm_print(10, "action_move_rect %d, %d, %d, %d, %d, %d, %d, %d", line, image, st.p[4], st.p[0], st.p[1],
           st.p[2], st.p[3], st.duration);
  st.target = target_slot(ctx, image);
  action_add_step(ctx, line, st);
  return 1;
}

namespace {

// The eight circle values, the time, then the easing.
int add_circle(EngineContext& ctx, const char* name, int32_t kind) {
  const int32_t line = vm_pop(ctx);
  const int32_t image = vm_pop(ctx);
  ActionStep st{};
  pop_values(ctx, st.p, 8);
  st.duration = vm_pop(ctx);
  st.p[8] = vm_pop(ctx);
  st.kind = kind;
  vm_print(10, "%s %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d", name, line, image, st.p[0], st.p[1],
           st.p[2], st.p[3], st.p[4], st.p[5], st.p[6], st.p[7], st.duration, st.p[8]);
  st.target = target_slot(ctx, image);
  action_add_step(ctx, line, st);
  return 1;
}

}  // namespace

int cmd_action_circle(EngineContext& ctx) { return add_circle(ctx, "action_circle", kActionCircleReturn); }
int cmd_action_circle2(EngineContext& ctx) { return add_circle(ctx, "action_circle2", kActionCircleKept); }

int cmd_action_wait(EngineContext& ctx) {
  const int32_t line = vm_pop(ctx);
  ActionStep st{};
  st.duration = vm_pop(ctx);
  st.kind = kActionWait;
  st.target = -1;
  vm_print(10, "action_wait %d, %d", line, st.duration);
  action_add_step(ctx, line, st);
  return 1;
}

// SE channel, loop flag, fade, time. A channel outside 0-15 is refused here
// rather than when the step plays.
int cmd_action_se(EngineContext& ctx) {
  const int32_t line = vm_pop(ctx);
  ActionStep st{};
  st.target = vm_pop(ctx);
  pop_values(ctx, st.p, 2);
  st.duration = vm_pop(ctx);
  st.kind = kActionSe;
  vm_print(10, "action_se %d, %d, %d, %d, %d", line, st.target, st.p[0], st.p[1], st.duration);
  if (st.target < 0 || st.target >= kActionSeChannels) {
    vm_print(0, "action se channel over [%d]", st.target);
    return 1;
  }
  action_add_step(ctx, line, st);
  return 1;
}

// ---- running ----

int cmd_action_run(EngineContext& ctx) {
  const int32_t n = vm_pop(ctx);
  const int32_t duration = vm_pop(ctx);
  const int index = action_index(ctx, n, "action_run");
  if (index < 0) return 1;
  vm_print(10, "action_run %d, %d", n, duration);
  action_start(ctx, index, kActionModeRun, duration);
  return 1;
}

int cmd_action_sync_run(EngineContext& ctx) {
  const int32_t n = vm_pop(ctx);
  const int32_t duration = vm_pop(ctx);
  const int index = action_index(ctx, n, "action_sync_run");
  if (index < 0) return 1;
  vm_print(10, "action_sync_run %d, %d", n, duration);
  action_start(ctx, index, kActionModeSync, duration);
  vm_yield(ctx);
  return 1;
}

int cmd_action_loop_run(EngineContext& ctx) {
  const int32_t n = vm_pop(ctx);
  const int32_t count = vm_pop(ctx);
  const int index = action_index(ctx, n, "action_loop_run");
  if (index < 0) return 1;
  vm_print(10, "action_loop_run %d, %d", n, count);
  action_start(ctx, index, kActionModeLoop, count);
  return 1;
}

int cmd_action_clear(EngineContext& ctx) {
  const int32_t n = vm_pop(ctx);
  const int index = action_index(ctx, n, "action_clear");
  if (index < 0) return 1;
  vm_print(10, "action_clear %d", n);
  action_finish(ctx, index);
  return 1;
}

// Polls: the call runs again next frame while the action (every action for
// -1) runs and has not just come to an end. A call run again waits for the
// target kept in the table.
int cmd_action_sync_wait(EngineContext& ctx) {
  ActionTable& t = table(ctx);
  const int32_t argument = vm_pop(ctx);
  int32_t n = t.sync_wait_target;
  if (!t.sync_wait_active) {
    n = argument;
    if (n != -1 && (n < 0 || n >= kActionCount)) {
      vm_print(0, "action_sync_wait count over [%d]", n);
      return 1;
    }
  }
  bool waiting = false;
  if (!actions_skipping(ctx)) {
    for (int i = 0; i < kActionCount; ++i) {
      if (n != -1 && i != n) continue;
      const Action& a = t.actions[i];
      if (a.running && !a.finished) waiting = true;
    }
  }
  t.sync_wait_active = waiting ? 1 : 0;
  t.sync_wait_target = waiting ? n : 0;
  if (waiting) vm_rewind_call(ctx);
  return 1;
}

int cmd_action_push(EngineContext& ctx) {
  vm_print(10, "action_push");
  action_push(ctx);
  return 1;
}

int cmd_action_pop(EngineContext& ctx) {
  vm_print(10, "action_pop");
  action_pop(ctx);
  return 1;
}

int cmd_set_active_action(EngineContext& ctx) {
  ActionTable& t = table(ctx);
  const int32_t n = vm_pop(ctx);
  vm_set_result(ctx, t.active);
  if (n < 0 || n >= kActionCount) {
    vm_print(0, "action count over [%d]", n);
    return 1;
  }
  vm_print(10, "set_active_action %d", n);
  t.active = n;
  return 1;
}

int cmd_get_active_action(EngineContext& ctx) {
  vm_print(10, "[%d]get_active_action", table(ctx).active);
  vm_set_result(ctx, table(ctx).active);
  return 1;
}

int cmd_action_run_all(EngineContext& ctx) {
  const int32_t duration = vm_pop(ctx);
  vm_print(10, "action_run_all %d", duration);
  for (int i = 0; i < kActionCount; ++i) action_start(ctx, i, kActionModeRun, duration);
  return 1;
}

int cmd_action_sync_run_all(EngineContext& ctx) {
  const int32_t duration = vm_pop(ctx);
  vm_print(10, "action_sync_run_all %d", duration);
  for (int i = 0; i < kActionCount; ++i) action_start(ctx, i, kActionModeSync, duration);
  vm_yield(ctx);
  return 1;
}

int cmd_action_loop_run_all(EngineContext& ctx) {
  const int32_t count = vm_pop(ctx);
  vm_print(10, "action_loop_run_all %d", count);
  for (int i = 0; i < kActionCount; ++i) action_start(ctx, i, kActionModeLoop, count);
  return 1;
}

int cmd_action_clear_all(EngineContext& ctx) {
  vm_print(10, "action_clear_all");
  for (int i = 0; i < kActionCount; ++i) action_finish(ctx, i);
  return 1;
}

int cmd_set_action_clear(EngineContext& ctx) {
  const int32_t n = vm_pop(ctx);
  const int index = action_index(ctx, n, "set_action_clear");
  if (index < 0) return 1;
  vm_print(10, "set_action_clear %d", n);
  table(ctx).clear_marks[index] = 1;
  return 1;
}

}  // namespace rovel

// Running layer actions: the step kinds, the per-frame step, finishing, the
// pushed copy and the end-of-message clear.
#include "layers/actions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "context.h"
#include "layers/curves.h"
#include "layers/hooks.h"
#include "layers/layers.h"
#include "vm/vm.h"

namespace rovel {
namespace {

// Names for the line a step logs when its image has gone.
constexpr const char* kKindNames[kActionKindCount] = {
    "ActionStraight",  "ActionShake",     "ActionAlpha",       "ActionWait",    "ActionRotate",
    "ActionScale",     "ActionMovepos",   "ActionDecele",      "ActionAccele",  "ActionSe",
    "ActionShake2",    "ActionAnimation", "ActionAnimationEx", "ActionScaleEx", "ActionRotateEx",
    "ActionStraight2", "ActionMoveRect",  "ActionColor",       "ActionCircle2", "ActionCircle",
};

ActionTable& table(EngineContext& ctx) { return ctx.layers.actions; }

// Integer terms wrap rather than overflow, whatever a script adds up.
void add(int32_t& term, int64_t d) {
  term = static_cast<int32_t>(static_cast<uint32_t>(term) + static_cast<uint32_t>(d));
}

bool uses_image(int32_t kind) { return kind != kActionWait && kind != kActionSe; }

// The slot a step works on, or null (with the kind's line) when its image
// has gone.
RenderSlot* step_slot(EngineContext& ctx, const ActionStep& st) {
  if (st.target >= 0 && st.target < kSlotCount && ctx.layers.slots[st.target].in_use)
    return &ctx.layers.slots[st.target];
  if (st.kind >= 0 && st.kind < kActionKindCount) vm_print(0, "%sのレイヤーがない", kKindNames[st.kind]);
  return nullptr;
}

// Elapsed time of a step for its curve; the eased straight moves count one
// millisecond more.
int64_t step_elapsed(const ActionStep& st, const ActionRuntime& rt, uint32_t now) {
  int64_t e = std::max<int64_t>(static_cast<int32_t>(now - rt.start), 0);
  if (st.kind == kActionStraight2 || st.kind == kActionAccele || st.kind == kActionDecele) ++e;
  return std::min<int64_t>(e, st.duration);
}

// The easing a kind runs on.
int step_easing(const ActionStep& st) {
  switch (st.kind) {
    case kActionStraight2:
      return kEaseSine;
    case kActionAccele:
      return kEaseAccele;
    case kActionDecele:
      return kEaseDecele;
    case kActionMovepos:
    case kActionScaleEx:
      return st.p[1];
    case kActionRotateEx:
      return st.p[3];
    case kActionMoveRect:
      return st.p[4];
    case kActionCircleKept:
    case kActionCircleReturn:
      return st.p[8];
    default:
      return kEaseLinear;
  }
}

// Movepos: from where the image stands now (without this frame's secondary
// terms) to the x the position code names.
int32_t movepos_delta(const RenderSlot& s, const ActionStep& st) {
  const int width = s.sprite ? KivSpriteGetWidth(s.sprite) : 0;
  const int64_t target = position_code_x(st.p[0], width);
  const int64_t now_x =
      int64_t{s.position[0]} + s.position_offset[0] + s.movement.position[0] + s.action[0].position[0];
  return static_cast<int32_t>(std::clamp<int64_t>(target - now_x, INT32_MIN, INT32_MAX));
}

// The clip rectangle a cell change leaves in the movement terms: the
// sprite's rectangle, less the slot's own when it clips (so that base plus
// movement is the new rectangle).
void set_movement_clip(RenderSlot& s, const KivRect& r) {
  const int32_t v[4] = {r.left, r.top, r.right, r.bottom};
  for (int i = 0; i < 4; ++i)
    s.movement.clip[i] = s.clip_flag ? static_cast<int32_t>(v[i] - s.clip[i]) : v[i];
}

void cell_change(EngineContext& ctx, const ActionStep& st) {
  RenderSlot* s = step_slot(ctx, st);
  if (!s || !s->sprite) return;
  if (st.kind == kActionAnimation) {
    if (st.p[0] >= 0 && st.p[1] >= 0)
      KivSpriteRectSetPos(s->sprite, static_cast<unsigned>(st.p[0]), static_cast<unsigned>(st.p[1]));
    KivRect r{};
    KivSpriteGetRect(s->sprite, &r);
    set_movement_clip(*s, r);
  } else {
    auto far = [](int32_t p, int32_t n) {
      return static_cast<int32_t>(std::clamp<int64_t>(int64_t{p} + n, INT32_MIN, INT32_MAX));
    };
    const KivRect r{st.p[0], st.p[1], far(st.p[0], st.p[2]), far(st.p[1], st.p[3])};
    set_movement_clip(*s, r);
    KivSpriteSetRect(s->sprite, &r);
  }
}

// The whole amount of a step, into the movement terms. `delta` is Movepos's
// distance.
void apply_full(RenderSlot& s, const ActionStep& st, int32_t delta) {
  SlotTerms& m = s.movement;
  switch (st.kind) {
    case kActionStraight:
    case kActionStraight2:
    case kActionAccele:
    case kActionDecele:
      for (int i = 0; i < 3; ++i) add(m.position[i], st.p[i]);
      break;
    case kActionMovepos:
      add(m.position[0], delta);
      break;
    case kActionRotate:
    case kActionRotateEx:
      for (int i = 0; i < 3; ++i) {
        add(m.rotation[i], st.p[i]);
        m.display_rotation[i] += static_cast<float>(st.p[i]);
      }
      break;
    case kActionScale:
    case kActionScaleEx:
      m.scale += static_cast<float>(st.p[0]) / 100.0f;
      break;
    case kActionAlpha:
      m.colour[0] = add_channel(m.colour[0], st.p[0]);
      break;
    case kActionColor:
      for (int c = 0; c < 3; ++c) m.colour[c + 1] = add_channel(m.colour[c + 1], st.p[c]);
      break;
    case kActionMoveRect:
      for (int i = 0; i < 4; ++i) add(m.clip[i], st.p[i]);
      break;
    case kActionCircleKept: {
      int32_t x = 0, y = 0;
      circle_offset(st.p, 1.0, &x, &y);
      add(m.position[0], x);
      add(m.position[1], y);
      break;
    }
    default:
      break;
  }
}

void step_start(EngineContext& ctx, const ActionStep& st, ActionRuntime& rt) {
  const uint32_t now = KivtimeGetTime();
  rt = {};
  rt.start = now;
  rt.cycle_start = now;
  switch (st.kind) {
    case kActionMovepos:
      if (RenderSlot* s = step_slot(ctx, st)) rt.delta = movepos_delta(*s, st);
      break;
    case kActionAnimation:
    case kActionAnimationEx:
      cell_change(ctx, st);
      break;
    case kActionSe:
      hook_action_se(ctx, st.target, st.p[0] != 0, st.p[1]);
      break;
    default:
      break;
  }
}

int shake_random(int c) {
  return static_cast<int>(static_cast<uint32_t>(KivRandomEx()) % static_cast<uint32_t>(c)) - c / 2;
}

void step_frame(EngineContext& ctx, const ActionStep& st, ActionRuntime& rt) {
  if (!uses_image(st.kind) || st.kind == kActionAnimation || st.kind == kActionAnimationEx) return;
  RenderSlot* s = step_slot(ctx, st);
  if (!s) return;
  const uint32_t now = KivtimeGetTime();
  const int64_t e = step_elapsed(st, rt, now);
  const double p = eased(step_easing(st), e, st.duration);
  SlotTerms& t = s->action[0];
  switch (st.kind) {
    case kActionStraight:
    case kActionStraight2:
    case kActionAccele:
    case kActionDecele:
      for (int i = 0; i < 3; ++i) add(t.position[i], rounded_part(st.p[i], p));
      break;
    case kActionMovepos:
      add(t.position[0], rounded_part(rt.delta, p));
      break;
    case kActionRotate:
    case kActionRotateEx:
      for (int i = 0; i < 3; ++i) {
        add(t.rotation[i], rounded_part(st.p[i], p));
        t.display_rotation[i] += static_cast<float>(st.p[i] * p);
      }
      break;
    case kActionScale:
    case kActionScaleEx:
      t.scale += static_cast<float>(st.p[0] * p / 100.0);
      break;
    case kActionAlpha:
      t.colour[0] = add_channel(t.colour[0], static_cast<int32_t>(std::trunc(st.p[0] * p)));
      break;
    case kActionColor:
      for (int c = 0; c < 3; ++c)
        t.colour[c + 1] = add_channel(t.colour[c + 1], static_cast<int32_t>(std::trunc(st.p[c] * p)));
      break;
    case kActionMoveRect:
      for (int i = 0; i < 4; ++i) add(t.clip[i], rounded_part(st.p[i], p));
      break;
    case kActionShake: {
      // The amplitude dies out; a negative one counts by its size, and the
      // range never reaches 0.
      const int64_t a = std::min<int64_t>(std::abs(int64_t{st.p[1]}), INT32_MAX - 1);
      const int c = std::max(1, static_cast<int>(std::trunc(a * (1.0 - p))) + 1);
      if (st.p[0] == 0 || st.p[0] == 2) s->shake[1] = shake_random(c);
      if (st.p[0] == 1 || st.p[0] == 2) s->shake[0] = shake_random(c);
      break;
    }
    case kActionShake2: {
      const int64_t period = st.p[2] > 0 ? st.p[2] : 1;
      double a = static_cast<double>(static_cast<uint32_t>(now - rt.cycle_start)) / period;
      if (a > 1.0) {
        rt.cycle_start = now;
        a = 1.0;
      }
      const double angle = std::trunc(360.0 * a);
      const double sine = std::sin(angle * std::numbers::pi / 180.0);
      const double fading = std::trunc(st.p[1] * (1.0 - static_cast<double>(e) / st.duration));
      const int32_t mode = st.p[0];
      const double v = sine * (mode >= 2 ? fading : st.p[1]);
      const int32_t shake = static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
      if (mode == 0 || mode == 2) s->shake[1] = shake;
      if (mode == 1 || mode == 3) s->shake[0] = shake;
      break;
    }
    case kActionCircleKept:
    case kActionCircleReturn: {
      int32_t x = 0, y = 0;
      circle_offset(st.p, p, &x, &y);
      add(s->action[1].position[0], x);
      add(s->action[1].position[1], y);
      break;
    }
    default:
      break;
  }
}

// The end of a started step: its whole amount stays.
void step_end(EngineContext& ctx, const ActionStep& st, const ActionRuntime& rt) {
  if (!uses_image(st.kind) || st.kind == kActionAnimation || st.kind == kActionAnimationEx) return;
  RenderSlot* s = step_slot(ctx, st);
  if (!s) return;
  switch (st.kind) {
    case kActionShake:
    case kActionShake2:
      s->shake[0] = s->shake[1] = 0;
      break;
    case kActionCircleReturn: {
      // Its end point shows for this one frame only.
      int32_t x = 0, y = 0;
      circle_offset(st.p, 1.0, &x, &y);
      add(s->action[1].position[0], x);
      add(s->action[1].position[1], y);
      break;
    }
    default:
      apply_full(*s, st, rt.delta);
      break;
  }
}

// A step that never ran leaves what it would have left. A sound cue is not
// played late.
void step_complete(EngineContext& ctx, const ActionStep& st) {
  switch (st.kind) {
    case kActionWait:
    case kActionSe:
    case kActionShake:
    case kActionShake2:
    case kActionCircleReturn:
      return;
    case kActionAnimation:
    case kActionAnimationEx:
      cell_change(ctx, st);
      return;
    default:
      break;
  }
  RenderSlot* s = step_slot(ctx, st);
  if (!s) return;
  apply_full(*s, st, st.kind == kActionMovepos ? movepos_delta(*s, st) : 0);
}

// Every active slot's movement terms go into its base values.
void fold_movement(EngineContext& ctx) {
  LayerRegion& r = ctx.layers;
  for (int i = r.active_first; i; i = r.slots[i - 1].next) {
    RenderSlot& s = r.slots[i - 1];
    SlotTerms& m = s.movement;
    for (int a = 0; a < 3; ++a) {
      add(s.position[a], m.position[a]);
      add(s.rotation[a], m.rotation[a]);
      s.display_rotation[a] += m.display_rotation[a];
    }
    for (int c = 0; c < 4; ++c) add(s.clip[c], m.clip[c]);
    s.scale += m.scale;
    uint32_t colour = 0;
    for (int c = 0; c < 4; ++c) {
      const int shift = 24 - 8 * c;
      const int v = std::clamp(static_cast<int>(s.colour >> shift & 0xFF) + m.colour[c], 0, 255);
      colour |= static_cast<uint32_t>(v) << shift;
    }
    s.colour = colour;
    std::memset(&m, 0, sizeof(m));
  }
}

// Ends every line of an action where it stands, without emptying it.
void end_lines(EngineContext& ctx, Action& a) {
  for (int l = 0; l < kActionLineCount; ++l) {
    const ActionLine& line = a.lines[l];
    ActionLineState& state = a.states[l];
    const int count = std::clamp(line.step_count, 0, kActionStepCount);
    int i = std::max(state.current, 0);
    if (i < count && state.started) step_end(ctx, line.steps[i++], a.runtime[l]);
    for (; i < count; ++i) step_complete(ctx, line.steps[i]);
    state = {};
    state.current = count;
  }
}

void finish(EngineContext& ctx, Action& a) {
  vm_print(10, "action_uninit");
  end_lines(ctx, a);
  fold_movement(ctx);
  // Only the point this action pushed is popped, never another waiter's.
  if (a.point_pushed) vm_script_point_pop(ctx);
  std::memset(&a, 0, sizeof(a));
}

// A line is done once its current step is past its last.
bool line_done(const Action& a, int l) {
  return a.states[l].current >= std::clamp(a.lines[l].step_count, 0, kActionStepCount);
}

bool effects_on(EngineContext& ctx) { return ctx.system.effects_enabled && KivEffectEnableIs(); }

void step_action(EngineContext& ctx, Action& a, bool skipping, uint32_t now) {
  // With effects turned off nothing loops: the loop ends where its pass
  // would end, as a run ends at once.
  if (a.mode == kActionModeLoop && !effects_on(ctx)) {
    finish(ctx, a);
    return;
  }
  a.finished = 0;
  const int64_t e = static_cast<int32_t>(now - a.start);
  if (a.mode == kActionModeSync && (skipping || e >= a.duration)) {
    finish(ctx, a);
    return;
  }
  for (int l = 0; l < kActionLineCount; ++l) {
    if (line_done(a, l)) continue;
    const ActionLine& line = a.lines[l];
    ActionLineState& state = a.states[l];
    const ActionStep& st = line.steps[state.current];
    if (!state.started) {
      step_start(ctx, st, a.runtime[l]);
      state.end_time += st.duration;
      state.started = 1;
    } else if (state.end_time - e > 0) {
      step_frame(ctx, st, a.runtime[l]);
    } else {
      step_end(ctx, st, a.runtime[l]);
      ++state.current;
      state.started = 0;
      if (!line_done(a, l)) {
        const ActionStep& next = line.steps[state.current];
        step_start(ctx, next, a.runtime[l]);
        state.end_time += next.duration;
        state.started = 1;
      }
    }
  }
  if (a.mode == kActionModeRun) {
    if (e >= a.duration) {
      a.finished = 1;
      finish(ctx, a);
    }
  } else if (a.mode == kActionModeLoop) {
    for (int l = 0; l < kActionLineCount; ++l)
      if (!line_done(a, l)) return;
    // The last pass ends the action with its lines where they are; any
    // other goes round again.
    if (a.duration != -1 && a.duration-- <= 1) {
      finish(ctx, a);
      return;
    }
    if (a.duration == -1) a.finished = 1;
    a.start = now;
    std::memset(a.states, 0, sizeof(a.states));
  }
}

}  // namespace

bool actions_skipping(EngineContext& ctx) {
  return (vm_input_state(ctx) & (kInputSkipMode | kInputForceSkip | kInputSceneSkip)) != 0;
}

void action_add_step(EngineContext& ctx, int line, const ActionStep& step) {
  ActionTable& t = table(ctx);
  if (line < 0 || line >= kActionLineCount) {
    vm_print(0, "action line over [%d]", line);
    return;
  }
  const int active = std::clamp(t.active, 0, kActionCount - 1);
  ActionLine& l = t.actions[active].lines[line];
  if (l.step_count < 0 || l.step_count >= kActionStepCount) {
    vm_print(0, "action section over [%d]", line);
    return;
  }
  ActionStep& st = l.steps[l.step_count++] = step;
  if (st.duration <= 0) st.duration = 1;
}

bool action_start(EngineContext& ctx, int index, int mode, int32_t value) {
  Action& a = table(ctx).actions[index];
  if (a.running) return false;
  KivUpdateTime();
  a.running = 1;
  a.finished = 0;
  a.mode = mode;
  a.duration = value;
  a.start = KivtimeGetTime();
  a.point_pushed = 0;
  std::memset(a.states, 0, sizeof(a.states));
  const bool effects = effects_on(ctx);
  bool at_once = false;
  switch (mode) {
    case kActionModeRun:
      at_once = !effects || scene_skip(ctx) || value <= 0;
      break;
    case kActionModeSync:
      at_once = !effects || actions_skipping(ctx) || value <= 0;
      break;
    default:
      // A count of no passes (0, or below -1) has nothing to run; with
      // effects off a loop does not move.
      at_once = value == 0 || value < -1 || !effects;
      break;
  }
  if (at_once) {
    finish(ctx, a);
    return true;
  }
  // The script waits at the next instruction until the action ends.
  if (mode == kActionModeSync && vm_script_point_push(ctx) >= 0) a.point_pushed = 1;
  return true;
}

void action_finish(EngineContext& ctx, int index) {
  Action& a = table(ctx).actions[index];
  // One that never ran is only emptied: its steps were never due.
  if (a.running)
    finish(ctx, a);
  else
    std::memset(&a, 0, sizeof(a));
}

void action_push(EngineContext& ctx) {
  ActionTable& t = table(ctx);
  const int active = std::clamp(t.active, 0, kActionCount - 1);
  if (!t.actions[active].running) return;
  // The copy takes the action whole, its runtime and its script point too;
  // it is taken first, so that an older copy of the same place cannot end it.
  auto copy = std::make_unique<Action>(t.actions[active]);
  std::memset(&t.actions[active], 0, sizeof(Action));
  if (t.pushed_index >= 0 && t.pushed_index < kActionCount && t.pushed.running) {
    // An older copy goes back to its own place (what runs there ends
    // first) and is finished there.
    Action& home = t.actions[t.pushed_index];
    if (home.running) finish(ctx, home);
    home = t.pushed;
    finish(ctx, home);
  }
  t.pushed = *copy;
  t.pushed_index = active;
}

void action_pop(EngineContext& ctx) {
  ActionTable& t = table(ctx);
  if (t.pushed_index < 0 || t.pushed_index >= kActionCount || !t.pushed.running) return;
  Action& home = t.actions[t.pushed_index];
  if (home.running) finish(ctx, home);
  home = t.pushed;
  std::memset(&t.pushed, 0, sizeof(Action));
  t.pushed_index = -1;
}

void actions_step(EngineContext& ctx) {
  ActionTable& t = table(ctx);
  const bool skipping = actions_skipping(ctx);
  const uint32_t now = KivtimeGetTime();
  for (Action& a : t.actions)
    if (a.running) step_action(ctx, a, skipping, now);
}

bool actions_sync_running(EngineContext& ctx) {
  for (const Action& a : table(ctx).actions)
    if (a.running && a.mode == kActionModeSync) return true;
  return false;
}

void actions_clear_marked(EngineContext& ctx) {
  ActionTable& t = table(ctx);
  for (int i = 0; i < kActionCount; ++i) {
    if (!t.clear_marks[i]) continue;
    t.clear_marks[i] = 0;
    action_finish(ctx, i);
  }
}

void actions_forget_script_points(EngineContext& ctx) {
  ActionTable& t = table(ctx);
  for (Action& a : t.actions) a.point_pushed = 0;
  t.pushed.point_pushed = 0;
}

void actions_reset(EngineContext& ctx) {
  ActionTable& t = table(ctx);
  // Reset all clears the script points itself.
  actions_forget_script_points(ctx);
  for (Action& a : t.actions)
    if (a.running) finish(ctx, a);
  std::memset(&t, 0, sizeof(t));
  t.pushed_index = -1;
}

}  // namespace rovel

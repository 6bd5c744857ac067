// Animation-script runners: loading, the operations, nodes and the end of a
// runner. An .ani file comes from outside: every read of it is checked here,
// and a runner whose program is damaged is released.
#include "layers/animation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "format/ani.h"
#include "common/bytes.h"
#include "context.h"
#include "layers/curves.h"
#include "layers/layers.h"
#include "vm/vm.h"

namespace rovel {
namespace {

namespace ani = format;

// A program that loops without waiting gives up the frame after this many
// operations instead of holding the engine.
constexpr int kOperationsPerFrame = 4096;
// Larger files are refused as if memory had run out.
constexpr uint32_t kMaxFileSize = 16u << 20;

enum NodeKind : int32_t {
  kNodeFree,
  kNodeMove,
  kNodeScale,
  kNodeAlpha,
  kNodeRotate,
  kNodeStep,
  kNodeCircleKept,
  kNodeCircleReturn,
};

enum WaitKind : int32_t { kWaitNone, kWaitTime, kWaitForever, kWaitStep };

AnimationRunner& runner_at(EngineContext& ctx, int index) { return ctx.layers.animation.runners[index]; }

bool valid_number(int number) { return number >= 1 && number <= kAnimationRunnerCount; }

// Integer terms wrap rather than overflow, whatever a script adds up.
void add(int32_t& term, int64_t d) {
  term = static_cast<int32_t>(static_cast<uint32_t>(term) + static_cast<uint32_t>(d));
}

// Where a step node stands after e ms: one unit per period along the
// direction of (x, y); true once it has gone the whole way.
bool step_offset(const AnimationNode& n, int64_t e, int32_t* x, int32_t* y) {
  const double tx = n.values[0], ty = n.values[1];
  const int32_t period = n.values[2];
  const double length = std::hypot(tx, ty);
  if (period <= 0 || length <= 0.0) return true;
  const double units = static_cast<double>(std::max<int64_t>(e, 0) / period);
  if (units >= length) return true;
  const double angle = std::atan2(ty, tx);
  *x = static_cast<int32_t>(std::trunc(units * std::cos(angle)));
  *y = static_cast<int32_t>(std::trunc(units * std::sin(angle)));
  return false;
}

// A node's full amount goes to the animation terms.
void node_complete(RenderSlot& s, const AnimationNode& n) {
  SlotTerms& a = s.animation;
  const int32_t* v = n.values;
  switch (n.kind) {
    case kNodeMove:
      for (int i = 0; i < 3; ++i) add(a.position[i], v[i]);
      break;
    case kNodeScale:
      a.scale += static_cast<float>(v[0]) / 100.0f;
      break;
    case kNodeAlpha:
      a.colour[0] = add_channel(a.colour[0], v[0]);
      break;
    case kNodeRotate:
      for (int i = 0; i < 3; ++i) {
        add(a.rotation[i], v[i]);
        a.display_rotation[i] += static_cast<float>(v[i]);
      }
      break;
    case kNodeStep:
      add(a.position[0], v[0]);
      add(a.position[1], v[1]);
      break;
    case kNodeCircleKept: {
      int32_t x = 0, y = 0;
      circle_offset(v, 1.0, &x, &y);
      add(a.position[0], x);
      add(a.position[1], y);
      break;
    }
    default:  // a returning circle leaves nothing behind
      break;
  }
}

// One frame of a running node in the secondary action terms; true when it
// has completed (its amount then went to the animation terms instead).
bool node_frame(RenderSlot& s, const AnimationNode& n, uint32_t now) {
  const int64_t e = std::max<int64_t>(static_cast<int32_t>(now - n.start), 0);
  SlotTerms& t = s.action[1];
  const int32_t* v = n.values;
  if (n.kind == kNodeStep) {
    int32_t x = 0, y = 0;
    if (step_offset(n, e, &x, &y)) {
      node_complete(s, n);
      return true;
    }
    add(t.position[0], x);
    add(t.position[1], y);
    return false;
  }
  if (n.duration <= 0 || e >= n.duration) {
    node_complete(s, n);
    return true;
  }
  const double p = eased(n.easing, e, n.duration);
  switch (n.kind) {
    case kNodeMove:
      for (int i = 0; i < 3; ++i) add(t.position[i], rounded_part(v[i], p));
      break;
    case kNodeScale:
      t.scale += static_cast<float>(v[0] * p / 100.0);
      break;
    case kNodeAlpha:
      t.colour[0] = add_channel(t.colour[0], static_cast<int32_t>(std::trunc(v[0] * p)));
      break;
    case kNodeRotate:
      for (int i = 0; i < 3; ++i) {
        add(t.rotation[i], rounded_part(v[i], p));
        t.display_rotation[i] += static_cast<float>(v[i] * p);
      }
      break;
    case kNodeCircleKept:
    case kNodeCircleReturn: {
      int32_t x = 0, y = 0;
      circle_offset(v, p, &x, &y);
      add(t.position[0], x);
      add(t.position[1], y);
      break;
    }
    default:
      break;
  }
  return false;
}

RenderSlot* runner_slot(EngineContext& ctx, const AnimationRunner& r) {
  if (r.slot < 0 || r.slot >= kSlotCount) return nullptr;
  RenderSlot& s = ctx.layers.slots[r.slot];
  return s.in_use ? &s : nullptr;
}

void complete_nodes(EngineContext& ctx, AnimationRunner& r) {
  RenderSlot* s = runner_slot(ctx, r);
  for (int i = 0; i < r.node_count; ++i)
    if (s) node_complete(*s, r.nodes[i]);
  r.node_count = 0;
  if (r.wait == kWaitStep) r.wait = kWaitNone;
}

// Starts a node; false when there was no room and it was done at once.
bool add_node(EngineContext& ctx, AnimationRunner& r, int32_t kind, int32_t easing, int32_t duration,
              const int32_t* values, int count) {
  AnimationNode n{};
  n.kind = kind;
  n.easing = easing;
  n.start = KivtimeGetTime();
  n.duration = duration;
  std::memcpy(n.values, values, sizeof(int32_t) * count);
  if (r.node_count >= kAnimationNodeCount) {
    // Out of room: this one is done at once rather than lost.
    if (RenderSlot* s = runner_slot(ctx, r)) node_complete(*s, n);
    return false;
  }
  r.nodes[r.node_count++] = n;
  return true;
}

void step_nodes(EngineContext& ctx, AnimationRunner& r) {
  RenderSlot* s = runner_slot(ctx, r);
  if (!s) return;
  const uint32_t now = KivtimeGetTime();
  int kept = 0;
  for (int i = 0; i < r.node_count; ++i) {
    const AnimationNode n = r.nodes[i];
    if (node_frame(*s, n, now)) {
      if (n.kind == kNodeStep && r.wait == kWaitStep) {
        r.wait = kWaitNone;
        r.mode = kAnimationRunning;
      }
      continue;
    }
    r.nodes[kept++] = n;
  }
  r.node_count = kept;
}

void runner_end(EngineContext& ctx, int index);

// Label n's code offset, from the table before the file's last 12 bytes;
// false when the table or the offset lies outside the file.
bool label_offset(const AnimationRunner& r, int32_t label, uint32_t* out) {
  if (label < 0) return false;
  const int64_t at = static_cast<int64_t>(r.size) - 12 - 4 * static_cast<int64_t>(label);
  if (at < 0) return false;
  const uint32_t offset = load_u32(r.data + at);
  if (offset >= r.size) return false;
  *out = offset;
  return true;
}

void fault(EngineContext& ctx, int index, const char* what, uint32_t at, int32_t value) {
  AnimationRunner& r = runner_at(ctx, index);
  vm_print(0, "animation error [%s] : %s %d at 0x%X", r.name, what, value, at);
  runner_end(ctx, index);
}

int free_runner(EngineContext& ctx) {
  for (int i = 0; i < kAnimationRunnerCount; ++i)
    if (!runner_at(ctx, i).active) return i;
  return -1;
}

// Operation 11: a child runner on its own copy of the program, from the
// label on. One already in that place ends first.
void start_child(EngineContext& ctx, int index, int child, uint32_t pc) {
  AnimationRunner& r = runner_at(ctx, index);
  if (r.children[child]) runner_end(ctx, r.children[child] - 1);
  const int c = free_runner(ctx);
  if (c < 0) {
    vm_print(0, "animation error [%s] : no runner for child %d", r.name, child);
    return;
  }
  auto* data = static_cast<uint8_t*>(KivMemoryAlloc(static_cast<int>(r.size), 0));
  if (!data) {
    vm_print(0, "[%s] の読み込みに失敗。-1", r.name);
    return;
  }
  std::memcpy(data, r.data, r.size);
  AnimationRunner& k = runner_at(ctx, c);
  std::memset(&k, 0, sizeof(k));
  k.active = 1;
  ++ctx.layers.animation.active_count;
  k.keep = 1;
  k.mode = kAnimationRunning;
  k.slot = r.slot;
  k.data = data;
  k.size = r.size;
  k.pc = pc;
  k.parent = index + 1;
  std::memcpy(k.name, r.name, sizeof(k.name));
  r.children[child] = c + 1;
}

// Runs operations until one makes the runner wait, yield or end. Outside the
// frame step (a start), stopping for the frame marks the runner held, so that
// this frame's step does not go on with it.
void execute(EngineContext& ctx, int index, bool in_frame) {
  AnimationRunner& r = runner_at(ctx, index);
  const bool skip = scene_skip(ctx);
  auto stop_for_frame = [&] {
    if (!in_frame) r.held = 1;
  };
  for (int count = 0; r.active; ++count) {
    if (count >= kOperationsPerFrame) {
      if (!r.limit_logged) vm_print(0, "animation error [%s] : no wait in %d operations", r.name, count);
      r.limit_logged = 1;
      stop_for_frame();
      return;
    }
    const uint32_t at = r.pc;
    if (at >= r.size) return fault(ctx, index, "end of program at offset", at, static_cast<int32_t>(at));
    const uint8_t code = r.data[at];
    const ani::AniOperation* op = ani::ani_operation(code);
    if (!op) return fault(ctx, index, "unknown operation", at, code);
    if (static_cast<uint64_t>(at) + 1 + 4u * op->args > r.size)
      return fault(ctx, index, "truncated operation", at, code);
    int32_t a[ani::kAniMaxArgs] = {};
    for (int i = 0; i < op->args; ++i) a[i] = static_cast<int32_t>(load_u32(r.data + at + 1 + 4 * i));
    r.pc = at + 1 + 4u * op->args;
    RenderSlot* s = runner_slot(ctx, r);
    switch (code) {
      case ani::kAniMove:
        add_node(ctx, r, kNodeMove, 0, a[3], a, 3);
        break;
      case ani::kAniMoveAccele:
        add_node(ctx, r, kNodeMove, 1, a[3], a, 3);
        break;
      case ani::kAniMoveDecele:
        add_node(ctx, r, kNodeMove, 2, a[3], a, 3);
        break;
      case ani::kAniMoveSine:
        add_node(ctx, r, kNodeMove, 3, a[3], a, 3);
        break;
      case ani::kAniMoveEase: {
        const int easing = a[0] & 2 ? 2 : a[0] & 1 ? 1 : a[0] & 4 ? 3 : 0;
        add_node(ctx, r, kNodeMove, easing, a[4], a + 1, 3);
        break;
      }
      case ani::kAniWait:
      case ani::kAniSleep:
      case ani::kAniWaitRandom: {
        if (skip) {
          // A scene skip does not wait: what would run in the meantime is
          // done. A wait for ever still holds, or the skip would run on to
          // an end that normal play never reaches.
          complete_nodes(ctx, r);
          if (code != ani::kAniWait || a[0] >= 0) break;
        }
        int32_t time = a[0];
        if (code == ani::kAniWaitRandom) {
          const int64_t range = static_cast<int64_t>(a[1]) - a[0];
          time = range > 0 ? static_cast<int32_t>(a[0] + static_cast<uint32_t>(KivRandom()) % range) : a[0];
        }
        r.mode = kAnimationWaiting;
        if (code == ani::kAniWait && time < 0) {
          r.wait = kWaitForever;
        } else {
          r.wait = kWaitTime;
          r.wait_until = KivtimeGetTime() + static_cast<uint32_t>(std::max(time, 0));
        }
        return;
      }
      case ani::kAniScale:
        add_node(ctx, r, kNodeScale, 0, a[1], a, 1);
        break;
      case ani::kAniAlpha:
        add_node(ctx, r, kNodeAlpha, 0, a[1], a, 1);
        break;
      case ani::kAniRotate:
        add_node(ctx, r, kNodeRotate, 0, a[3], a, 3);
        break;
      case ani::kAniOffset:
        if (s)
          for (int i = 0; i < 3; ++i) add(s->animation.position[i], a[i]);
        break;
      case ani::kAniCell:
        if (s && s->sprite && a[0] >= 0 && a[1] >= 0)
          KivSpriteRectSetPos(s->sprite, static_cast<unsigned>(a[0]), static_cast<unsigned>(a[1]));
        break;
      case ani::kAniRect:
        if (s && s->sprite) {
          auto far = [](int32_t p, int32_t n) {
            return static_cast<int32_t>(std::clamp<int64_t>(int64_t{p} + n, INT32_MIN, INT32_MAX));
          };
          const KivRect rect{a[0], a[1], far(a[0], a[2]), far(a[1], a[3])};
          KivSpriteSetRect(s->sprite, &rect);
        }
        break;
      case ani::kAniStep:
        if (skip) {
          if (s) {
            add(s->animation.position[0], a[0]);
            add(s->animation.position[1], a[1]);
          }
          break;
        }
        // The runner waits for the node, unless it was done at once.
        if (add_node(ctx, r, kNodeStep, 0, 0, a, 3)) {
          r.mode = kAnimationWaiting;
          r.wait = kWaitStep;
          return;
        }
        break;
      case ani::kAniCircle:
        add_node(ctx, r, kNodeCircleKept, 0, a[8], a, 8);
        break;
      case ani::kAniCircleReturn:
        add_node(ctx, r, kNodeCircleReturn, 0, a[8], a, 8);
        break;
      case ani::kAniJump: {
        uint32_t to = 0;
        if (!label_offset(r, a[0], &to)) return fault(ctx, index, "bad label", at, a[0]);
        r.pc = to;
        // During a scene skip a loop goes round once a frame.
        if (skip) {
          stop_for_frame();
          return;
        }
        break;
      }
      case ani::kAniChild: {
        uint32_t to = 0;
        if (a[0] < 0 || a[0] >= kAnimationChildren) return fault(ctx, index, "bad child", at, a[0]);
        if (!label_offset(r, a[1], &to)) return fault(ctx, index, "bad label", at, a[1]);
        start_child(ctx, index, a[0], to);
        break;
      }
      case ani::kAniYield:
        if (r.mode == kAnimationFirstRun) r.mode = kAnimationRunning;
        stop_for_frame();
        return;
      case ani::kAniEndKeep:
        r.keep = 0;
        runner_end(ctx, index);
        return;
      case ani::kAniEnd:
        runner_end(ctx, index);
        return;
      default:  // the table knows no other code
        return fault(ctx, index, "unknown operation", at, code);
    }
  }
}

// The end of a runner: its children go, its nodes complete. A slot's own
// runner then clears the slot's secondary terms and, unless the script kept
// its result, drops the animation terms; a kept result is folded into the
// base values first.
void runner_end(EngineContext& ctx, int index) {
  AnimationRunner& r = runner_at(ctx, index);
  if (!r.active) return;
  r.active = 0;  // nothing below comes back to this runner
  --ctx.layers.animation.active_count;
  for (int32_t& child : r.children) {
    if (valid_number(child)) runner_end(ctx, child - 1);
    child = 0;
  }
  complete_nodes(ctx, r);
  RenderSlot* s = runner_slot(ctx, r);
  if (r.parent) {
    if (valid_number(r.parent))
      for (int32_t& child : runner_at(ctx, r.parent - 1).children)
        if (child == index + 1) child = 0;
  } else if (s) {
    std::memset(&s->action[1], 0, sizeof(s->action[1]));
    SlotTerms& a = s->animation;
    if (!r.keep) fold_terms(*s, a);
    std::memset(&a, 0, sizeof(a));
    if (s->animation_runner == index + 1) s->animation_runner = 0;
  }
  KivMemoryFree(r.data);
  std::memset(&r, 0, sizeof(r));
}

void step_runner(EngineContext& ctx, int index, bool skip) {
  AnimationRunner& r = runner_at(ctx, index);
  for (int32_t child : r.children)
    if (valid_number(child) && runner_at(ctx, child - 1).active) step_runner(ctx, child - 1, skip);
  if (!r.active || r.mode == kAnimationNotStarted) return;
  if (!runner_slot(ctx, r)) {
    runner_end(ctx, index);
    return;
  }
  if (r.mode == kAnimationWaiting) {
    const bool over = r.wait == kWaitTime && static_cast<int32_t>(KivtimeGetTime() - r.wait_until) >= 0;
    if (skip) complete_nodes(ctx, r);
    if ((skip && r.wait != kWaitForever) || over) {
      r.mode = kAnimationRunning;
      r.wait = kWaitNone;
    }
  }
  if (r.held) {
    r.held = 0;
  } else if (r.mode != kAnimationWaiting) {
    execute(ctx, index, true);
    if (!r.active) return;
  }
  step_nodes(ctx, r);
}

// Reads the file whole; logs and returns false as the engine always has.
bool read_program(const std::string& path, uint8_t** data, uint32_t* size) {
  KivFileRange range{};
  const int fd = KivFileCreate(path.c_str(), &range);
  if (fd == kKivInvalidFile) {
    vm_print(0, "[%s] の読み込みに失敗", path.c_str());
    return false;
  }
  const uint32_t want = range.size;
  auto* buffer = want <= kMaxFileSize
                     ? static_cast<uint8_t*>(KivMemoryAlloc(static_cast<int>(want ? want : 1), 0))
                     : nullptr;
  if (!buffer) {
    KivFileClose(fd);
    vm_print(0, "[%s] の読み込みに失敗。-1", path.c_str());
    return false;
  }
  uint32_t done = 0;
  while (done < want) {
    const int n = KivFileRead(fd, buffer + done, want - done);
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  KivFileClose(fd);
  if (done != want) {
    KivMemoryFree(buffer);
    vm_print(0, "Read Error [%s]", path.c_str());
    return false;
  }
  *data = buffer;
  *size = want;
  return true;
}

}  // namespace

void fold_terms(RenderSlot& s, const SlotTerms& t) {
  for (int i = 0; i < 3; ++i) {
    add(s.position[i], t.position[i]);
    add(s.rotation[i], t.rotation[i]);
    s.display_rotation[i] += t.display_rotation[i];
  }
  for (int i = 0; i < 4; ++i) add(s.clip[i], t.clip[i]);
  s.scale += t.scale;
  uint32_t colour = 0;
  for (int c = 0; c < 4; ++c) {
    const int shift = 24 - 8 * c;
    const int v = std::clamp(static_cast<int>(s.colour >> shift & 0xFF) + t.colour[c], 0, 255);
    colour |= static_cast<uint32_t>(v) << shift;
  }
  s.colour = colour;
}

int animation_attach(EngineContext& ctx, int slot, const char* name) {
  if (slot < 0 || slot >= kSlotCount) return 0;
  animation_end_slot(ctx, slot);
  const std::string path = std::string(name) + ".ani";
  uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!read_program(path, &data, &size)) return 0;
  const int index = free_runner(ctx);
  if (index < 0) {
    KivMemoryFree(data);
    vm_print(0, "animation error [%s] : every runner is in use", path.c_str());
    return 0;
  }
  AnimationRunner& r = runner_at(ctx, index);
  std::memset(&r, 0, sizeof(r));
  r.active = 1;
  ++ctx.layers.animation.active_count;
  r.keep = 1;
  r.mode = kAnimationNotStarted;
  r.slot = slot;
  r.data = data;
  r.size = size;
  // A file too short for its entry word starts past its end and is released
  // by its first step.
  r.pc = size >= 4 ? load_u32(data + size - 4) : size;
  std::snprintf(r.name, sizeof(r.name), "%s", path.c_str());
  ctx.layers.slots[slot].animation_runner = index + 1;
  if (scene_skip(ctx)) animation_start(ctx, index + 1);
  return index + 1;
}

void animation_start(EngineContext& ctx, int number) {
  if (!valid_number(number)) return;
  AnimationRunner& r = runner_at(ctx, number - 1);
  if (!r.active || r.mode != kAnimationNotStarted) return;
  r.mode = kAnimationFirstRun;
  execute(ctx, number - 1, false);
}

void animation_start_slot(EngineContext& ctx, int slot) {
  if (slot < 0 || slot >= kSlotCount) return;
  const int number = ctx.layers.slots[slot].animation_runner;
  if (valid_number(number) && runner_at(ctx, number - 1).slot == slot) animation_start(ctx, number);
}

void animation_end_slot(EngineContext& ctx, int slot) {
  if (slot < 0 || slot >= kSlotCount) return;
  RenderSlot& s = ctx.layers.slots[slot];
  const int number = s.animation_runner;
  if (valid_number(number)) {
    const AnimationRunner& r = runner_at(ctx, number - 1);
    if (r.active && !r.parent && r.slot == slot) runner_end(ctx, number - 1);
  }
  s.animation_runner = 0;
}

void animation_step(EngineContext& ctx) {
  if (ctx.layers.animation.active_count == 0) return;
  const bool skip = scene_skip(ctx);
  for (int i = 0; i < kAnimationRunnerCount; ++i) {
    const AnimationRunner& r = runner_at(ctx, i);
    if (r.active && !r.parent) step_runner(ctx, i, skip);
  }
}

void animation_reset(EngineContext& ctx) {
  for (int i = 0; i < kAnimationRunnerCount; ++i)
    if (runner_at(ctx, i).active && !runner_at(ctx, i).parent) runner_end(ctx, i);
  // Children whose parent went missing, if any.
  for (int i = 0; i < kAnimationRunnerCount; ++i) runner_end(ctx, i);
}

}  // namespace rovel

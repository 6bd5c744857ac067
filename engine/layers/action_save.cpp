// The action save block:
//
//   active action                       i32
//   clear marks                         8 x i32
//   then for each of the 8 actions:
//     running                           i32
//     when running, the action record   74396 bytes:
//       running, finished this frame    2 x i32
//       reserved                        2 x i32 (written 0, not read)
//       start time                      u32
//       duration or passes left         i32
//       mode                            i32 (1 run, 2 sync run, 3 loop)
//       line states                     32 x {started, step end time, current step} i32
//       lines                           32 x 2312 bytes:
//         step count                    i32 (0-32)
//         runtime slot                  i32 (written 0, not read)
//         steps                         32 x 72 bytes: target, p1-p15, kind, duration (i32 each)
//
// A step's runtime record is not kept: a loaded action restarts every line
// from its first step, with its clock starting again at the load. The whole
// block is read into a staging table and checked before anything changes.
#include <algorithm>
#include <cstring>
#include <memory>

#include "common/bytes.h"
#include "context.h"
#include "layers/save.h"

namespace rovel {
namespace {

struct SavedActions {
  int32_t active;
  int32_t clear_marks[kActionCount];
  int32_t running[kActionCount];
  Action actions[kActionCount];
};

void sync_step(ByteSync& s, ActionStep& st) {
  s.i32(st.target);
  for (int32_t& p : st.p) s.i32(p);
  s.i32(st.kind);
  s.i32(st.duration);
}

void sync_line(ByteSync& s, ActionLine& line) {
  s.i32(line.step_count);
  s.skip(4);  // the runtime slot
  for (ActionStep& st : line.steps) sync_step(s, st);
}

void sync_action(ByteSync& s, Action& a) {
  s.i32(a.running);
  s.i32(a.finished);
  s.skip(8);  // reserved
  s.u32(a.start);
  s.i32(a.duration);
  s.i32(a.mode);
  for (ActionLineState& st : a.states) {
    s.i32(st.started);
    s.i32(st.end_time);
    s.i32(st.current);
  }
  for (ActionLine& line : a.lines) sync_line(s, line);
}

void sync_actions(ByteSync& s, SavedActions& b) {
  s.i32(b.active);
  for (int32_t& m : b.clear_marks) s.i32(m);
  for (int i = 0; i < kActionCount; ++i) {
    s.i32(b.running[i]);
    if (b.running[i]) sync_action(s, b.actions[i]);
  }
}

bool step_valid(const ActionStep& st) {
  if (st.kind < 0 || st.kind >= kActionKindCount || st.duration < 1) return false;
  if (st.kind == kActionSe) return st.target >= 0 && st.target < kActionSeChannels;
  if (st.kind == kActionWait) return true;
  return st.target >= -1 && st.target < kSlotCount;
}

bool block_valid(const SavedActions& b) {
  if (b.active < 0 || b.active >= kActionCount) return false;
  for (int i = 0; i < kActionCount; ++i) {
    if (!b.running[i]) continue;
    const Action& a = b.actions[i];
    if (!a.running || a.mode < kActionModeRun || a.mode > kActionModeLoop) return false;
    for (const ActionLine& line : a.lines) {
      if (line.step_count < 0 || line.step_count > kActionStepCount) return false;
      for (int k = 0; k < line.step_count; ++k)
        if (!step_valid(line.steps[k])) return false;
    }
  }
  return true;
}

}  // namespace

// Written straight from the table, in sync_actions' layout: a save point
// takes one at every message, and a copy of the table is 600 KB.
void actions_save(EngineContext& ctx, ByteWriter& out) {
  ActionTable& t = ctx.layers.actions;  // only read: the sync writes
  ByteSync sync(out);
  int32_t active = t.active;
  sync.i32(active);
  for (int32_t mark : t.clear_marks) sync.i32(mark);
  for (Action& a : t.actions) {
    int32_t running = a.running ? 1 : 0;
    sync.i32(running);
    if (running) sync_action(sync, a);
  }
}

bool actions_load(EngineContext& ctx, ByteReader& in, BlockLoad mode) {
  auto b = std::make_unique<SavedActions>();
  ByteSync sync(in);
  sync_actions(sync, *b);
  if (!sync.ok() || !block_valid(*b)) return false;
  if (mode == BlockLoad::kCheck) return true;

  // What ran before the load goes without a trace: the slots it moved were
  // rebuilt by the blocks before this one, and the script points it held
  // went with the VM's state.
  ActionTable& t = ctx.layers.actions;
  std::memset(&t, 0, sizeof(t));
  t.pushed_index = -1;
  t.active = b->active;
  for (int i = 0; i < kActionCount; ++i) t.clear_marks[i] = b->clear_marks[i] ? 1 : 0;
  KivUpdateTime();
  const uint32_t now = KivtimeGetTime();
  for (int i = 0; i < kActionCount; ++i) {
    if (!b->running[i]) continue;
    Action& a = t.actions[i];
    a = b->actions[i];
    a.running = 1;
    a.finished = 0;
    a.point_pushed = 0;
    a.start = now;
    std::memset(a.states, 0, sizeof(a.states));
    std::memset(a.runtime, 0, sizeof(a.runtime));
  }
  return true;
}

}  // namespace rovel

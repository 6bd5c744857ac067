// The VM's life in the engine: loading, the engine frame, reset all, script
// messages and the exit handler.
#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "vm/hooks.h"
#include "vm/internal.h"
#include "vm/script.h"
#include "vm/vm.h"

namespace rovel {
namespace {

constexpr int kFrameRate = 60;
// Rates the frame loop knows beside a number of frames a second: no pause
// between frames at all, and the shortest pause (a millisecond).
constexpr int kRateNoPause = 0;
constexpr int kRateUnlimited = -1;
// A skip moves the script in nearly every frame; one that stood this many
// frames in a row waits for something other than the frame rate.
constexpr int kStillFramesOfASkip = 2;

// The VM step of the engine frame.
void vm_step(EngineContext& ctx) {
  VmRegion& vm = ctx.vm;
  if (shared_flag(vm.work_process).load()) return;
  if (hook_screen_effects_tick(ctx)) return;  // a screen flush ended this frame
  if (hook_sync_action_running(ctx)) {
    if (hook_transition_running(ctx)) return;
  } else {
    if (hook_transition_running(ctx)) return;
    hook_timed_wait(ctx);
    ScriptThread& thread = vm.thread;
    if (thread.active && thread.enabled && thread.nesting == 0 &&
        vm_push_frame(ctx, kReturnKeyThread, vm.counter, 0)) {
      vm_jump(ctx, thread.start);
      ++thread.nesting;
      if (!vm_run_slice(ctx)) return;
    }
    if (hook_button_dispatch(ctx) || hook_system_button_dispatch(ctx)) {
      vm_run_slice(ctx);
      return;
    }
    vm_run_slice(ctx);
  }
  hook_message_window_step(ctx);
}

// The frame rate this frame asks for. The player hurrying (the input state
// word) makes frames come as fast as they can only while something is being
// hurried: the script moves on. A script that stands still in a skip waits
// for time (a wait that is not skippable, a sync point: the shortest pause
// keeps its clock) or for the player (a choice, a button menu, a movie:
// frames at their rate, no busy loop).
int frame_rate(EngineContext& ctx) {
  VmRegion& vm = ctx.vm;
  const bool moved = vm.counter != vm.paced_counter;
  vm.paced_counter = vm.counter;
  vm.still_frames = moved ? 0 : std::min(vm.still_frames + 1, kStillFramesOfASkip);
  if (!vm_input_state(ctx)) return kFrameRate;
  if (vm.still_frames < kStillFramesOfASkip) return kRateNoPause;
  return hook_waiting_on_time(ctx) ? kRateUnlimited : kFrameRate;
}

void frame_body(EngineContext& ctx) {
  VmRegion& vm = ctx.vm;
  // The window-mode key tells the script which mode it leaves.
  if (KivInputGetKeyEx() & kKivEventModeToggle) vm_post_message(ctx, 0, KivCheckWindowMode() ? 0 : 1);
  if (vm.messages.handler && vm.messages.pending) {
    if (vm_push_frame(ctx, kReturnKeyFrame, vm.counter, kFrameHandler)) vm_jump(ctx, vm.messages.handler);
    vm.messages.pending = 0;
    vm_run_slice(ctx);
    return;
  }
  if (IsMovie()) return;
  vm.key_push_log |= hook_keys_pushed(ctx);
  hook_clear_layer_deltas(ctx);
  vm_step(ctx);
  hook_after_vm_step(ctx);
}

}  // namespace

bool vm_load(EngineContext& ctx) {
  VmRegion& vm = ctx.vm;
  if (!script_load(ctx)) return false;
  vm.code_size = ctx.script.code.size;
  vm.start = load_u32(ctx.script.code.data + 8);
  vm.counter = vm.start;
  return true;
}

bool vm_create_return_list(EngineContext& ctx) {
  if (!ctx.vm.returns) ctx.vm.returns = KivListCreate();
  return ctx.vm.returns != nullptr;
}

void vm_release(EngineContext& ctx) {
  VmRegion& vm = ctx.vm;
  if (vm.returns) {
    clear_return_list(ctx);
    KivListRelease(vm.returns);
    vm.returns = nullptr;
  }
  script_release(ctx);
  vm.code_size = 0;
  vm.counter = 0;
}

void vm_reset_all(EngineContext& ctx) {
  hook_reset_subsystems(ctx);
  VmRegion& vm = ctx.vm;
  vm.thread = {};
  vm.script_point_count = 0;
  std::memset(vm.script_points, 0, sizeof(vm.script_points));
  vm.argument_pointer = 0;
  std::memset(vm.arguments, 0, sizeof(vm.arguments));
  std::memset(vm.registers, 0, sizeof(vm.registers));
  std::memset(vm.user_memory, 0, sizeof(vm.user_memory));
  std::memset(vm.local_stack, 0, sizeof(vm.local_stack));
  vm.ebp = 0;
  vm.esp = 0;
  vm.memory_stack_count = 0;
  std::memset(vm.memory_stack, 0, sizeof(vm.memory_stack));
  // The handler stays; what was posted for it does not.
  vm.messages.pending = 0;
  std::memset(vm.messages.slots, 0, sizeof(vm.messages.slots));
  hook_clear_sound_calls(ctx);
  // An lpop's unwinding belongs to frames that are gone now.
  vm.unwind_count = 0;
  clear_return_list(ctx);
}

void vm_post_message(EngineContext& ctx, int slot, int32_t parameter) {
  if (slot < 0 || slot >= kMessageSlotCount) return;
  MessageBlock& m = ctx.vm.messages;
  m.slots[slot].parameter = parameter;
  m.slots[slot].posted = 1;
  m.pending = 1;
}

// The rate is set after the frame's work, by what the work did: while a
// movie plays or a handler runs as much as in any other frame.
void vm_frame_step(EngineContext& ctx) {
  frame_body(ctx);
  KivFrameRateSet(frame_rate(ctx));
}

void vm_run_exit_handler(EngineContext& ctx) {
  VmRegion& vm = ctx.vm;
  if (!vm.exit_handler || !ctx.script.code.data) return;
  // The work thread has stopped by now: whatever it ran is over.
  shared_flag(vm.work_process).store(0);
  if (!vm_push_frame(ctx, kReturnKeyFrame, vm.counter, kFrameHandler)) return;
  vm_jump(ctx, vm.exit_handler);
  vm_run_slice(ctx);
}

}  // namespace rovel

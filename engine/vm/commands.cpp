// The VM's own commands: call stack, key-push log, memory stack, work-process
// mode, exit handler, script thread and messages; and the small value and
// string-variable commands that only touch the VM's areas.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "vm/catalogue.h"
#include "vm/internal.h"
#include "vm/script.h"
#include "vm/vm.h"

namespace rovel {
namespace {

constexpr uint32_t kTextBufferSize = 512;  // a resolved text: id (4 bytes), then the text

void work_entry(int) {
  // Posted to the work thread, which has no other way to the context.
  if (auto* ctx = static_cast<EngineContext*>(KivTaskGetTaskData(nullptr))) vm_work_loop(*ctx);
}

// The text of a reference, after the 4-byte id of a resolved text.
const char* text_of(const uint8_t* buffer) { return reinterpret_cast<const char*>(buffer) + 4; }

}  // namespace

// ---- call stack (group 9) ----

int cmd_lpush(EngineContext& ctx) {
  const uint32_t label = static_cast<uint32_t>(vm_pop(ctx));
  vm_push_frame(ctx, kReturnKeyFrame, vm_label_address(ctx, label) + kScriptCodeBase, kFrameCall);
  vm_print(10, "lpush %d", label);
  return 1;
}

int cmd_lpop(EngineContext& ctx) {
  VmRegion& vm = ctx.vm;
  int32_t n = vm_pop(ctx);
  if (n == 0) n = 1;
  vm.unwind_count = n - 1;
  for (int32_t i = 0; i < n; ++i) {
    auto* frame = static_cast<ReturnFrame*>(KivListPop(vm.returns, kReturnKeyFrame));
    if (!frame) {
      vm_print(0, "error : lpop non stack");
      break;
    }
    vm_print(10, "lpop [%d]", frame->return_counter);
    KivMemoryFree(frame);
  }
  return 1;
}

int cmd_lsize(EngineContext& ctx) {
  const int count = KivListGetDataCount(ctx.vm.returns, kReturnKeyFrame);
  vm_set_result(ctx, count);
  vm_print(10, "[%d]lsize", count);
  return 1;
}

int cmd_gosub_yield(EngineContext& ctx) {
  const uint32_t address = static_cast<uint32_t>(vm_pop(ctx));
  vm_call_address(ctx, address, kFrameYield);
  return 1;
}

int cmd_key_push_log_clear(EngineContext& ctx) {
  ctx.vm.key_push_log = 0;
  return 1;
}

int cmd_get_key_push_log(EngineContext& ctx) {
  vm_set_result(ctx, static_cast<int32_t>(ctx.vm.key_push_log));
  return 1;
}

// ---- memory stack (group 9) ----

int cmd_memory_push(EngineContext& ctx) {
  vm_memory_push(ctx);
  return 1;
}

int cmd_memory_pop(EngineContext& ctx) {
  vm_memory_pop(ctx);
  return 1;
}

// ---- work-process mode and exit handler (group 18) ----

int cmd_work_process_begin(EngineContext& ctx) {
  VmRegion& vm = ctx.vm;
  // Never during a skip, and never twice.
  if (vm_input_state(ctx) != 0 || shared_flag(vm.work_process).load()) return 1;
  shared_flag(vm.work_process).store(1);
  vm.yield = 1;
  if (!vm_platform().attach_work(work_entry, 0)) {
    // No work thread to run it (shutting down): carry on in slices.
    shared_flag(vm.work_process).store(0);
  }
  return 1;
}

int cmd_work_process_end(EngineContext& ctx) {
  shared_flag(ctx.vm.work_process).store(0);
  return 1;
}

int cmd_set_last_process(EngineContext& ctx) {
  const uint32_t label = static_cast<uint32_t>(vm_pop(ctx));
  ctx.vm.exit_handler = vm_label_address(ctx, label);
  vm_print(10, "set_last_process 0x%08X", ctx.vm.exit_handler);
  return 1;
}

// ---- script thread (group 21) ----

int cmd_create_thread(EngineContext& ctx) {
  const uint32_t label = static_cast<uint32_t>(vm_pop(ctx));
  ScriptThread& thread = ctx.vm.thread;
  thread.active = 1;
  thread.enabled = 1;
  thread.start = vm_label_address(ctx, label);
  vm_print(10, "create_thread %d", label);
  return 1;
}

int cmd_exit_thread(EngineContext& ctx) {
  ctx.vm.thread = {};
  vm_print(10, "exit_thread");
  return 1;
}

int cmd_thread_enable(EngineContext& ctx) {
  ctx.vm.thread.enabled = vm_pop(ctx);
  return 1;
}

// ---- messages (group 23) ----

int cmd_create_message(EngineContext& ctx) {
  const uint32_t label = static_cast<uint32_t>(vm_pop(ctx));
  MessageBlock& m = ctx.vm.messages;
  m = {};
  m.handler = vm_label_address(ctx, label);
  vm_print(10, "create_message  %d", label);
  return 1;
}

int cmd_get_message(EngineContext& ctx) {
  MessageBlock& m = ctx.vm.messages;
  int32_t found = -1;
  for (int i = 0; i < kMessageSlotCount; ++i) {
    if (m.slots[i].posted) {
      m.slots[i].posted = 0;
      found = i;
      break;
    }
  }
  vm_set_result(ctx, found);
  vm_print(10, "get_message  0x%04X", found);
  return 1;
}

int cmd_get_message_param(EngineContext& ctx) {
  const int32_t slot = vm_pop(ctx);
  const int32_t value = slot >= 0 && slot < kMessageSlotCount ? ctx.vm.messages.slots[slot].parameter : 0;
  vm_set_result(ctx, value);
  vm_print(10, "get_message_param  0x%08X", value);
  return 1;
}

// ---- values ----

int cmd_user_memory_clear(EngineContext& ctx) {
  std::memset(ctx.vm.user_memory, 0, sizeof(ctx.vm.user_memory));
  return 1;
}

int cmd_get_ebp(EngineContext& ctx) {
  vm_set_result(ctx, ctx.vm.ebp);
  return 1;
}

int cmd_return_true(EngineContext& ctx) {
  vm_set_result(ctx, 1);
  return 1;
}

int cmd_return_false(EngineContext& ctx) {
  vm_set_result(ctx, 0);
  return 1;
}

int cmd_is_string(EngineContext& ctx) {
  vm_set_result(ctx, (static_cast<uint32_t>(vm_pop(ctx)) & kStringVariableBit) ? 1 : 0);
  return 1;
}

int cmd_random(EngineContext& ctx) {
  const int32_t a = vm_pop(ctx);
  const int32_t b = vm_pop(ctx);
  // In 64 bits the span of any two values fits. A reversed range has no
  // value to draw: it gives a.
  const int64_t span = static_cast<int64_t>(b) - a + 1;
  if (span <= 0) vm_print(0, "random range error %d, %d", a, b);
  const int64_t r = static_cast<uint32_t>(KivRandomEx());
  const int32_t value = span <= 0 ? a : static_cast<int32_t>(a + r % span);
  vm_set_result(ctx, value);
  vm_print(10, "[%d] random %d, %d", value, a, b);
  return 1;
}

int cmd_abs(EngineContext& ctx) {
  const int32_t v = vm_pop(ctx);
  const int32_t value = v < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : v;
  vm_set_result(ctx, value);
  vm_print(10, "[%d] abs %d", value, v);
  return 1;
}

int cmd_game_end(EngineContext& ctx) {
  vm_platform().end();
  vm_yield(ctx);
  return 1;
}

// ---- string variables ----

int cmd_string(EngineContext& ctx) {
  vm_pop(ctx);  // ignored
  VmRegion& vm = ctx.vm;
  const int32_t n = ((vm.string_ring % kStringVariableCount) + kStringVariableCount) % kStringVariableCount;
  vm.string_ring = (n + 1) % kStringVariableCount;
  std::memset(vm.strings[n], 0, kStringVariableSize);
  vm_set_result(ctx, static_cast<int32_t>(kStringVariableBit) + n);
  vm_print(10, "string %d", n);
  return 1;
}

int cmd_strcpy(EngineContext& ctx) {
  const uint32_t dst = static_cast<uint32_t>(vm_pop(ctx));
  const uint32_t text = static_cast<uint32_t>(vm_pop(ctx));
  const int32_t length = vm_pop(ctx);
  char* out = vm_string_destination(ctx, dst, "strcpy");
  if (!out) return 1;
  uint8_t buffer[kTextBufferSize];
  resolve_text_reference(ctx, buffer, text, sizeof(buffer));
  // -1 (or any negative length) copies the whole text.
  vm_string_set(out, text_of(buffer), length < 0 ? static_cast<size_t>(-1) : static_cast<size_t>(length));
  return 1;
}

int cmd_strcat(EngineContext& ctx) {
  const uint32_t dst = static_cast<uint32_t>(vm_pop(ctx));
  const uint32_t text = static_cast<uint32_t>(vm_pop(ctx));
  char* out = vm_string_destination(ctx, dst, "strcat");
  if (!out) return 1;
  uint8_t buffer[kTextBufferSize];
  resolve_text_reference(ctx, buffer, text, sizeof(buffer));
  vm_string_append(out, text_of(buffer));
  return 1;
}

}  // namespace rovel

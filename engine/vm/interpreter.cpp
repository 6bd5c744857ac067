// The interpreter: instructions, slices, the work-process loop, return
// frames and script points.
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <thread>

#include "common/bytes.h"
#include "data/data.h"
#include "format/bytecode.h"
#include "vm/catalogue.h"
#include "vm/hooks.h"
#include "vm/internal.h"
#include "vm/script.h"
#include "vm/vm.h"

namespace rovel {
namespace {

using namespace format;  // the opcodes

constexpr int kMaxUnwindPairs = kArgumentStackSize / 2;  // all the stack can hold

// Fetches the next word; at the end of the code the instruction is cut short:
// it reads 0 and the script stops there.
uint32_t fetch(EngineContext& ctx, bool* cut) {
  VmRegion& vm = ctx.vm;
  if (static_cast<uint64_t>(vm.counter) + 4 > vm.code_size) {
    if (!*cut) vm_print(0, "[%d]instruction cut short at the end of the code", vm.counter);
    *cut = true;
    vm.counter = vm.code_size;
    return 0;
  }
  const uint32_t word = load_u32(ctx.script.code.data + vm.counter);
  vm.counter += 4;
  return word;
}

int32_t* operand(EngineContext& ctx, bool* cut) {
  const uint32_t word = fetch(ctx, cut);
  if (*cut) {
    ctx.vm.void_cell = 0;
    return &ctx.vm.void_cell;
  }
  return decode_operand(ctx, word);
}

// Two's-complement arithmetic, so that overflow wraps instead of being
// undefined.
int32_t wrap(uint32_t v) { return static_cast<int32_t>(v); }
uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

// The two-operand instructions: a = a op b.
[[gnu::always_inline]] inline void binary(uint32_t opcode, int32_t* a, const int32_t* b) {
  const int32_t x = *a, y = *b;
  switch (opcode) {
    case kOpMov:
      *a = y;
      break;
    case kOpAdd:
      *a = wrap(u(x) + u(y));
      break;
    case kOpSub:
      *a = wrap(u(x) - u(y));
      break;
    case kOpMul:
      *a = wrap(u(x) * u(y));
      break;
    case kOpDiv:
      // The one quotient that does not fit wraps like the others.
      if (y != 0) *a = (y == -1) ? wrap(0u - u(x)) : x / y;
      break;
    case kOpMod:
      if (y != 0) *a = (y == -1) ? 0 : x % y;
      break;
    case kOpAnd:
      *a = x & y;
      break;
    case kOpOr:
      *a = x | y;
      break;
    case kOpXor:
      *a = x ^ y;
      break;
    case kOpEq:
      *a = x == y;
      break;
    case kOpNe:
      *a = x != y;
      break;
    case kOpLe:
      *a = x <= y;
      break;
    case kOpGe:
      *a = x >= y;
      break;
    case kOpLt:
      *a = x < y;
      break;
    case kOpGt:
      *a = x > y;
      break;
    case kOpLor:
      *a = x != 0 || y != 0;
      break;
    case kOpLand:
      *a = x != 0 && y != 0;
      break;
    case kOpShl:
      *a = wrap(u(x) << (y & 31));
      break;
    case kOpSar:
      *a = x >> (y & 31);
      break;
  }
}

void ret(EngineContext& ctx) {
  VmRegion& vm = ctx.vm;
  auto* frame = static_cast<ReturnFrame*>(KivListPop(vm.returns, kReturnKeyThread));
  const bool thread_frame = frame != nullptr;
  if (thread_frame) {
    --vm.thread.nesting;
    vm.yield = 1;
  } else {
    frame = static_cast<ReturnFrame*>(KivListPop(vm.returns, kReturnKeyFrame));
    if (!frame) {
      vm_reset_all(ctx);
      vm.counter = vm.start;
      hook_clear_system_buttons(ctx);
      vm_print(10, "[%d]戻り先がないので始めから開始します", vm.counter);
      vm_print(10, "%s", "");
      return;
    }
    if (frame->kind == kFrameYield || frame->kind == kFrameHandler) vm.yield = 1;
  }
  if (vm.unwind_count != 0) {
    // Each unwound frame left its ESP and EBP on the argument stack.
    const int pairs = std::clamp(vm.unwind_count, 0, kMaxUnwindPairs);
    for (int i = 0; i < pairs; ++i) {
      vm.ebp = vm_pop(ctx);
      vm.esp = vm_pop(ctx);
    }
    vm.unwind_count = 0;
  }
  const uint32_t target = frame->return_counter;
  KivMemoryFree(frame);
  set_counter(ctx, target);
  if (!thread_frame) {
    vm_print(10, "ret [%d] stack(%d)", vm.counter, vm.argument_pointer);
    vm_print(10, "%s", "");
  }
}

void gosub(EngineContext& ctx, uint32_t label) {
  VmRegion& vm = ctx.vm;
  const uint32_t back = vm.counter;
  if (!vm_push_frame(ctx, kReturnKeyFrame, back, kFrameCall)) return;
  vm_jump(ctx, vm_label_address(ctx, label));
  vm_print(10, "%s", "");
  vm_print(10, "gosub %d [%d] stack(%d)", back, vm.counter, vm.argument_pointer);
}

// Returns what the opcode's handler returns: 0 makes the caller report an
// internal error.
int execute(EngineContext& ctx, uint32_t opcode) {
  VmRegion& vm = ctx.vm;
  bool cut = false;
  if (opcode_is_binary(opcode)) {
    int32_t* a = operand(ctx, &cut);
    int32_t* b = operand(ctx, &cut);
    if (!cut) binary(opcode, a, b);
    return 1;
  }
  switch (opcode) {
    case kOpJmp: {
      const int32_t label = *operand(ctx, &cut);
      if (!cut) vm_jump(ctx, vm_label_address(ctx, u(label)));
      return 1;
    }
    case kOpJz: {
      const uint32_t label = fetch(ctx, &cut);
      const int32_t c = *operand(ctx, &cut);
      if (!cut && c == 0) vm_jump(ctx, vm_label_address(ctx, label));
      return 1;
    }
    case kOpGosub: {
      const int32_t label = *operand(ctx, &cut);
      if (!cut) gosub(ctx, u(label));
      return 1;
    }
    case kOpNot:
    case kOpNeg: {
      const uint32_t n = fetch(ctx, &cut) & 0xFFFF;
      if (cut) return 1;
      int32_t* r = register_cell(ctx, n);
      if (!r) {
        vm_print(0, "[%d]register out of range [%u]", vm.counter, n);
        return 1;
      }
      *r = opcode == kOpNot ? (*r == 0) : wrap(0u - u(*r));
      return 1;
    }
    case kOpEnd:
      vm_platform().end();
      vm.yield = 1;
      return 1;
    case kOpNop:
      return 1;
    case kOpCall: {
      const uint32_t code = fetch(ctx, &cut);
      const uint32_t result = fetch(ctx, &cut);
      if (cut) return 1;
      vm.result_register = static_cast<int32_t>(result);
      vm.current_word = code;
      return dispatch_command(ctx, code);
    }
    case kOpRet:
      ret(ctx);
      return 1;
    case kOpRestart:
      hook_apply_deferred_layer_operations(ctx);
      vm_reset_all(ctx);
      return 1;
    case kOpPop: {
      int32_t* a = operand(ctx, &cut);
      if (!cut) *a = vm_pop(ctx);
      return 1;
    }
    case kOpPush: {
      const int32_t a = *operand(ctx, &cut);
      if (!cut) vm_push(ctx, a);
      return 1;
    }
    case kOpEnter: {
      const int32_t n = *operand(ctx, &cut);
      if (cut) return 1;
      // A frame never holds more than the local stack does; a count from
      // beyond it would only spin over an empty argument stack.
      if (n < 0 || n > kLocalStackSize) {
        vm_print(0, "[%d]enter count out of range [%d]", vm.counter, n);
        return 1;
      }
      for (int32_t k = 0; k < n; ++k) {
        const int32_t value = vm_pop(ctx);
        if (vm.esp >= 0 && vm.esp < kLocalStackSize)
          vm.local_stack[vm.esp] = value;
        else
          vm_print(0, "[%d]local stack over", vm.counter);
        vm.esp = wrap(u(vm.esp) + 1);
      }
      vm_push(ctx, vm.esp);
      return 1;
    }
    case kOpLeave: {
      const int32_t n = *operand(ctx, &cut);
      if (cut) return 1;
      vm.esp = wrap(u(vm.esp) - u(n));
      vm_pop(ctx);
      return 1;
    }
    default:
      return 0;  // no such opcode: nothing to call
  }
}

}  // namespace

void execute_word(EngineContext& ctx, uint32_t word, const char* stray_message) {
  VmRegion& vm = ctx.vm;
  vm.current_word = word;
  if (word >> 16 == kInstructionMark) {
    if (!execute(ctx, word & 0xFFFF))
      vm_print(0, "[%d]内部エラー code = [0x%08X]", vm.counter, vm.current_word);
    return;
  }
  vm_print(0, stray_message, vm.counter, word);
  vm_print(10, stray_message, vm.counter, word);
}

void set_counter(EngineContext& ctx, uint64_t target) {
  VmRegion& vm = ctx.vm;
  if (target < kScriptCodeBase || target > vm.code_size || target % 4 != 0) {
    vm_print(0, "[%d]jump out of code [0x%08llX]", vm.counter, static_cast<unsigned long long>(target));
    vm.counter = vm.code_size;
    return;
  }
  vm.counter = static_cast<uint32_t>(target);
}

namespace {

// Runs instructions from the counter until the code ends, the newest script
// point is reached, or an instruction yields (run through during a scene
// skip). The instructions that only compute, move arguments and branch run
// here with the counter in a register, and with the same checks as
// execute(): the counter is stored wherever anything may read it (a message,
// a jump that fails, every other instruction, the end). Everything else, and
// an instruction whose words run past the end of the code, goes through
// execute_word.
void run_instructions(EngineContext& ctx) {
  VmRegion& vm = ctx.vm;
  const uint8_t* code = ctx.script.code.data;
  uint32_t size = vm.code_size;
  uint32_t pc = vm.counter;
  // The operand at `at`; outside its area, reported with the counter just
  // past that operand, as execute() does.
  const auto cell = [&](uint32_t at) __attribute__((always_inline)) {
    const uint32_t word = load_u32(code + at);
    if (int32_t* c = operand_cell(ctx, word)) return c;
    vm.counter = at + 4;
    return operand_outside(ctx, word);
  };
  // Jumps to a label, the counter already past the instruction.
  const auto jump = [&](uint32_t label, uint32_t next) __attribute__((always_inline)) {
    const uint64_t target = static_cast<uint64_t>(vm_label_address(ctx, label)) + kScriptCodeBase;
    if (target <= size && target % 4 == 0) return static_cast<uint32_t>(target);  // at or past the base
    vm.counter = next;
    set_counter(ctx, target);  // reports it and stops at the end
    return vm.counter;
  };
  // One two-operand instruction; `opcode` is a constant at each use, so each
  // gets its own copy of the decoding and no second dispatch.
  const auto two = [&](uint32_t word, uint32_t opcode) __attribute__((always_inline)) {
    vm.current_word = word;
    vm.yield = 0;
    int32_t* a = cell(pc + 4);
    const int32_t* b = cell(pc + 8);
    binary(opcode, a, b);
    return pc + 12;
  };
  // The newest script point; only the instructions outside this loop's own
  // push or pop script points.
  const auto script_point = [&vm] {
    return vm.script_point_count > 0 ? vm.script_points[vm.script_point_count - 1] : UINT64_MAX;
  };
  uint64_t stop = script_point();
  while (pc < size && pc != stop) {
    const uint32_t word = load_u32(code + pc);
    // Every instruction of this loop has all its words before the end.
    if (size - pc >= 12) {
      switch (word) {
#define ROVEL_TWO(op)        \
  case instruction_word(op): \
    pc = two(word, op);      \
    continue;
        ROVEL_TWO(kOpMov)
        ROVEL_TWO(kOpAdd)
        ROVEL_TWO(kOpSub)
        ROVEL_TWO(kOpMul)
        ROVEL_TWO(kOpDiv)
        ROVEL_TWO(kOpAnd)
        ROVEL_TWO(kOpOr)
        ROVEL_TWO(kOpXor)
        ROVEL_TWO(kOpEq)
        ROVEL_TWO(kOpNe)
        ROVEL_TWO(kOpLe)
        ROVEL_TWO(kOpGe)
        ROVEL_TWO(kOpLt)
        ROVEL_TWO(kOpGt)
        ROVEL_TWO(kOpLor)
        ROVEL_TWO(kOpLand)
        ROVEL_TWO(kOpMod)
        ROVEL_TWO(kOpShl)
        ROVEL_TWO(kOpSar)
#undef ROVEL_TWO
        case instruction_word(kOpJz): {
          vm.current_word = word;
          vm.yield = 0;
          const uint32_t label = load_u32(code + pc + 4);
          const int32_t c = *cell(pc + 8);
          pc = c == 0 ? jump(label, pc + 12) : pc + 12;
          continue;
        }
        case instruction_word(kOpJmp): {
          vm.current_word = word;
          vm.yield = 0;
          const int32_t label = *cell(pc + 4);
          pc = jump(u(label), pc + 8);
          continue;
        }
        case instruction_word(kOpPush): {
          vm.current_word = word;
          vm.yield = 0;
          vm_push(ctx, *cell(pc + 4));
          pc += 8;
          continue;
        }
        case instruction_word(kOpPop): {
          vm.current_word = word;
          vm.yield = 0;
          int32_t* a = cell(pc + 4);
          *a = vm_pop(ctx);
          pc += 8;
          continue;
        }
        default:
          break;
      }
    }
    vm.counter = pc + 4;
    vm.yield = 0;
    execute_word(ctx, word, "[%d]内部コマンドエラー1 code = [0x%08X]");
    pc = vm.counter;
    code = ctx.script.code.data;  // as a command may have left them
    size = vm.code_size;
    stop = script_point();
    // During a scene skip the script runs through its waits.
    if (vm.yield && !(vm_input_state(ctx) & kInputSceneSkip)) break;
  }
  vm.counter = pc;
}

}  // namespace

int vm_run_slice(EngineContext& ctx) {
  VmRegion& vm = ctx.vm;
  if (shared_flag(vm.work_process).load()) return 1;
  shared_flag(vm.running).store(1);
  run_instructions(ctx);
  shared_flag(vm.running).store(0);
  return shared_flag(vm.work_process).load() ? 0 : 1;
}

void vm_work_loop(EngineContext& ctx) {
  VmRegion& vm = ctx.vm;
  const VmPlatform& platform = vm_platform();
  // The slice that started this mode ends first.
  while (shared_flag(vm.running).load() && !platform.system_end())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  shared_flag(vm.running).store(1);
  // Shutdown never waits on this loop: it looks between instructions.
  while (shared_flag(vm.work_process).load() && !platform.system_end()) {
    KivRenderLockWait();
    KivRenderLock();
    if (vm.counter >= vm.code_size) {
      // Nothing left to run: leave the mode instead of spinning.
      vm_print(0, "[%d]work process reached the end of the code", vm.counter);
      shared_flag(vm.work_process).store(0);
    } else {
      const uint32_t word = load_u32(ctx.script.code.data + vm.counter);
      vm.counter += 4;
      vm.yield = 0;
      execute_word(ctx, word, "[%d]内部コマンドエラー2 code = [0x%08X]");
    }
    KivRenderUnlock();
  }
  shared_flag(vm.running).store(0);
}

bool vm_run_to_call(EngineContext& ctx, uint32_t* code, uint32_t* result_register) {
  VmRegion& vm = ctx.vm;
  while (static_cast<uint64_t>(vm.counter) + 4 <= vm.code_size) {
    const uint32_t word = load_u32(ctx.script.code.data + vm.counter);
    vm.counter += 4;
    if (word == kCallInstruction) {
      bool cut = false;
      *code = fetch(ctx, &cut);
      *result_register = fetch(ctx, &cut);
      if (cut) return false;
      vm.result_register = static_cast<int32_t>(*result_register);
      vm.current_word = *code;
      return true;
    }
    execute_word(ctx, word, "[%d]内部コマンドエラー1 code = [0x%08X]");
  }
  return false;
}

void vm_yield(EngineContext& ctx) { ctx.vm.yield = 1; }

void vm_rewind_call(EngineContext& ctx) {
  ctx.vm.yield = 1;
  if (vm_input_state(ctx) & kInputSceneSkip) return;
  if (ctx.vm.counter < kScriptCodeBase + kCallSize) return;
  ctx.vm.counter -= kCallSize;
  ctx.vm.rewound = 1;
}

uint32_t vm_input_state(EngineContext& ctx) { return hook_input_state(ctx); }

int32_t vm_script_point_push(EngineContext& ctx) {
  VmRegion& vm = ctx.vm;
  if (vm_input_state(ctx) & kInputSceneSkip) return static_cast<int32_t>(vm.counter);
  if (vm.script_point_count < 0 || vm.script_point_count >= kScriptPointCount) {
    vm_print(0, "[%d]script point push stack over", vm.counter);
    return -1;
  }
  vm.script_points[vm.script_point_count++] = vm.counter;
  return static_cast<int32_t>(vm.counter);
}

void vm_script_point_pop(EngineContext& ctx) {
  VmRegion& vm = ctx.vm;
  if (vm_input_state(ctx) & kInputSceneSkip) return;
  if (vm.script_point_count <= 0 || vm.script_point_count > kScriptPointCount) {
    vm_print(0, "[%d]script point pop stack none", vm.counter);
    return;
  }
  --vm.script_point_count;
}

bool vm_push_frame(EngineContext& ctx, int key, uint32_t return_counter, uint32_t kind) {
  VmRegion& vm = ctx.vm;
  auto* frame = static_cast<ReturnFrame*>(KivMemoryAlloc(sizeof(ReturnFrame), 0));
  if (frame) {
    frame->return_counter = return_counter;
    frame->kind = kind;
    if (KivListPush(vm.returns, frame, key)) return true;
    KivMemoryFree(frame);
  }
  KivErrorLogPrintf("[%d]memory allocate error DataEntry", vm.counter);
  return false;
}

void vm_jump(EngineContext& ctx, uint32_t address) {
  set_counter(ctx, static_cast<uint64_t>(address) + kScriptCodeBase);
}

void vm_call_address(EngineContext& ctx, uint32_t address, uint32_t kind) {
  if (vm_push_frame(ctx, kReturnKeyFrame, ctx.vm.counter, kind)) vm_jump(ctx, address);
}

bool vm_run_routine(EngineContext& ctx, uint32_t address) {
  VmRegion& vm = ctx.vm;
  const uint32_t back = vm.counter;
  if (shared_flag(vm.work_process).load()) {
    vm_call_address(ctx, address, kFrameYield);
    return false;
  }
  // A plain call: its ret lands on `back`, where this run stops, so the
  // caller goes on as if the routine had been a single instruction.
  if (!vm_push_frame(ctx, kReturnKeyFrame, back, kFrameCall)) return false;
  vm_jump(ctx, address);
  const uint32_t word = vm.current_word;
  const int32_t yield = vm.yield;
  const uint8_t* code = ctx.script.code.data;
  bool waits = false;
  while (vm.counter != back && vm.counter < vm.code_size) {
    if (vm.script_point_count > 0 && vm.counter == vm.script_points[vm.script_point_count - 1]) {
      waits = true;
      break;
    }
    vm.yield = 0;
    const uint32_t next = load_u32(code + vm.counter);
    vm.counter += 4;
    execute_word(ctx, next, "[%d]内部コマンドエラー1 code = [0x%08X]");
    if (shared_flag(vm.work_process).load() || (vm.yield && !(vm_input_state(ctx) & kInputSceneSkip))) {
      waits = vm.counter != back;
      break;
    }
  }
  vm.current_word = word;
  vm.yield = yield;
  if (waits) vm_print(10, "[%d]routine waits: it goes on in the next frames", vm.counter);
  return vm.counter == back;
}

uint32_t vm_label_address(const EngineContext& ctx, uint32_t label) { return label_address(ctx, label); }

void clear_return_list(EngineContext& ctx) {
  // Every node's data is a block of KivMemoryAlloc (frames and deferred layer
  // operations alike).
  while (void* data = KivListPopFirst(ctx.vm.returns)) KivMemoryFree(data);
}

// ---- diagnostics ----

namespace {

int default_attach(KivCallProc proc, int argument) { return KivAttachWorkProcess(proc, argument); }
int default_system_end() { return IsSystemEnd(); }
void default_end() { KivEnd(); }

}  // namespace

VmPlatform& vm_platform() {
  static VmPlatform platform{default_attach, default_system_end, default_end, nullptr};
  return platform;
}

bool traces_wanted() { return vm_platform().sink != nullptr || KivDebugIs() != 0; }

void vm_print(int key, const char* format, ...) {
  // Every command traces: formatting what nobody reads would cost more than
  // most commands do.
  if (!traces_wanted()) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  KivDebugPrintf(key, nullptr, "%s", text);
  if (auto sink = vm_platform().sink) sink(key, text);
}

}  // namespace rovel

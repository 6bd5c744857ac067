// The VM's blocks of a save snapshot, field by field. Each reader takes its
// whole block into a copy first and changes the context only when all of it
// was read and checked.
#include "vm/save.h"

#include <cstring>
#include <memory>
#include <vector>

#include "vm/internal.h"
#include "vm/script.h"
#include "vm/vm.h"

namespace rovel {
namespace {

constexpr uint32_t kMemoryStackSlotBytes = 1024;

template <size_t N>
void write_cells(ByteWriter& out, const int32_t (&cells)[N]) {
  for (int32_t v : cells) out.i32(v);
}

template <size_t N>
void read_cells(ByteReader& in, int32_t (&cells)[N]) {
  for (int32_t& v : cells) v = in.i32();
}

}  // namespace

void vm_save_memory(const EngineContext& ctx, ByteWriter& out) {
  const VmRegion& vm = ctx.vm;
  write_cells(out, vm.user_memory);
  out.i32(vm.memory_stack_count);
  static_assert(kMemoryStackSlotWords * 4 == kMemoryStackSlotBytes);
  for (const auto& slot : vm.memory_stack) write_cells(out, slot);
  out.i32(vm.string_ring);
  for (const auto& text : vm.strings) out.bytes(text, sizeof(text));
}

bool vm_load_memory(EngineContext& ctx, ByteReader& in) {
  struct Block {
    int32_t user_memory[kUserMemoryWords];
    int32_t memory_stack_count;
    int32_t memory_stack[kMemoryStackSlots][kMemoryStackSlotWords];
    int32_t string_ring;
    char strings[kStringVariableCount][kStringVariableSize];
  };
  auto b = std::make_unique<Block>();
  read_cells(in, b->user_memory);
  b->memory_stack_count = in.i32();
  for (auto& slot : b->memory_stack) read_cells(in, slot);
  b->string_ring = in.i32();
  for (auto& text : b->strings) in.bytes(text, sizeof(text));
  if (!in.ok() || b->memory_stack_count < 0 || b->memory_stack_count > kMemoryStackSlots ||
      b->string_ring < 0 || b->string_ring >= kStringVariableCount)
    return false;
  VmRegion& vm = ctx.vm;
  std::memcpy(vm.user_memory, b->user_memory, sizeof(vm.user_memory));
  vm.memory_stack_count = b->memory_stack_count;
  std::memcpy(vm.memory_stack, b->memory_stack, sizeof(vm.memory_stack));
  vm.string_ring = b->string_ring;
  std::memcpy(vm.strings, b->strings, sizeof(vm.strings));
  // Every variable stays a terminated text.
  for (auto& text : vm.strings) text[kStringVariableSize - 1] = 0;
  return true;
}

void vm_save_stacks(const EngineContext& ctx, ByteWriter& out) {
  const VmRegion& vm = ctx.vm;
  out.i32(vm.argument_pointer);
  write_cells(out, vm.arguments);
  out.i32(vm.ebp);
  out.i32(vm.esp);
  write_cells(out, vm.local_stack);
}

bool vm_load_stacks(EngineContext& ctx, ByteReader& in) {
  int32_t arguments[kArgumentStackSize];
  int32_t local_stack[kLocalStackSize];
  const int32_t pointer = in.i32();
  read_cells(in, arguments);
  const int32_t ebp = in.i32();
  const int32_t esp = in.i32();
  read_cells(in, local_stack);
  if (!in.ok() || pointer < 0 || pointer > kArgumentStackSize) return false;
  VmRegion& vm = ctx.vm;
  vm.argument_pointer = pointer;
  std::memcpy(vm.arguments, arguments, sizeof(arguments));
  vm.ebp = ebp;  // both are only ever used through checked operands
  vm.esp = esp;
  std::memcpy(vm.local_stack, local_stack, sizeof(local_stack));
  return true;
}

void vm_save_thread(const EngineContext& ctx, ByteWriter& out) {
  const ScriptThread& t = ctx.vm.thread;
  out.i32(t.active);
  out.i32(t.enabled);
  out.i32(t.nesting);
  out.u32(t.start);
}

bool vm_load_thread(EngineContext& ctx, ByteReader& in) {
  ScriptThread t;
  t.active = in.i32();
  t.enabled = in.i32();
  t.nesting = in.i32();
  t.start = in.u32();
  if (!in.ok()) return false;
  ctx.vm.thread = t;
  return true;
}

void vm_save_frames(const EngineContext& ctx, ByteWriter& out) {
  // The list holds the newest frame first; the file wants the oldest first.
  std::vector<uint32_t> counters;
  KivList* list = ctx.vm.returns;
  const int n = KivListGetDataCount(list, kReturnKeyFrame);
  for (int k = n - 1; k >= 0; --k) {
    const auto* frame =
        static_cast<const ReturnFrame*>(KivListGetData(list, kReturnKeyFrame, static_cast<uint32_t>(k)));
    if (frame) counters.push_back(frame->return_counter);
  }
  out.u32(static_cast<uint32_t>(counters.size()));
  for (uint32_t c : counters) out.u32(c);
}

bool vm_load_frames(EngineContext& ctx, ByteReader& in) {
  const uint32_t n = in.u32();
  if (!in.ok() || n > in.left() / 4) return false;
  std::vector<uint32_t> counters(n);
  for (uint32_t& c : counters) {
    c = in.u32();
    // A return must land on a word of the code.
    if (c < kScriptCodeBase || c > ctx.vm.code_size || c % 4 != 0) return false;
  }
  if (!in.ok()) return false;
  // Only the frames go: layer operations (key 1) and the thread's frame
  // (key 3) are no part of a snapshot.
  while (void* frame = KivListPop(ctx.vm.returns, kReturnKeyFrame)) KivMemoryFree(frame);
  for (uint32_t c : counters)
    if (!vm_push_frame(ctx, kReturnKeyFrame, c, kFrameCall)) return false;
  return true;
}

}  // namespace rovel

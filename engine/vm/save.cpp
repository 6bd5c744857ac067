// The VM's blocks of a save snapshot. Each block's fields are listed once,
// in its sync function; a load reads its whole block into a staging copy and
// changes the context only when all of it was read and checked.
#include "vm/save.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "vm/internal.h"
#include "vm/script.h"
#include "vm/vm.h"

namespace rovel {
namespace {

constexpr uint32_t kMemoryStackSlotBytes = 1024;

void sync_memory(ByteSync& s, VmRegion& vm) {
  s.i32s(vm.user_memory, kUserMemoryWords);
  s.i32(vm.memory_stack_count);
  static_assert(kMemoryStackSlotWords * 4 == kMemoryStackSlotBytes);
  for (auto& slot : vm.memory_stack) s.i32s(slot, kMemoryStackSlotWords);
  s.i32(vm.string_ring);
  // Every variable stays a terminated text.
  for (auto& text : vm.strings) s.text(text, sizeof(text));
}

void sync_stacks(ByteSync& s, VmRegion& vm) {
  s.i32(vm.argument_pointer);
  s.i32s(vm.arguments, std::size(vm.arguments));
  s.i32(vm.ebp);
  s.i32(vm.esp);
  s.i32s(vm.local_stack, std::size(vm.local_stack));
}

void sync_thread(ByteSync& s, ScriptThread& t) {
  s.i32(t.active);
  s.i32(t.enabled);
  s.i32(t.nesting);
  s.u32(t.start);
}

void sync_frames(ByteSync& s, std::vector<uint32_t>& counters) {
  auto n = static_cast<uint32_t>(counters.size());
  s.count(n, 4);
  if (!s.ok()) return;
  counters.resize(n);
  for (uint32_t& c : counters) s.u32(c);
}

}  // namespace

void vm_save_memory(EngineContext& ctx, ByteWriter& out) {
  ByteSync sync(out);
  sync_memory(sync, ctx.vm);
}

bool vm_load_memory(EngineContext& ctx, ByteReader& in, BlockLoad mode) {
  auto staged = std::make_unique<VmRegion>();
  ByteSync sync(in);
  sync_memory(sync, *staged);
  const VmRegion& b = *staged;
  if (!sync.ok() || b.memory_stack_count < 0 || b.memory_stack_count > kMemoryStackSlots ||
      b.string_ring < 0 || b.string_ring >= kStringVariableCount)
    return false;
  if (mode == BlockLoad::kCheck) return true;
  VmRegion& vm = ctx.vm;
  std::memcpy(vm.user_memory, b.user_memory, sizeof(vm.user_memory));
  vm.memory_stack_count = b.memory_stack_count;
  std::memcpy(vm.memory_stack, b.memory_stack, sizeof(vm.memory_stack));
  vm.string_ring = b.string_ring;
  std::memcpy(vm.strings, b.strings, sizeof(vm.strings));
  return true;
}

void vm_save_stacks(EngineContext& ctx, ByteWriter& out) {
  ByteSync sync(out);
  sync_stacks(sync, ctx.vm);
}

bool vm_load_stacks(EngineContext& ctx, ByteReader& in, BlockLoad mode) {
  auto staged = std::make_unique<VmRegion>();
  ByteSync sync(in);
  sync_stacks(sync, *staged);
  const VmRegion& b = *staged;
  if (!sync.ok() || b.argument_pointer < 0 || b.argument_pointer > kArgumentStackSize) return false;
  if (mode == BlockLoad::kCheck) return true;
  VmRegion& vm = ctx.vm;
  vm.argument_pointer = b.argument_pointer;
  std::memcpy(vm.arguments, b.arguments, sizeof(vm.arguments));
  vm.ebp = b.ebp;  // both are only ever used through checked operands
  vm.esp = b.esp;
  std::memcpy(vm.local_stack, b.local_stack, sizeof(vm.local_stack));
  return true;
}

void vm_save_thread(EngineContext& ctx, ByteWriter& out) {
  ByteSync sync(out);
  sync_thread(sync, ctx.vm.thread);
}

bool vm_load_thread(EngineContext& ctx, ByteReader& in, BlockLoad mode) {
  ScriptThread t{};
  ByteSync sync(in);
  sync_thread(sync, t);
  if (!sync.ok()) return false;
  // A thread that runs starts on a word of the code.
  if (t.active && (t.start % 4 != 0 || uint64_t{t.start} + kScriptCodeBase >= uint64_t{ctx.vm.code_size}))
    return false;
  if (mode == BlockLoad::kCheck) return true;
  ctx.vm.thread = t;
  return true;
}

void vm_save_frames(EngineContext& ctx, ByteWriter& out) {
  // The list holds the newest frame first; the file wants the oldest first.
  std::vector<uint32_t> counters;
  KivList* list = ctx.vm.returns;
  const int n = KivListGetDataCount(list, kReturnKeyFrame);
  for (int k = n - 1; k >= 0; --k) {
    const auto* frame =
        static_cast<const ReturnFrame*>(KivListGetData(list, kReturnKeyFrame, static_cast<uint32_t>(k)));
    if (frame) counters.push_back(frame->return_counter);
  }
  ByteSync sync(out);
  sync_frames(sync, counters);
}

bool vm_load_frames(EngineContext& ctx, ByteReader& in, BlockLoad mode) {
  std::vector<uint32_t> counters;
  ByteSync sync(in);
  sync_frames(sync, counters);
  if (!sync.ok()) return false;
  // A return must land on a word of the code.
  for (uint32_t c : counters)
    if (c < kScriptCodeBase || c > ctx.vm.code_size || c % 4 != 0) return false;
  if (mode == BlockLoad::kCheck) return true;
  // Only the frames go: layer operations (key 1) and the thread's frame
  // (key 3) are no part of a snapshot.
  while (void* frame = KivListPop(ctx.vm.returns, kReturnKeyFrame)) KivMemoryFree(frame);
  for (uint32_t c : counters)
    if (!vm_push_frame(ctx, kReturnKeyFrame, c, kFrameCall)) return false;
  return true;
}

}  // namespace rovel

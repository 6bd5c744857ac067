// The VM's parts of a save snapshot. The snapshot puts other subsystems'
// blocks between them, so each part is saved and loaded on its own:
//   memory: user memory (4096 bytes), the memory stack (count, then 32 slots
//           of 1024 bytes), the string-variable ring counter and the 16
//           string variables of 255 bytes;
//   stacks: argument-stack pointer, the 64 argument cells, EBP, ESP and the
//           512 cells of the local stack;
//   thread: active, enabled, nesting count, start;
//   frames: the number of return frames, then their return counters, oldest
//           first (they come back as plain subroutine frames).
// A reader returns false, and changes nothing, when its block is short or
// holds a value outside its range; with BlockLoad::kCheck it only reads and
// checks.
#pragma once

#include "common/bytes.h"
#include "context.h"

namespace rovel {

void vm_save_memory(EngineContext& ctx, ByteWriter& out);
bool vm_load_memory(EngineContext& ctx, ByteReader& in, BlockLoad mode = BlockLoad::kApply);
void vm_save_stacks(EngineContext& ctx, ByteWriter& out);
bool vm_load_stacks(EngineContext& ctx, ByteReader& in, BlockLoad mode = BlockLoad::kApply);
void vm_save_thread(EngineContext& ctx, ByteWriter& out);
bool vm_load_thread(EngineContext& ctx, ByteReader& in, BlockLoad mode = BlockLoad::kApply);
void vm_save_frames(EngineContext& ctx, ByteWriter& out);
bool vm_load_frames(EngineContext& ctx, ByteReader& in, BlockLoad mode = BlockLoad::kApply);

}  // namespace rovel

// Shared between the VM's own files; nothing outside engine/vm/ includes it.
#pragma once

#include <atomic>
#include <cstdint>

#include "context.h"

namespace rovel {

// The cell an operand word names; an index outside its area gives a cell
// that reads 0 and whose writes are lost (with a level-0 message).
int32_t* decode_operand(EngineContext& ctx, uint32_t word);
// Register n, or null past the last one.
int32_t* register_cell(EngineContext& ctx, uint32_t n);

// Executes one instruction word already fetched (the counter is past it).
// `stray_message` is printed for a word that is not an instruction.
void execute_word(EngineContext& ctx, uint32_t word, const char* stray_message);
// Counter = target, unless it is outside the code or not on a word: then the
// script stops at the end of the code.
void set_counter(EngineContext& ctx, uint64_t target);
// Frees every node of the return list.
void clear_return_list(EngineContext& ctx);

// Flags that the frame thread and the work thread both read.
inline std::atomic_ref<int32_t> shared_flag(int32_t& flag) { return std::atomic_ref<int32_t>(flag); }

// Whether anyone reads the VM's prints (debug mode, or a sink).
bool traces_wanted();

// Commands whose handler the catalogue does not have yet: pop, trace, done.
struct CommandInfo;
int run_unbuilt_command(EngineContext& ctx, const CommandInfo& info);

}  // namespace rovel

// Shared between the VM's own files; nothing outside engine/vm/ includes it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "context.h"
#include "data/data.h"
#include "format/bytecode.h"

namespace rovel {

// Register n, or null past the last one.
[[gnu::always_inline]] inline int32_t* register_cell(EngineContext& ctx, uint32_t n) {
  return n < static_cast<uint32_t>(kRegisterCount) ? &ctx.vm.registers[n] : nullptr;
}

// Table memory: Mem.dat's words after its header; null outside them.
[[gnu::always_inline]] inline int32_t* table_cell(EngineContext& ctx, int64_t index) {
  const Table& t = ctx.data.memory;
  if (!t.data || index < 0) return nullptr;
  const int64_t count = (t.size - kTableHeaderSize) / 4;
  if (index >= count) return nullptr;
  return reinterpret_cast<int32_t*>(t.data + kTableHeaderSize) + index;
}

// A cell of one of the VM's areas; null outside it.
template <size_t N>
[[gnu::always_inline]] inline int32_t* area_cell(int32_t (&area)[N], int64_t index) {
  return index >= 0 && index < static_cast<int64_t>(N) ? &area[index] : nullptr;
}

// The cell an operand word names, or null when its index is outside its
// area. An immediate is stored in the one scratch cell, so of two immediates
// in one instruction both read the second, and writing one is lost. Always
// inlined: the interpreter's loop decodes every operand through it.
[[gnu::always_inline]] inline int32_t* operand_cell(EngineContext& ctx, uint32_t word) {
  VmRegion& vm = ctx.vm;
  using namespace format;  // the operand kinds
  const uint32_t i = operand_i(word);
  const uint32_t kind = operand_kind(word);
  // The common forms first, as plain branches that predict well at each of
  // the interpreter's decoding sites.
  if (kind == kKindRegister) [[likely]]
    return register_cell(ctx, i);
  if (kind == 0 || kind > kKindEbp) [[likely]] {
    vm.immediate = static_cast<int32_t>(word);
    return &vm.immediate;
  }
  switch (kind) {
    case kKindArgument:
      // The argument stack runs straight on into the registers.
      return i < static_cast<uint32_t>(kArgumentStackSize) ? &vm.arguments[i]
                                                           : register_cell(ctx, i - kArgumentStackSize);
    case kKindLocal:
      return area_cell(vm.local_stack, static_cast<int64_t>(vm.esp) - i);
    case kKindEbp:
      return &vm.ebp;
    case kKindUser:
    case kKindSystem:
    case kKindTemp:
    case kKindTable:
    case kKindTableIndirect: {
      // These kinds take their element index from register i.
      const int32_t* r = register_cell(ctx, i);
      if (!r) return nullptr;
      const int64_t index = *r;
      const uint32_t s = operand_s(word);
      switch (kind) {
        case kKindUser:
          return area_cell(vm.user_memory, index);
        case kKindSystem:
          return area_cell(ctx.system_memory, index);
        case kKindTemp:
          return area_cell(vm.temp_memory, s != 0 ? index + s + vm.ebp : index);
        case kKindTable:
          return table_cell(ctx, index + s);
        default:  // kKindTableIndirect
          if (const int32_t* base = table_cell(ctx, s))
            return table_cell(ctx, index + ((static_cast<uint32_t>(*base) >> 16) & 0xFFF));
          return nullptr;
      }
    }
    default:
      return nullptr;  // not reached: the register and the immediates are above
  }
}

// What an operand outside its area gives: a level-0 message (with the
// counter as it stands) and a cell that reads 0 and whose writes are lost.
int32_t* operand_outside(EngineContext& ctx, uint32_t word);

// The cell an operand word names; an index outside its area gives the cell
// of operand_outside.
inline int32_t* decode_operand(EngineContext& ctx, uint32_t word) {
  if (int32_t* cell = operand_cell(ctx, word)) return cell;
  return operand_outside(ctx, word);
}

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

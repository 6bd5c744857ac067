// Operand words, the variable areas, the argument and memory stacks, string
// variables and the references that name texts and files.
#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "data/data.h"
#include "format/bytecode.h"
#include "vm/internal.h"
#include "vm/vm.h"

namespace rovel {

// Every out-of-area operand shares the one void cell and it is zeroed on each call, so a read
// gives 0 and a write lasts only until the next operand falls outside.
int32_t* operand_outside(EngineContext& ctx, uint32_t word) {
  vm_print(0, "[%d]operand out of range [0x%08X]", ctx.vm.counter, word);
  ctx.vm.void_cell = 0;
  return &ctx.vm.void_cell;
}

// argument_pointer counts the cells in use, so it is also the index of the next free cell.
void vm_push(EngineContext& ctx, int32_t value) {
  VmRegion& vm = ctx.vm;
  if (vm.argument_pointer < 0 || vm.argument_pointer >= kArgumentStackSize) {
    // Full: the value is dropped (the message came with the 64th push).
    return;
  }
  vm.arguments[vm.argument_pointer++] = value;
  // The message comes once, when this push fills the last of the 64 cells; later pushes are
  // dropped silently by the check above.
  if (vm.argument_pointer == kArgumentStackSize) vm_print(0, "stack over");
}

// An empty stack gives 0 with a message, so a pop never moves the pointer below 0.
int32_t vm_pop(EngineContext& ctx) {
  VmRegion& vm = ctx.vm;
  if (vm.argument_pointer <= 0 || vm.argument_pointer > kArgumentStackSize) {
    vm_print(0, "not stack");
    return 0;
  }
  return vm.arguments[--vm.argument_pointer];
}

// result_register holds the second word after a call instruction; an index of 255 or more,
// including a negative one made unsigned, names no register, and the value is dropped.
void vm_set_result(EngineContext& ctx, int32_t value) {
  if (int32_t* r = register_cell(ctx, static_cast<uint32_t>(ctx.vm.result_register))) *r = value;
}

void vm_store_output(EngineContext& ctx, int32_t index, int32_t value) {
  if (index >= 0 && index < kTempMemoryWords) ctx.vm.temp_memory[index] = value;
}

// Read-only lookup for markup areas 'f', 'm' and 't'; any other letter, or an index outside the
// area, gives null.
const int32_t* vm_markup_cell(const EngineContext& ctx, char area, int32_t index) {
  if (index < 0) return nullptr;
  switch (area) {
    case 'f':
      return index < kSystemMemoryWords ? &ctx.system_memory[index] : nullptr;
    case 'm':
      return index < kUserMemoryWords ? &ctx.vm.user_memory[index] : nullptr;
    case 't':
      return index < kTempMemoryWords ? &ctx.vm.temp_memory[index] : nullptr;
    default:
      return nullptr;
  }
}

// Only the first 256 words of temp memory fit a slot; the rest of temp memory is not saved.
void vm_memory_push(EngineContext& ctx) {
  VmRegion& vm = ctx.vm;
  if (vm.memory_stack_count < 0 || vm.memory_stack_count >= kMemoryStackSlots) {
    vm_print(0, "push memory stack over");
    return;
  }
  std::memcpy(vm.memory_stack[vm.memory_stack_count++], vm.temp_memory, sizeof(vm.memory_stack[0]));
}

void vm_memory_pop(EngineContext& ctx) {
  VmRegion& vm = ctx.vm;
  if (vm.memory_stack_count <= 0 || vm.memory_stack_count > kMemoryStackSlots) {
    vm_print(0, "pop memory stack none");
    return;
  }
  // The slot is zeroed after it is restored, so a popped slot keeps nothing stale.
  int32_t* slot = vm.memory_stack[--vm.memory_stack_count];
  std::memcpy(vm.temp_memory, slot, sizeof(vm.memory_stack[0]));
  std::memset(slot, 0, sizeof(vm.memory_stack[0]));
}

// A reference without the string bit gives null without a message; with the bit set, n = 16 is
// past the 16 variables and is reported.
char* vm_string_variable(EngineContext& ctx, uint32_t reference) {
  if (!(reference & kStringVariableBit)) return nullptr;
  const uint32_t n = reference & ~kStringVariableBit;
  if (n >= static_cast<uint32_t>(kStringVariableCount)) {
    vm_print(0, "string variable out of range [0x%08X]", reference);
    return nullptr;
  }
  char* text = ctx.vm.strings[n];
  text[kStringVariableSize - 1] = 0;  // always terminated, whatever a save held
  return text;
}

char* vm_string_destination(EngineContext& ctx, uint32_t reference, const char* command_name) {
  if (!(reference & kStringVariableBit)) {
    vm_print(0, "%s : string型以外の型を指定しました。", command_name);
    return nullptr;
  }
  return vm_string_variable(ctx, reference);
}

// A plain reference is a text offset resolved elsewhere, and kNoReference clears the output; a
// string variable is copied from byte 4 on, so the first four bytes stay zero.
void resolve_text_reference(EngineContext& ctx, uint8_t* out, uint32_t reference, uint32_t size) {
  if (!out || size == 0) return;
  if (!(reference & kStringVariableBit)) {
    if (reference == kNoReference)
      std::memset(out, 0, size);
    else
      resolve_text_offset(ctx, out, reference, size);
    return;
  }
  std::memset(out, 0, size);
  const char* text = vm_string_variable(ctx, reference);
  if (!text || size <= 4) return;
  // At most size - 5 characters go after the four zero bytes, so the last byte keeps its zero from
  // the memset; e.g. size 16 takes at most 11 characters, in bytes 4 to 14.
  std::strncpy(reinterpret_cast<char*>(out) + 4, text, size - 5);
}

// A string-bit reference whose variable is out of range gives an empty name, never a lookup in the
// file-number table.
void resolve_file_reference(EngineContext& ctx, char* out32, uint32_t reference, bool mark) {
  const char* text = reference & kStringVariableBit ? vm_string_variable(ctx, reference) : nullptr;
  if (text)
    resolve_file_name(ctx, out32, text, mark);
  else if (reference & kStringVariableBit)
    std::memset(out32, 0, kFileNameSize);
  else
    resolve_file_number(ctx, out32, static_cast<int>(reference), mark);  // none is past every table
  // A File.dat record may fill all 32 bytes; the name is used as a C string.
  out32[kFileNameSize - 1] = 0;
}

}  // namespace rovel

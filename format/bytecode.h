// The script's byte code as both the VM and the assembler read it: the
// instruction word, the opcodes, the operand word and its kinds, and the
// two references every text and file argument may hold.
#pragma once

#include <cstdint>

namespace rovel::format {

// An instruction is the word 0x0001nnnn, n its opcode, followed by its
// operand words; a command is called by `call`, whose next words are the
// command's code (group << 16 | index, see command_list.h) and its result
// variable.
constexpr uint32_t kInstructionMark = 1;
constexpr uint32_t instruction_word(uint32_t opcode) { return kInstructionMark << 16 | opcode; }

enum Opcode : uint32_t {
  kOpMov = 1,
  kOpAdd,
  kOpSub,
  kOpMul,
  kOpDiv,
  kOpAnd,
  kOpOr,
  kOpXor,
  kOpJmp,
  kOpJz,
  kOpGosub,
  kOpEq,
  kOpNe,
  kOpLe,
  kOpGe,
  kOpLt,
  kOpGt,
  kOpLor,
  kOpLand,
  kOpNot,
  kOpEnd,
  kOpNop,
  kOpCall,
  kOpRet,
  kOpRestart,
  kOpMod,
  kOpShl,
  kOpSar,
  kOpNeg,
  kOpPop,
  kOpPush,
  kOpEnter,
  kOpLeave,
  kOpLast = kOpLeave,
};

// The source names of the opcodes, by number (0 has none).
inline constexpr const char* kOpcodeNames[] = {
    nullptr, "mov",     "add", "sub", "mul", "div", "and", "or",   "xor",   "jmp",   "jz",  "gosub",
    "eq",    "ne",      "le",  "ge",  "lt",  "gt",  "lor", "land", "not",   "end",   "nop", "call",
    "ret",   "restart", "mod", "shl", "sar", "neg", "pop", "push", "enter", "leave",
};
static_assert(sizeof(kOpcodeNames) / sizeof(kOpcodeNames[0]) == kOpLast + 1);

// The opcodes that take two operands (destination, source); the others take
// one (not, neg, jmp, jz, gosub, pop, push, enter, leave) or none.
constexpr bool opcode_is_binary(uint32_t op) {
  return (op >= kOpMov && op <= kOpXor) || (op >= kOpEq && op <= kOpLand) || (op >= kOpMod && op <= kOpSar);
}

// Operand words: kind in bits 28-31, s in bits 16-27, i in bits 0-15. Kinds
// 0 and 10-15 are immediates: the word itself is the value.
enum OperandKind : uint32_t {
  kKindUser = 1,           // user memory[R[i]]
  kKindSystem = 2,         // system memory[R[i]]
  kKindArgument = 3,       // argument cell i (running on into the registers)
  kKindRegister = 4,       // R[i]
  kKindTemp = 5,           // temp memory[R[i]], + s + EBP when s is not 0
  kKindTable = 6,          // Mem.dat word R[i] + s
  kKindTableIndirect = 7,  // Mem.dat word R[i] + bits 16-27 of word s
  kKindLocal = 8,          // local stack cell ESP - i
  kKindEbp = 9,            // EBP itself
};

constexpr uint32_t operand_word(uint32_t kind, uint32_t s, uint32_t i) {
  return kind << 28 | (s & 0xFFF) << 16 | (i & 0xFFFF);
}
constexpr uint32_t operand_kind(uint32_t word) { return word >> 28; }
constexpr uint32_t operand_s(uint32_t word) { return (word >> 16) & 0xFFF; }
constexpr uint32_t operand_i(uint32_t word) { return word & 0xFFFF; }

// Text and file arguments: an offset into Text.dat or a File.dat number, a
// string variable (kStringVariableBit + n), or none.
constexpr uint32_t kNoReference = 0x0FFFFFFF;
constexpr uint32_t kStringVariableBit = 0x10000000;

}  // namespace rovel::format

// The command catalogue as the assembler sees it: names, codes and argument
// roles, from the same list the runtime dispatches with.
#pragma once

#include <cstdint>
#include <string>

namespace rovel::assembler {

struct Command {
  const char* name;
  uint32_t code;
  const char* roles;  // one letter per argument, see vm/command_list.h
};

// Null when there is no command of that name / code.
const Command* command_by_name(const std::string& name);
const Command* command_by_code(uint32_t code);

// Instruction opcodes (the low 16 bits of an instruction word 0x0001nnnn).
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

constexpr uint32_t instruction_word(uint32_t opcode) { return 0x00010000u | opcode; }
// The instruction's name; null for a number that is no opcode.
const char* opcode_name(uint32_t opcode);
// 0 when unknown.
uint32_t opcode_by_name(const std::string& name);
// Whether the opcode takes two decoded operands (dst, src).
bool is_binary(uint32_t opcode);

}  // namespace rovel::assembler

// The command catalogue as the assembler sees it: names, codes and argument
// roles, from the same list the runtime dispatches with.
#pragma once

#include <cstdint>
#include <string>

#include "format/bytecode.h"

namespace rovel::assembler {

using namespace format;  // opcodes, operand kinds and references

struct Command {
  const char* name;
  uint32_t code;
  const char* roles;  // one letter per argument, see format/command_list.h
};

// Null when there is no command of that name / code.
const Command* command_by_name(const std::string& name);
const Command* command_by_code(uint32_t code);

// The instruction's name; null for a number that is no opcode.
const char* opcode_name(uint32_t opcode);
// 0 when unknown.
uint32_t opcode_by_name(const std::string& name);

}  // namespace rovel::assembler

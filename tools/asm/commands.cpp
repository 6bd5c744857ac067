/*
 * Builds the assembler's command catalogue from the shared ROVEL_COMMANDS list and answers lookups
 * by name or code. Name lookups go through a map built on first use; code and opcode lookups scan
 * their tables.
 */
#include "commands.h"

#include <cstring>
#include <map>

#include "format/command_list.h"

namespace rovel::assembler {
namespace {

// A command's code puts its group in the high 16 bits and its index in the low 16: group 2, index
// 5 gives 0x20005.
#define ROVEL_ASM_ENTRY(group, index, name, roles, state) {#name, (group) << 16 | (index), roles},
constexpr Command kCommands[] = {ROVEL_COMMANDS(ROVEL_ASM_ENTRY)};
#undef ROVEL_ASM_ENTRY

}  // namespace

const Command* command_by_name(const std::string& name) {
  // Built once and kept for the process; if two commands had one name, the later entry would win.
  static const auto* index = [] {
    auto* m = new std::map<std::string, const Command*>();
    for (const Command& c : kCommands) (*m)[c.name] = &c;
    return m;
  }();
  const auto it = index->find(name);
  return it == index->end() ? nullptr : it->second;
}

const Command* command_by_code(uint32_t code) {
  for (const Command& c : kCommands)
    if (c.code == code) return &c;
  return nullptr;
}

const char* opcode_name(uint32_t opcode) {
  return opcode >= 1 && opcode <= kOpLast ? kOpcodeNames[opcode] : nullptr;
}

uint32_t opcode_by_name(const std::string& name) {
  for (uint32_t op = 1; op <= kOpLast; ++op)
    if (name == kOpcodeNames[op]) return op;
  return 0;
}

}  // namespace rovel::assembler

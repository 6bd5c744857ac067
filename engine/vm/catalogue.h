// The command catalogue at run time: code -> handler, name -> code, and
// which commands are still waiting for their subsystem.
#pragma once

#include <cstdint>
#include <span>

#include "context.h"

namespace rovel {

using CommandHandler = int (*)(EngineContext& ctx);

struct CommandInfo {
  uint16_t group;
  uint16_t index;
  const char* name;
  const char* roles;       // see vm/command_list.h
  CommandHandler handler;  // null: not built yet
  uint32_t code() const { return static_cast<uint32_t>(group) << 16 | index; }
  int arity() const;
};

constexpr int kCommandGroupCount = 24;

// Every command of the catalogue, in code order.
std::span<const CommandInfo> command_catalogue();
// Null for a code outside the catalogue (an empty group or entry, or an index
// past its group).
const CommandInfo* find_command(uint32_t code);
const CommandInfo* find_command(const char* name);
// Number of entries of a group's handler table (the largest index + 1); 0 for
// an empty group.
int command_group_size(int group);

// Runs the command of `code`: 1 done, 0 failed (the interpreter reports it).
// A code outside the catalogue fails without calling anything.
int dispatch_command(EngineContext& ctx, uint32_t code);

}  // namespace rovel

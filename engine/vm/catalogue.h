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
  uint8_t arguments;       // how many: one role letter each
  CommandHandler handler;  // null: not built yet
  uint32_t code() const { return static_cast<uint32_t>(group) << 16 | index; }
  int arity() const { return arguments; }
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
//
// A command that waits (vm_rewind_call) runs again next frame with its
// arguments where the script pushed them: whatever the run took from the
// argument stack is put back here, in one place. So every handler takes all
// of its arguments on every run, waiting or not, and never pushes them back
// itself; state a wait keeps between runs lives in its subsystem.
int dispatch_command(EngineContext& ctx, uint32_t code);

}  // namespace rovel

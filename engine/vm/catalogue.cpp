// The dispatch table, made from the one command list.
#include "vm/catalogue.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "format/command_list.h"
#include "vm/internal.h"
#include "vm/vm.h"

namespace rovel {

// Handlers of built commands live with their subsystems.
#define ROVEL_DECLARE_done(name) int cmd_##name(EngineContext& ctx);
#define ROVEL_DECLARE_todo(name)
#define ROVEL_DECLARE(group, index, name, roles, state) ROVEL_DECLARE_##state(name)
ROVEL_COMMANDS(ROVEL_DECLARE)
#undef ROVEL_DECLARE
#undef ROVEL_DECLARE_todo
#undef ROVEL_DECLARE_done

namespace {

#define ROVEL_HANDLER_done(name) &cmd_##name
#define ROVEL_HANDLER_todo(name) nullptr
#define ROVEL_ENTRY(group, index, name, roles, state) \
  {group, index, #name, roles, sizeof(roles) - 1, ROVEL_HANDLER_##state(name)},
constexpr CommandInfo kCommands[] = {ROVEL_COMMANDS(ROVEL_ENTRY)};
#undef ROVEL_ENTRY
#undef ROVEL_HANDLER_todo
#undef ROVEL_HANDLER_done

struct Tables {
  std::array<std::vector<const CommandInfo*>, kCommandGroupCount> groups;
};

const Tables& tables() {
  static const Tables t = [] {
    Tables built;
    for (const CommandInfo& c : kCommands) {
      auto& group = built.groups[c.group];
      if (group.size() <= c.index) group.resize(c.index + 1u, nullptr);
      group[c.index] = &c;
    }
    return built;
  }();
  return t;
}

}  // namespace

std::span<const CommandInfo> command_catalogue() { return kCommands; }

const CommandInfo* find_command(uint32_t code) {
  const uint32_t group = code >> 16;
  const uint32_t index = code & 0xFFFF;
  if (group >= static_cast<uint32_t>(kCommandGroupCount)) return nullptr;
  const auto& entries = tables().groups[group];
  return index < entries.size() ? entries[index] : nullptr;
}

const CommandInfo* find_command(const char* name) {
  for (const CommandInfo& c : kCommands)
    if (std::strcmp(c.name, name) == 0) return &c;
  return nullptr;
}

int command_group_size(int group) {
  if (group < 0 || group >= kCommandGroupCount) return 0;
  return static_cast<int>(tables().groups[group].size());
}

constexpr int kMostArguments = [] {
  size_t most = 0;
  for (const CommandInfo& c : kCommands) most = std::max<size_t>(most, c.arguments);
  return static_cast<int>(most);
}();

// The arguments of the command that runs, as the script pushed them.
struct RunningCall {
  int32_t depth;  // the argument pointer before the command took any
  int count;
  std::array<int32_t, kMostArguments> values;
};

void vm_return_arguments(EngineContext& ctx) {
  VmRegion& vm = ctx.vm;
  if (!vm.call) return;
  vm.argument_pointer = vm.call->depth;
  std::copy_n(vm.call->values.begin(), vm.call->count, vm.arguments + vm.call->depth - vm.call->count);
}

int dispatch_command(EngineContext& ctx, uint32_t code) {
  const CommandInfo* command = find_command(code);
  if (!command) return 0;
  if (!command->handler) return run_unbuilt_command(ctx, *command);
  VmRegion& vm = ctx.vm;
  RunningCall call{};
  RunningCall* const outer = vm.call;
  const int32_t outer_rewound = vm.rewound;
  const int32_t depth = vm.argument_pointer;
  // A stack pointer gone wrong is the interpreter's to report: nothing is
  // kept or put back then.
  if (depth >= 0 && depth <= kArgumentStackSize) {
    call.depth = depth;
    call.count = std::min<int>(command->arguments, depth);
    std::copy_n(vm.arguments + depth - call.count, call.count, call.values.begin());
    vm.call = &call;
  } else {
    vm.call = nullptr;
  }
  // A routine the handler runs may wait in its own commands: each call
  // answers for its own rewind.
  vm.rewound = 0;
  const int result = command->handler(ctx);
  if (vm.rewound) vm_return_arguments(ctx);
  vm.call = outer;
  vm.rewound = outer_rewound;
  return result;
}

int run_unbuilt_command(EngineContext& ctx, const CommandInfo& info) {
  // The arguments still leave the stack, so the script runs on as it would.
  const int n = info.arity();
  if (!traces_wanted()) {
    for (int i = 0; i < n; ++i) vm_pop(ctx);
    return 1;
  }
  std::string trace = info.name;
  for (int i = 0; i < n; ++i) {
    trace += i == 0 ? " " : ", ";
    trace += std::to_string(vm_pop(ctx));
  }
  vm_print(10, "%s", trace.c_str());
  return 1;
}

}  // namespace rovel

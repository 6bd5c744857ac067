// The compiled script, Script.src: "Sv20", the script identity, the start
// offset, then 32-bit code words.
#pragma once

#include <cstdint>

#include "context.h"

namespace rovel {

constexpr uint32_t kScriptCodeBase = 12;

// Loads Script.src; false when it is missing or not a script.
bool script_load(EngineContext& ctx);
void script_release(EngineContext& ctx);

}  // namespace rovel

// The engine context: the root task's data block, one region per subsystem.
// Everything of the game's state lives here; regions that reach a file are
// written field by field by their own subsystem, never as raw memory.
#pragma once

#include <cstdint>

namespace rovel {

constexpr int kSystemBlockSize = 816;

struct HostRegion {
  uint32_t frames;  // engine frames run since start
};

struct EngineContext {
  uint8_t system_block[kSystemBlockSize];  // the system data kept in system.dat
  HostRegion host;
};

}  // namespace rovel

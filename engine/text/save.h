// The message window's block of a save (written after the backlog's).
#pragma once

#include "common/bytes.h"

namespace rovel {

struct EngineContext;

void text_save(EngineContext& ctx, ByteWriter& out);
// Rebuilds the window from its block; false (and the window as it was) when
// the block is damaged.
bool text_load(EngineContext& ctx, ByteReader& in, BlockLoad mode = BlockLoad::kApply);

}  // namespace rovel

// The button save block: groups 0-3, each its initialised word and, when set,
// its two sound operands, its five role words and its 128 buttons (a file
// operand, 0 = none; for a button that has one its 24-byte entry, its sprite
// state, its slot's placement and, for a string-variable file, the name).
// Groups 4-15 and the system buttons are not kept.
#pragma once

#include "buttons/buttons.h"
#include "common/bytes.h"

namespace rovel {

void buttons_save(EngineContext& ctx, ByteWriter& out);
// Reads the whole block, loads its sounds, then replaces every group: groups
// 0-3 come back, the others are gone. False, with nothing changed, when the
// block is damaged or a sound it names cannot be loaded. The entry flags of
// btn_set are not in the block: restored buttons decide on a push (flags 1).
bool buttons_load(EngineContext& ctx, ByteReader& in, BlockLoad mode = BlockLoad::kApply);

}  // namespace rovel

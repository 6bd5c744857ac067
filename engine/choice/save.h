// The choice list's block of a save: its look and hooks only. A game saved
// during a choice resumes at its `select`, which builds the list again.
#pragma once

#include "choice/choice.h"
#include "common/bytes.h"

namespace rovel {

// 7 x i32, 28 bytes: base image, normal, hover and third colour, then the
// hover, leave and decide hooks.
constexpr size_t kChoiceSaveSize = 28;

void sync_choice(ByteSync& s, ChoiceRegion& c);
void choice_save(EngineContext& ctx, ByteWriter& out);
// False (and the list as it was) when the block is short. A loaded game has
// no list open: the one on screen goes.
bool choice_load(EngineContext& ctx, ByteReader& in, BlockLoad mode = BlockLoad::kApply);

}  // namespace rovel

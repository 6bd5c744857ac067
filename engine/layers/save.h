// The layer save block: the face table, then layers 0-63, field by field.
// A layer that shows no file keeps only its file operand (0).
#pragma once

#include "common/bytes.h"
#include "layers/layers.h"

namespace rovel {

// Records every save block keeps the same way: a sprite's state (76 bytes)
// and a render slot's placement, position through aspect type (116 bytes).
// The message window's block uses them too.
void sync_sprite_info(ByteSync& s, KivSpriteInfo& info);
void sync_placement(ByteSync& s, RenderSlot& slot);
// Copies the placement fields alone, leaving the slot's sprite and links.
void copy_placement(RenderSlot& to, const RenderSlot& from);

void layers_save(EngineContext& ctx, ByteWriter& out);
// Reads the block and rebuilds layers 0-63; false, with nothing changed,
// when the block is damaged.
bool layers_load(EngineContext& ctx, ByteReader& in, BlockLoad mode = BlockLoad::kApply);

// The action block (action_save.cpp has its layout): the active action, the
// clear marks and every running action whole. A loaded action starts again
// from its first steps; false, with nothing changed, when the block is
// damaged.
void actions_save(EngineContext& ctx, ByteWriter& out);
bool actions_load(EngineContext& ctx, ByteReader& in, BlockLoad mode = BlockLoad::kApply);

}  // namespace rovel

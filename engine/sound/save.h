// The sound save blocks (BGM, SE, voice, in this order), and the record they
// share with the settings block of system.dat.
#pragma once

#include "common/bytes.h"
#include "sound/sound.h"

namespace rovel {

// The 28-byte entry of the voice table (system.dat) and of the SE table
// (saves): used, enabled, volume, prefix.
template <class Entry>
void sync_volume_entry(ByteSync& s, Entry& e) {
  s.i32(e.used);
  s.i32(e.enabled);
  s.i32(e.volume);
  s.bytes(e.prefix, kPrefixSize);
}

void sound_save(EngineContext& ctx, ByteWriter& out);
// False (with the block's log line) when a sound could not be restored; the
// channels that could be are.
bool sound_load(EngineContext& ctx, ByteReader& in, BlockLoad mode = BlockLoad::kApply);

}  // namespace rovel

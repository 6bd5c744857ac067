// The player name: the name a message shows for the speaker "/n" and for
// "/n" in its text, set by the script and kept in every save.
#pragma once

#include <cstdint>

#include "common/bytes.h"

namespace rovel {

struct EngineContext;

constexpr int kPlayerNameSize = 32;  // a name that fills it has no terminator
constexpr size_t kPlayerNameBlockSize = kPlayerNameSize + 8;

struct PlayerName {
  int32_t maximum;  // bytes the entry may hold; the length after a direct set
  int32_t length;   // bytes of the name that a message shows
  int32_t changed;  // the last confirmed entry differed from the name it started from
  char name[kPlayerNameSize];
  // Not saved: the name as a message shows it, the first `length` bytes up
  // to a zero byte and ending on a whole character; renewed whenever the
  // name changes.
  char shown[kPlayerNameSize + 1];
};

// Clears the name (reset all).
void player_name_clear(EngineContext& ctx);
// The name as a message shows it.
const char* player_name_text(const EngineContext& ctx);

// The save block: the name's 32 bytes, its length, the changed flag.
void player_name_save(EngineContext& ctx, ByteWriter& out);
bool player_name_load(EngineContext& ctx, ByteReader& in, BlockLoad mode = BlockLoad::kApply);

}  // namespace rovel

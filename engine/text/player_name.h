// The player name: the name a message shows for the speaker "/n" and for
// "/n" in its text, set by the script and kept in every save.
#pragma once

#include <cstdint>

#include "common/bytes.h"

namespace rovel {

struct EngineContext;

constexpr int kPlayerNameSize = 32;  // a name that fills it has no terminator
constexpr size_t kPlayerNameBlockSize = kPlayerNameSize + 8;

// The open name entry (not saved): state 0 closed, 1 running, 2 confirmed.
// Rectangles are x, y, width, height, font height: the design ones in
// 1280 x 720 units, the placed ones in window pixels.
struct NameEntryWindow {
  int32_t state;
  int32_t last_width, last_height, last_full_screen;
  int32_t design[5];
  int32_t placed[5];
  char confirmed[kPlayerNameSize + 1];  // the text player_name_set_check accepted
  // The text the entry started from; the name itself changes only when an
  // entry is confirmed, so a cancelled one leaves it as it was.
  char initial[kPlayerNameSize + 1];
};

struct PlayerName {
  int32_t maximum;  // bytes the entry may hold; the length after a direct set
  int32_t length;   // bytes of the name that a message shows
  int32_t changed;  // the last confirmed entry differed from the name it started from
  char name[kPlayerNameSize];
  // Not saved: the name as a message shows it, the first `length` bytes up
  // to a zero byte and ending on a whole character; renewed whenever the
  // name changes.
  char shown[kPlayerNameSize + 1];
  NameEntryWindow entry;  // not saved
};

// Closes an open name entry at once, its text not taken (reset all, release).
void player_name_close_entry(EngineContext& ctx);
// Clears the name (reset all); an open entry is closed first.
void player_name_clear(EngineContext& ctx);
// The name as a message shows it.
const char* player_name_text(const EngineContext& ctx);

// The save block: the name's 32 bytes, its length, the changed flag.
void player_name_save(EngineContext& ctx, ByteWriter& out);
bool player_name_load(EngineContext& ctx, ByteReader& in, BlockLoad mode = BlockLoad::kApply);

}  // namespace rovel

// A voice of the stream category whose samples another part of the library
// supplies as it decodes them (the sound of a movie). It plays at the
// category's volume, times a factor the owner fades.
#pragma once

#include <cstdint>

namespace kiv {

struct SoundFeed;

// A silent, stopped feed of 16-bit samples with a ring of two seconds; null
// when there is no sound engine.
SoundFeed* sound_feed_open(int channels, int rate);
void sound_feed_close(SoundFeed* feed);
// Frames that fit into the ring now.
uint64_t sound_feed_room(SoundFeed* feed);
// Appends up to the room; returns the frames taken.
uint64_t sound_feed_write(SoundFeed* feed, const int16_t* frames, uint64_t count);
// No more data follows: the voice ends when it has played what it holds.
void sound_feed_end(SoundFeed* feed);
// Forgets every sample (a seek); the count of played frames starts again.
void sound_feed_clear(SoundFeed* feed);
void sound_feed_play(SoundFeed* feed, bool playing);
// Frames played since the last clear.
uint64_t sound_feed_played(SoundFeed* feed);
// Ended and played to its last frame.
bool sound_feed_drained(SoundFeed* feed);
// Everything written has been played and more is awaited.
bool sound_feed_dry(SoundFeed* feed);
// 0..1, applied over the category's volume.
void sound_feed_set_factor(SoundFeed* feed, float factor);
// An audio device pulls the mix in real time, so a feed's played count is a
// clock.
bool sound_feed_clocked();

}  // namespace kiv

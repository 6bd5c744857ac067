/*
 * Lets other parts of the library push 16-bit frames into a ring that the mixer plays as one more
 * voice. sound_feed_open registers a feed in the engine's list, and feeds_collect adds each active
 * feed's voice at the stream category's volume scaled by the feed's factor. Writers check room,
 * write, then mark the end; played, drained and dry report progress from the voice's whole-frame
 * position (pos >> 32). Each call after open takes the table lock, and a null feed or a missing
 * engine yields a neutral result.
 */
#include "sound/feed.h"

#include <algorithm>
#include <mutex>

#include "sound/engine.h"
#include "sound/sound_system.h"

namespace kiv {

using namespace kiv::sound;

struct SoundFeed {
  Voice voice;
  Ring ring;
  // Scales the stream category's volume for this feed only; set_factor keeps it in [0, 1].
  float factor = 1.0f;
};

namespace sound {

// With the table lock held: the feeds' voices join the mix at the stream
// category's volume.
void feeds_collect(Engine& e, std::vector<Voice*>* voices) {
  constexpr int kStreamType = 3;
  for (SoundFeed* f : e.feeds) {
    if (!f->voice.active()) continue;
    // Computed in 64 bits. For example, volume 10000, factor 0.5 and primary 8000 give 5000 * 8000
    // / 10000 = 4000.
    const int64_t volume = static_cast<int64_t>(e.volumes[kStreamType] * f->factor) * e.primary / 10000;
    const float gain = amplitude_from_level(level_from_volume(volume));
    f->voice.target_l = f->voice.target_r = gain;
    voices->push_back(&f->voice);
  }
}

}  // namespace sound

// Returns null without an engine or outside one to two channels and the playable rates. The ring
// is ready before the feed is listed, so the mix never sees it unprepared.
SoundFeed* sound_feed_open(int channels, int rate) {
  Engine* e = g_engine;
  if (!e || channels < 1 || channels > 2 || rate < kMinRate || rate > kMaxRate) return nullptr;
  auto* f = new SoundFeed();
  f->ring.reset(channels, rate);
  f->voice.ring = &f->ring;
  std::lock_guard<std::mutex> lock(e->table);
  e->feeds.push_back(f);
  return f;
}

// Unlisted under the lock before deletion, so a mix cannot reach the freed voice; it is deleted
// even without an engine.
void sound_feed_close(SoundFeed* f) {
  if (!f) return;
  if (Engine* e = g_engine) {
    std::lock_guard<std::mutex> lock(e->table);
    e->feeds.erase(std::remove(e->feeds.begin(), e->feeds.end(), f), e->feeds.end());
  }
  delete f;
}

// Capacity minus frames written but not yet played, and 0 once the end is marked. For example,
// capacity 8192, written 10000 and played 3000 leave 1192.
uint64_t sound_feed_room(SoundFeed* f) {
  Engine* e = g_engine;
  if (!f || !e) return 0;
  std::lock_guard<std::mutex> lock(e->table);
  if (f->ring.end != kNoEnd) return 0;
  const uint64_t played = std::min(f->voice.pos >> 32, f->ring.written);
  return f->ring.capacity - (f->ring.written - played);
}

uint64_t sound_feed_write(SoundFeed* f, const int16_t* frames, uint64_t count) {
  Engine* e = g_engine;
  if (!f || !e) return 0;
  std::lock_guard<std::mutex> lock(e->table);
  if (f->ring.end != kNoEnd) return 0;
  const uint64_t played = std::min(f->voice.pos >> 32, f->ring.written);
  // Writes only what fits and returns that count; the caller resubmits the rest.
  const uint64_t take = std::min(count, f->ring.capacity - (f->ring.written - played));
  f->ring.append(frames, take);
  return take;
}

void sound_feed_end(SoundFeed* f) {
  Engine* e = g_engine;
  if (!f || !e) return;
  std::lock_guard<std::mutex> lock(e->table);
  // Only the first call fixes the end; later calls keep it.
  if (f->ring.end == kNoEnd) f->ring.end = f->ring.written;
}

void sound_feed_clear(SoundFeed* f) {
  Engine* e = g_engine;
  if (!f || !e) return;
  std::lock_guard<std::mutex> lock(e->table);
  f->ring.clear();
  f->voice.pos = 0;
  f->voice.ended = false;
}

void sound_feed_play(SoundFeed* f, bool playing) {
  Engine* e = g_engine;
  if (!f || !e) return;
  // Reopens an idle-closed device before the table lock is taken.
  if (playing && e->device) output_ensure(*e);
  std::lock_guard<std::mutex> lock(e->table);
  f->voice.playing = playing;
  if (playing) f->voice.ended = false;
}

uint64_t sound_feed_played(SoundFeed* f) {
  Engine* e = g_engine;
  if (!f || !e) return 0;
  std::lock_guard<std::mutex> lock(e->table);
  return std::min(f->voice.pos >> 32, f->ring.written);
}

bool sound_feed_drained(SoundFeed* f) {
  Engine* e = g_engine;
  if (!f || !e) return true;
  std::lock_guard<std::mutex> lock(e->table);
  return f->ring.end != kNoEnd && (f->voice.pos >> 32) >= f->ring.end;
}

bool sound_feed_dry(SoundFeed* f) {
  Engine* e = g_engine;
  if (!f || !e) return true;
  std::lock_guard<std::mutex> lock(e->table);
  // Not ended and within one frame of what was written: with written 100, position 99 counts as
  // dry.
  return f->ring.end == kNoEnd && (f->voice.pos >> 32) + 1 >= f->ring.written;
}

void sound_feed_set_factor(SoundFeed* f, float factor) {
  Engine* e = g_engine;
  if (!f || !e) return;
  std::lock_guard<std::mutex> lock(e->table);
  f->factor = std::clamp(factor, 0.0f, 1.0f);
}

// True only when an unmuted, running device pulls the mix, since the position does not advance
// while muted.
bool sound_feed_clocked() {
  Engine* e = g_engine;
  return e && e->device && output_running() && !e->muted;
}

}  // namespace kiv

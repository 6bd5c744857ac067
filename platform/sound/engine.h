// The sound engine's shared state: categories of channels, the streams'
// rings and sources, the volumes, and the streaming thread.
//
// Locking: `table` guards every channel, voice, ring and volume, and is held
// only for bookkeeping and copies (never while decoding or reading files),
// by callers, the streaming thread and the audio callback alike. A stream
// slot's `decode` mutex guards its source and read position and is taken
// before `table`, never while holding it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sound/decode.h"
#include "sound/mixer.h"

namespace kiv {
struct SoundFeed;
}

namespace kiv::sound {

constexpr int kTypes = 7;
constexpr int kStreamSlots = 4;  // two of type 0, two of type 3

struct CategoryInfo {
  uint32_t tag;
  int count;
  bool stream;
  int initial_volume;
};
extern const CategoryInfo kCategories[kTypes];

struct StreamSlot {
  std::mutex decode;
  // Guarded by `decode`.
  std::unique_ptr<Source> source;
  uint64_t start = 0, loop_start = 0, end = 0;  // source frames
  uint64_t read = 0;                            // next source frame to decode
  bool loop = false;
  bool done = false;  // decoding has reached the end of the data
  std::vector<int16_t> scratch;
  // Guarded by `table`.
  Ring ring;
  uint64_t generation = 0;  // changes on every play, stop and release
};

struct Channel {
  enum class State : uint8_t { kFree, kLoading, kLoaded };
  State state = State::kFree;
  int volume = 10000;  // as given; clamped only when it becomes a level
  int pan = 0;
  int effective = 0;  // the last volume computed, for diagnostics
  bool pause_given = false;
  Voice voice;
  StreamSlot* stream = nullptr;  // stream categories: this slot's ring and source
};

struct Engine {
  std::mutex table;
  int primary = 10000;
  int volumes[kTypes] = {};
  std::vector<Channel> channels[kTypes];
  StreamSlot streams[kStreamSlots];
  int out_rate = 44100;
  uint32_t system_flags = 0;
  std::atomic<bool> muted{false};
  bool device = false;  // an audio device pulls the mix
  // steady_ms() when a voice last sounded (or was about to start).
  std::atomic<int64_t> last_sound_ms{0};
  MixScratch scratch;
  std::vector<Voice*> voices;  // reused by every mix
  std::vector<SoundFeed*> feeds;  // voices other parts of the library supply (sound/feed.h)

  // The streaming thread.
  std::thread thread;
  std::mutex wake_mutex;
  std::condition_variable wake;
  bool wake_pending = false;
  bool stop = false;
};

extern Engine* g_engine;

// With the table lock held: adds the playing feeds' voices.
void feeds_collect(Engine& e, std::vector<Voice*>* voices);

// Mixes under the table lock; silence while muted (nothing advances).
// True when a stream has room for another half or has played to its end.
bool render_locked(Engine& e, int16_t* out, size_t frames);

// ---- streams (stream.cpp) ----
// With `slot.decode` held: decodes up to `want` frames ahead into
// `slot.scratch`, looping as the slot says; sets `done` at the end of the
// data. Returns the frames decoded.
uint64_t decode_ahead(StreamSlot& slot, uint64_t want);
// Refills every playing stream that has room and releases streams whose
// data has been played to the end. True while any stream is loaded.
bool stream_pass(Engine& e);
bool stream_thread_start(Engine& e);
void stream_thread_stop(Engine& e);
void stream_wake(Engine& e);
// Releases a channel in use (taking the locks it needs).
void release_channel(Engine& e, int type, int slot);

// ---- the device (output.cpp) ----
// After this long without a sounding voice the device is closed.
constexpr int kIdleCloseMs = 3000;
int64_t steady_ms();
bool output_open(Engine& e);
void output_close();
// Before a voice starts: opens the device again after an idle close. False
// when it cannot be opened (the voice then stays silent).
bool output_ensure(Engine& e);
// Closes the device when no voice has sounded for the idle time; never for
// the disk driver, whose file a new open would start again. True when it
// closed it.
bool output_close_if_idle(Engine& e);
bool output_running();
// 0 keeps the device open for ever.
void output_set_idle_close(int ms);
void output_set_fallback_driver(const char* name);

}  // namespace kiv::sound

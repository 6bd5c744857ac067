// The sound exports: categories of channels, loading, playback requests,
// volumes, pans and fades.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/core.h"
#include "files/files.h"
#include "sound/engine.h"
#include "sound/sound_system.h"

namespace kiv::sound {

// Set by sound_create or sound_create_offline and cleared by sound_destroy. Each export returns
// its failure value while this is null.
Engine* g_engine = nullptr;

// Type: tag, channels, stream, starting volume.
const CategoryInfo kCategories[kTypes] = {
    {0x1, 2, true, 10000}, {0x3, 16, false, 10000}, {0x7, 8, false, 10000}, {0x2, 2, true, 10000},
    {0x4, 16, false, 0},   {0x5, 64, false, 0},     {0x6, 16, false, 0},
};

namespace {

// Streams play in with this fade so that they never start with a click.
constexpr int kStreamStartFadeMs = 10;

void error_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into 512 bytes, cutting longer text. The text is then passed through "%s", so any
// percent signs in it are printed as they are.
void error_log(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  KivErrorLogPrintf("%s", text);
}

struct Slot {
  int type = 0;
  int index = 0;
};

// The channel a handle names, without looking at its state. A handle that
// names no channel at all is reported; 0 (no sound) is not.
bool slot_of(int handle, Slot* out) {
  if (handle == 0) return false;
  // The top 4 bits hold the category tag and the low 28 bits hold the index. Example: 0x30000005
  // is tag 3, index 5, which is category 1 because its 16 channels include index 5.
  const uint32_t tag = static_cast<uint32_t>(handle) >> 28;
  const uint32_t index = static_cast<uint32_t>(handle) & 0x0FFFFFFF;
  for (int type = 0; type < kTypes; ++type) {
    if (kCategories[type].tag == tag && index < static_cast<uint32_t>(kCategories[type].count)) {
      *out = {type, static_cast<int>(index)};
      return true;
    }
  }
  KivDebugPrintf(0, "sound", "[0x%08X] sound handle error", static_cast<uint32_t>(handle));
  return false;
}

// The inverse of slot_of. Category 3 (tag 0x2), index 1 gives 0x20000001.
int handle_of(int type, int index) { return static_cast<int>(kCategories[type].tag << 28 | index); }

// Types of calls that name a category: the listed ones, anything else is
// refused (with a report).
bool type_valid(int type) {
  if (type >= 0 && type < kTypes) return true;
  KivDebugPrintf(0, "sound", "[%d] sound type error", type);
  return false;
}

// Loading and copying put unknown types in category 1; the count and
// release-all calls put them in category 0.
int load_type(int type) { return type >= 0 && type < kTypes ? type : 1; }
int count_type(int type) { return type >= 0 && type < kTypes ? type : 0; }

StreamSlot* stream_slot(Engine& e, int type, int index) {
  // Only categories 0 and 3 stream, with two channels each. Category 0 uses stream slots 0 and 1,
  // and category 3 uses slots 2 and 3.
  if (type == 0) return &e.streams[index];
  if (type == 3) return &e.streams[2 + index];
  return nullptr;
}

// With the table lock held: the loaded channel, or null.
Channel* loaded(Engine& e, const Slot& s) {
  Channel& c = e.channels[s.type][s.index];
  return c.state == Channel::State::kLoaded ? &c : nullptr;
}

uint64_t fade_frames(const Engine& e, int ms) {
  // Converts milliseconds to output frames, truncating. At a rate of 48000, 10 ms is 480 frames.
  return ms > 0 ? static_cast<uint64_t>(ms) * static_cast<uint64_t>(e.out_rate) / 1000 : 0;
}

// With the table lock held: the channel's gains from the category, channel
// and primary volumes and its pan.
int update_gains(Engine& e, int type, Channel& c) {
  // Volumes run from 0 to 10000, with 10000 meaning full. A category volume of 8000 and a channel
  // volume of 5000 give an effective 4000.
  const float effective = static_cast<float>(e.volumes[type]) * (static_cast<float>(c.volume) / 10000.0f);
  // The channel volume is stored unclamped, so the product is clamped to int range before it is
  // truncated into effective.
  c.effective = static_cast<int>(std::clamp<double>(std::trunc(effective), -2147483648.0, 2147483647.0));
  // The primary volume scales the value further, in 64 bits, before level_from_volume turns it
  // into a level.
  const int level = level_from_volume(static_cast<int64_t>(c.effective) * e.primary / 10000);
  const int pan = std::clamp(c.pan, -10000, 10000);
  // A positive pan lowers only the left level and a negative pan lowers only the right. The pan is
  // clamped to -10000..10000 first.
  c.voice.target_l = amplitude_from_level(level - std::max(pan, 0));
  c.voice.target_r = amplitude_from_level(level + std::min(pan, 0));
  return level;
}

void update_all_gains(Engine& e) {
  for (int type = 0; type < kTypes; ++type)
    for (Channel& c : e.channels[type])
      if (c.state == Channel::State::kLoaded) update_gains(e, type, c);
}

// With the table lock held: a fresh voice state for a play from the start.
void restart_voice(Engine& e, int type, Channel& c, bool loop, int fade_ms) {
  Voice& v = c.voice;
  v.pos = 0;
  v.loop = loop;
  v.paused = false;
  v.ended = false;
  v.fade_mode = 0;
  v.fade_action = FadeAction::kNone;
  v.fade_to = 1;
  c.pause_given = false;
  update_gains(e, type, c);
  // The current gains jump straight to their targets, so a restart begins at the channel's volume.
  v.gain_l = v.target_l;
  v.gain_r = v.target_r;
  if (fade_ms > 0) {
    // A fade-in starts at fade_to 0 and moves toward 1 over the fade length.
    v.fade_to = 0;
    v.start_fade(1, 1, fade_frames(e, fade_ms), FadeAction::kNone);
  }
  v.playing = true;
}

// With the table lock held: stops at once; a stream forgets what it had
// decoded, so that the next play starts clean.
void stop_now(Channel& c) {
  Voice& v = c.voice;
  v.playing = false;
  v.paused = false;
  v.fade_mode = 0;
  v.fade_action = FadeAction::kNone;
  v.fade_to = 1;
  c.pause_given = false;
  if (c.stream) {
    // Raising the generation marks anything decoded for the old play as stale. play_stream checks
    // it before appending.
    ++c.stream->generation;
    c.stream->ring.clear();
    v.pos = 0;
  }
}

// Reserves the first free channel of a category; -1 when all are in use.
int reserve(Engine& e, int type) {
  // The channel is marked kLoading under the lock so that another load cannot pick it while the
  // file is read outside the lock.
  std::lock_guard<std::mutex> lock(e.table);
  std::vector<Channel>& list = e.channels[type];
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].state == Channel::State::kFree) {
      list[i].state = Channel::State::kLoading;
      return static_cast<int>(i);
    }
  }
  return -1;
}

void unreserve(Engine& e, int type, int index) {
  std::lock_guard<std::mutex> lock(e.table);
  e.channels[type][index].state = Channel::State::kFree;
}

// With the table lock held: a reserved channel becomes a loaded one.
void install(Engine& e, int type, Channel& c) {
  StreamSlot* stream = c.stream;
  c.voice = Voice{};
  c.volume = 10000;
  c.pan = 0;
  c.pause_given = false;
  c.state = Channel::State::kLoaded;
  // A stream channel's voice reads from its slot's ring. A static channel gets its pcm after
  // install.
  if (stream) c.voice.ring = &stream->ring;
  update_gains(e, type, c);
}

bool is_ogg_name(const char* name) { return extension_is(name, "ogg"); }

bool load_static(Engine& e, const char* name, int type, int index) {
  KivFileRange range;
  const int fd = KivFileCreate(name, &range);
  if (fd < 0) return false;
  const bool ogg = is_ogg_name(name);
  std::vector<uint8_t> bytes;
  const bool read = read_range(fd, range, &bytes);
  KivFileClose(fd);
  if (!read) {
    if (ogg) error_log("Ogg Memory Alocate Error");
    return false;
  }
  auto pcm = std::make_shared<Pcm>();
  std::string why;
  if (!decode_static(std::move(bytes), ogg, pcm.get(), &why)) {
    if (ogg)
      error_log("%s", why.c_str());
    else
      error_log("[%s] wave file error : %s", name, why.c_str());
    return false;
  }
  // The table lock is taken only after reading and decoding, so the mixer is not held up by file
  // work.
  std::lock_guard<std::mutex> lock(e.table);
  Channel& c = e.channels[type][index];
  install(e, type, c);
  c.voice.pcm = std::move(pcm);
  return true;
}

// Frames from a loop-record position (bytes of 16-bit stereo PCM).
uint64_t frames_of(int32_t bytes) { return static_cast<uint32_t>(bytes) / 4; }

bool attach_stream(Engine& e, int type, int index, std::unique_ptr<Source> source, uint64_t start,
                   uint64_t loop_start, uint64_t end) {
  // Called only for categories 0 and 3, where stream_slot is not null.
  StreamSlot& st = *stream_slot(e, type, index);
  // Declared before the locks, so the old source is destroyed after both locks are released.
  std::unique_ptr<Source> old;
  // The decode lock comes before the table lock, the same order used by play_stream, release and
  // KivSoundSetStartEnd.
  std::lock_guard<std::mutex> decode(st.decode);
  old = std::move(st.source);
  st.start = start;
  st.loop_start = loop_start;
  st.end = end;
  st.read = start;
  st.done = false;
  const int channels = source->channels();
  const int rate = source->rate();
  st.source = std::move(source);
  std::lock_guard<std::mutex> lock(e.table);
  Channel& c = e.channels[type][index];
  // Raising the generation under both locks makes any decode still running for the previous source
  // stale.
  ++st.generation;
  st.ring.reset(channels, rate);
  install(e, type, c);
  return true;
}

bool load_stream(Engine& e, const char* name, int type, int index, const KivSoundLoop* loop) {
  KivFileRange range;
  const int fd = KivFileCreate(name, &range);
  if (fd < 0) return false;
  std::unique_ptr<Source> source;
  std::string why;
  if (is_ogg_name(name)) {
    std::vector<uint8_t> bytes;
    const bool read = read_range(fd, range, &bytes);
    KivFileClose(fd);
    if (!read) {
      error_log("Ogg Memory Alocate Error");
      return false;
    }
    source = open_ogg(std::move(bytes), &why);
    if (!source) {
      error_log("%s", why.c_str());
      return false;
    }
  } else {
    // An inverted range is treated as empty.
    const uint64_t size = range.end >= range.start ? range.end - range.start : 0;
    source = open_wav_stream(fd, range.start, size, &why);  // closes fd on failure
    if (!source) {
      error_log("[%s] wave file error : %s", name, why.c_str());
      return false;
    }
  }
  uint64_t start = 0, loop_start = 0, end = source->frames();
  if (loop && loop->enabled) {
    // The loop record's byte positions replace the whole-source defaults. A loop end of 400000
    // bytes becomes 100000 frames.
    start = frames_of(loop->start);
    loop_start = frames_of(loop->loop_start);
    end = frames_of(loop->end);
  }
  return attach_stream(e, type, index, std::move(source), start, loop_start, end);
}

uint32_t u32_at(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The raw stream: a 36-byte header of nine 32-bit words; after it and
// 8 x word 2 + 18 more bytes a 32-bit size that word 2 divides into the unit
// of words 7 and 8 (loop start and end); the samples start 4 bytes later.
bool load_raw(Engine& e, const char* name, int index) {
  KivFileRange range;
  const int fd = KivFileCreate(name, &range);
  if (fd < 0) return false;
  const uint64_t file_end = range.end;
  uint8_t header[36];
  uint8_t size_word[4];
  const KivFileRange header_range{range.start, range.start + 36, 36};
  std::vector<uint8_t> bytes;
  // The range must hold at least the 36-byte header.
  bool ok = range.end >= range.start + 36 && read_range(fd, header_range, &bytes);
  if (ok) std::copy(bytes.begin(), bytes.end(), header);
  const uint32_t count = ok ? u32_at(header + 4) : 0;
  if (count == 0) ok = false;  // the divisor
  // Example: word 2 = 3 gives a skip of 42, so the size word is 78 bytes past the start and the
  // samples begin at 82.
  const uint64_t skip = 8 * static_cast<uint64_t>(count) + 18;
  const uint64_t size_at = range.start + 36 + skip;
  if (ok && size_at + 4 <= file_end) {
    const KivFileRange word_range{static_cast<uint32_t>(size_at), static_cast<uint32_t>(size_at + 4), 4};
    ok = read_range(fd, word_range, &bytes);
    if (ok) std::copy(bytes.begin(), bytes.end(), size_word);
  } else {
    ok = false;
  }
  if (!ok) {
    KivFileClose(fd);
    error_log("[%s] stream header error", name);
    return false;
  }
  // Example: a size word of 4096 with word 2 = 2 gives a unit of 2048. A word 7 of 1 is then a
  // loop start of 2048 bytes, or 512 frames.
  const uint64_t unit = u32_at(size_word) / count;
  const uint64_t start = size_at + 4;
  const uint64_t loop_start = unit * u32_at(header + 24);
  const uint64_t end = unit * u32_at(header + 28);
  auto source = open_raw_stream(fd, start, file_end - start);
  // The stream always goes into category 0 and plays from frame 0. The loop positions in bytes are
  // divided by 4 into frames.
  return attach_stream(e, 0, index, std::move(source), 0, loop_start / 4, end / 4);
}

// Releases a channel; for streams the slot keeps its ring.
int release(Engine& e, const Slot& s) {
  StreamSlot* st = stream_slot(e, s.type, s.index);
  std::unique_lock<std::mutex> decode;
  // Only stream channels take the decode lock, and it is taken before the table lock.
  if (st) decode = std::unique_lock<std::mutex>(st->decode);
  std::shared_ptr<const Pcm> pcm;
  {
    std::lock_guard<std::mutex> lock(e.table);
    Channel& c = e.channels[s.type][s.index];
    // A channel that is free or still loading is not released, and the call returns 0.
    if (c.state != Channel::State::kLoaded) return 0;
    // The pcm is moved out here and dropped at the function's end, outside the table lock. Copies
    // made by KivSoundCopy may still share it.
    pcm = std::move(c.voice.pcm);
    c.voice = Voice{};
    c.state = Channel::State::kFree;
    if (st) {
      ++st->generation;
      st->ring.clear();
    }
  }
  // The data goes outside the table lock: the mixer never waits on a free.
  if (st) st->source.reset();
  return 1;
}

// Calls `body` with the table lock held on the loaded channel of `handle`;
// `otherwise` when the handle names no loaded channel.
template <typename Body>
int with_channel(int handle, int otherwise, Body body) {
  Engine* e = g_engine;
  Slot s;
  if (!e || !slot_of(handle, &s)) return otherwise;
  std::lock_guard<std::mutex> lock(e->table);
  Channel* c = loaded(*e, s);
  return c ? body(*e, s, *c) : otherwise;
}

int play_stream(Engine& e, const Slot& s, bool loop, int fade_ms) {
  StreamSlot& st = *stream_slot(e, s.type, s.index);
  std::lock_guard<std::mutex> decode(st.decode);
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(e.table);
    Channel* c = loaded(e, s);
    if (!c) return 0;
    // The stop and the generation read happen under the table lock. Decoding then runs holding
    // only the decode lock, so the mixer keeps running.
    stop_now(*c);
    generation = st.generation;
  }
  // The first second is decoded before the call returns, as the stream
  // starts from it; the streaming thread keeps the rest coming.
  st.loop = loop || s.type == 0;
  st.done = false;
  st.read = st.start;
  // A failed seek marks the stream done, so the ring's end is set after the append below.
  if (!st.source->seek(st.start)) st.done = true;
  const uint64_t frames = decode_ahead(st, st.ring.capacity / 2);
  {
    std::lock_guard<std::mutex> lock(e.table);
    Channel* c = loaded(e, s);
    // If a release or a reload raised the generation during decoding, this play is dropped and
    // returns 0.
    if (!c || st.generation != generation) return 0;
    st.ring.append(st.scratch.data(), frames);
    if (st.done) st.ring.end = st.ring.written;
    restart_voice(e, s.type, *c, loop, fade_ms);
  }
  stream_wake(e);
  return 1;
}

int play(int handle, int loop, int fade_ms, bool stream_fade_default) {
  Engine* e = g_engine;
  Slot s;
  if (!e || !slot_of(handle, &s)) return 0;
  output_ensure(*e);
  // KivSoundPlay gives streams the 10 ms start fade. KivSoundPlayFade uses its own fade_ms, which
  // may be 0.
  if (kCategories[s.type].stream)
    return play_stream(*e, s, loop != 0, stream_fade_default ? kStreamStartFadeMs : fade_ms);
  std::lock_guard<std::mutex> lock(e->table);
  Channel* c = loaded(*e, s);
  if (!c) return 0;
  restart_voice(*e, s.type, *c, loop != 0, fade_ms);
  return 1;
}

}  // namespace

bool render_locked(Engine& e, int16_t* out, size_t frames) {
  std::lock_guard<std::mutex> lock(e.table);
  if (e.muted) {
    // Muted output is silence for both interleaved channels, frames * 2 samples. The voices do not
    // advance while muted.
    std::fill(out, out + frames * 2, int16_t{0});
    return false;
  }
  e.voices.clear();
  for (auto& list : e.channels)
    for (Channel& c : list)
      if (c.state == Channel::State::kLoaded && c.voice.active()) e.voices.push_back(&c.voice);
  feeds_collect(e, &e.voices);
  if (!e.voices.empty()) e.last_sound_ms = steady_ms();
  mix(e.voices.data(), e.voices.size(), out, frames, e.out_rate, &e.scratch);
  // Returns true when a stream needs decoding: a voice has ended, or a playing ring with no known
  // end has half its capacity or less left unplayed. The frame part of pos is its upper 32 bits.
  for (int type : {0, 3}) {
    for (const Channel& c : e.channels[type]) {
      if (c.state != Channel::State::kLoaded) continue;
      const Voice& v = c.voice;
      if (v.ended) return true;
      if (v.playing && v.ring->end == kNoEnd && v.ring->written - (v.pos >> 32) <= v.ring->capacity / 2)
        return true;
    }
  }
  return false;
}

void release_channel(Engine& e, int type, int slot) { release(e, Slot{type, slot}); }

}  // namespace kiv::sound

namespace kiv {

using namespace kiv::sound;

namespace {

Engine* new_engine(uint32_t system_flags) {
  auto* e = new Engine();
  e->system_flags = system_flags;
  for (int type = 0; type < kTypes; ++type) {
    e->volumes[type] = kCategories[type].initial_volume;
    e->channels[type].resize(static_cast<size_t>(kCategories[type].count));
    // Every channel of categories 0 and 3 points at its stream slot. Channels of the other
    // categories get null.
    for (int i = 0; i < kCategories[type].count; ++i) e->channels[type][i].stream = stream_slot(*e, type, i);
  }
  return e;
}

}  // namespace

bool sound_create(uint32_t system_flags) {
  if (g_engine) return false;
  Engine* e = new_engine(system_flags);
  // If the device cannot open, the engine is never stored in g_engine.
  if (!output_open(*e)) {
    delete e;
    return false;
  }
  e->device = true;
  g_engine = e;
  // g_engine is set before the thread starts, so sound_destroy can undo both on failure.
  if (!stream_thread_start(*e)) {
    sound_destroy();
    return false;
  }
  return true;
}

bool sound_create_offline(int rate, uint32_t system_flags) {
  if (g_engine || rate < kMinRate || rate > kMaxRate) return false;
  // Has no device and no streaming thread. The caller drives decoding and mixing through
  // sound_render.
  g_engine = new_engine(system_flags);
  g_engine->out_rate = rate;
  return true;
}

void sound_destroy() {
  Engine* e = g_engine;
  if (!e) return;
  // The output is closed before the streaming thread stops and the engine is freed.
  if (e->device) output_close();
  stream_thread_stop(*e);
  g_engine = nullptr;
  delete e;
}

void sound_set_focus(bool active) {
  Engine* e = g_engine;
  if (!e) return;
  // Losing focus mutes the output unless kKivFlagRunInactive was given. Channel states are left as
  // they are.
  e->muted = !active && !(e->system_flags & kKivFlagRunInactive);
}

void sound_stream_pass() {
  if (g_engine && !g_engine->device) stream_pass(*g_engine);
}

void sound_mix(int16_t* out, size_t frames) {
  if (g_engine && !g_engine->device) render_locked(*g_engine, out, frames);
}

void sound_render(int16_t* out, size_t frames) {
  // Decoding runs on both sides of the mix, in the caller's thread.
  sound_stream_pass();
  sound_mix(out, frames);
  sound_stream_pass();
}

int sound_channel_level(int handle) {
  // A handle with no loaded channel gives 1.
  return with_channel(handle, 1,
                      [](Engine& e, const Slot& s, Channel& c) { return update_gains(e, s.type, c); });
}

int sound_output_rate() { return g_engine ? g_engine->out_rate : 0; }

void sound_set_idle_close(int ms) { output_set_idle_close(ms); }

void sound_set_fallback_driver(const char* name) { output_set_fallback_driver(name); }

bool sound_device_open() { return g_engine && g_engine->device && output_running(); }

}  // namespace kiv

using namespace kiv;
using namespace kiv::sound;

extern "C" int KivSoundLoad(const char* name, int type, const KivSoundLoop* loop) {
  Engine* e = g_engine;
  if (!e || !name) return 0;
  type = load_type(type);
  // The channel is reserved first and the file loaded without the table lock. On failure the
  // channel goes back to free.
  const int index = reserve(*e, type);
  if (index < 0) {
    // The message gives the category's channel count.
    error_log("[%d] channel all use", kCategories[type].count);
    return 0;
  }
  const bool ok = kCategories[type].stream ? load_stream(*e, name, type, index, loop)
                                           : load_static(*e, name, type, index);
  if (!ok) {
    unreserve(*e, type, index);
    return 0;
  }
  return handle_of(type, index);
}

extern "C" int KivSoundLoadVerEpeg(const char* name) {
  Engine* e = g_engine;
  if (!e || !name) return 0;
  // This loader always uses category 0.
  const int index = reserve(*e, 0);
  if (index < 0) {
    error_log("[%d] channel all use", kCategories[0].count);
    return 0;
  }
  if (!load_raw(*e, name, index)) {
    unreserve(*e, 0, index);
    return 0;
  }
  return handle_of(0, index);
}

extern "C" int KivSoundCopy(int handle, int type) {
  Engine* e = g_engine;
  Slot s;
  if (!e || !slot_of(handle, &s)) return 0;
  type = load_type(type);
  std::lock_guard<std::mutex> lock(e->table);
  Channel* from = loaded(*e, s);
  // Copies share the source's pcm, so only static sounds can be copied, and only into a non-stream
  // category.
  if (!from || !from->voice.pcm || kCategories[type].stream) {
    debug_out("error : SoundCopy");
    return 0;
  }
  std::vector<Channel>& list = e->channels[type];
  for (size_t i = 0; i < list.size(); ++i) {
    Channel& c = list[i];
    if (c.state != Channel::State::kFree) continue;
    // Takes the first free channel directly under the table lock, without going through reserve.
    install(*e, type, c);
    c.voice.pcm = from->voice.pcm;
    c.voice.frequency = from->voice.frequency;
    c.pan = from->pan;
    update_gains(*e, type, c);
    return handle_of(type, static_cast<int>(i));
  }
  debug_out("error : SoundCopy");
  return 0;
}

extern "C" int KivSoundRelease(int handle) {
  Slot s;
  if (!g_engine || !slot_of(handle, &s)) return 0;
  return release(*g_engine, s);
}

extern "C" void KivSoundReleaseEx(int type) {
  if (!g_engine) return;
  type = count_type(type);
  // Releases every channel of the category. Unloaded channels are skipped inside release.
  for (int i = 0; i < kCategories[type].count; ++i) release(*g_engine, Slot{type, i});
}

extern "C" int KivSoundPlay(int handle, int loop) { return play(handle, loop, 0, true); }

extern "C" int KivSoundPlayFade(int handle, int loop, int fade_ms) {
  return play(handle, loop, fade_ms, false);
}

extern "C" int KivSoundStop(int handle) {
  return with_channel(handle, 0, [](Engine&, const Slot&, Channel& c) {
    stop_now(c);
    return 1;
  });
}

extern "C" int KivSoundStopFade(int handle, int fade_ms) {
  return with_channel(handle, 0, [fade_ms](Engine& e, const Slot&, Channel& c) {
    Voice& v = c.voice;
    // fade_mode 2 is a fade-out, as set by start_fade(2, ...) in this function and in
    // KivSoundPause.
    if (v.fade_mode == 2) {
      // Already fading out: the fade keeps its time, and ends in a stop.
      v.fade_action = FadeAction::kStop;
      return 1;
    }
    // A sound that is not moving would never finish a fade.
    if (fade_ms <= 0 || !v.active()) {
      stop_now(c);
      return 1;
    }
    v.start_fade(2, 0, fade_frames(e, fade_ms), FadeAction::kStop);
    return 1;
  });
}

extern "C" int KivSoundPause(int handle, int pause, int fade_ms) {
  // Resuming makes sure the output is open before the channel is touched.
  if (!pause && g_engine) output_ensure(*g_engine);
  return with_channel(handle, 0, [pause, fade_ms](Engine& e, const Slot&, Channel& c) {
    Voice& v = c.voice;
    const bool want = pause != 0;
    // Returns 0 when the sound is not playing or is already in the requested pause state.
    if (!v.playing || c.pause_given == want) return 0;
    if (v.fade_mode == 2 && v.fade_action == FadeAction::kStop) return 0;  // already stopping
    c.pause_given = want;
    if (want) {
      if (fade_ms > 0) {
        v.start_fade(2, 0, fade_frames(e, fade_ms), FadeAction::kPause);
      } else {
        v.fade_mode = 0;
        v.fade_action = FadeAction::kNone;
        v.fade_to = 1;
        v.paused = true;
      }
    } else {
      v.paused = false;
      if (fade_ms > 0) {
        // From silence, or from wherever a pause's fade-out had got to.
        if (v.fade_mode == 0) v.fade_to = 0;
        v.start_fade(1, 1, fade_frames(e, fade_ms), FadeAction::kNone);
      } else {
        v.fade_mode = 0;
        v.fade_action = FadeAction::kNone;
        v.fade_to = 1;
      }
    }
    return 1;
  });
}

extern "C" int KivSoundSetPrimaryVolume(int volume) {
  Engine* e = g_engine;
  if (!e) return 0;
  std::lock_guard<std::mutex> lock(e->table);
  // The primary volume is stored as given. Only category volumes are clamped.
  e->primary = volume;
  update_all_gains(*e);
  return 1;
}

extern "C" int KivSoundGetPrimaryVolume(void) {
  Engine* e = g_engine;
  if (!e) return 0;
  std::lock_guard<std::mutex> lock(e->table);
  return e->primary;
}

extern "C" int KivSoundSetVolume(int volume, int type) {
  Engine* e = g_engine;
  if (!e || !type_valid(type)) return 0;
  std::lock_guard<std::mutex> lock(e->table);
  e->volumes[type] = std::clamp(volume, 0, 10000);
  update_all_gains(*e);
  return 1;
}

extern "C" int KivSoundGetVolume(int* out, int type) {
  Engine* e = g_engine;
  if (!e || !out || !type_valid(type)) return -1;
  std::lock_guard<std::mutex> lock(e->table);
  *out = e->volumes[type];
  // The volume is both written through out and returned.
  return *out;
}

extern "C" int KivSoundSetVolumeChannel(int handle, int volume) {
  return with_channel(handle, 0, [volume](Engine& e, const Slot& s, Channel& c) {
    c.volume = volume;
    update_gains(e, s.type, c);
    return 1;
  });
}

// Handle 0 names no channel: 0, as every export answers it; a handle not in
// use is -1.
extern "C" int KivSoundGetVolumeChannel(int handle) {
  if (handle == 0) return 0;
  return with_channel(handle, -1, [](Engine&, const Slot&, Channel& c) { return c.volume; });
}

extern "C" int KivSoundSetPanChannel(int handle, int pan) {
  return with_channel(handle, 0, [pan](Engine& e, const Slot& s, Channel& c) {
    c.pan = pan;
    update_gains(e, s.type, c);
    return 1;
  });
}

extern "C" int KivSoundSetFraquencyChannel(int handle, int hertz) {
  return with_channel(handle, 0, [hertz](Engine&, const Slot& s, Channel& c) {
    // Streams have no frequency control; 0 restores the data's own rate.
    if (kCategories[s.type].stream) return 0;
    // A value of 0 is accepted. Any other rate must lie within kMinRate to kMaxRate.
    if (hertz != 0 && (hertz < kMinRate || hertz > kMaxRate)) return 0;
    c.voice.frequency = static_cast<uint32_t>(hertz);
    return 1;
  });
}

extern "C" int KivSoundPlayIs(int handle) {
  return with_channel(handle, 0, [](Engine&, const Slot& s, Channel& c) {
    // A paused BGM still counts as playing; other sounds report their output.
    return s.type == 3 ? (c.voice.playing ? 1 : 0) : (c.voice.active() ? 1 : 0);
  });
}

extern "C" int KivSoundGetState(int handle) {
  if (handle == 0) return 0;
  // Returns the fade mode: 0 for none, 1 for fading in, 2 for fading out.
  return with_channel(handle, -1, [](Engine&, const Slot&, Channel& c) { return c.voice.fade_mode; });
}

extern "C" int KivSoundSetStartEnd(int handle, int loop_start, int end) {
  Engine* e = g_engine;
  Slot s;
  if (!e || !slot_of(handle, &s)) return 0;
  StreamSlot* st = stream_slot(*e, s.type, s.index);
  if (!st) return 0;
  // The stream loop points change under the decode lock, after checking under the table lock that
  // the channel is loaded.
  std::lock_guard<std::mutex> decode(st->decode);
  {
    std::lock_guard<std::mutex> lock(e->table);
    if (!loaded(*e, s)) return 0;
  }
  // Converts bytes to frames at 4 bytes per 16-bit stereo frame.
  st->loop_start = frames_of(loop_start);
  st->end = frames_of(end);
  return 1;
}

extern "C" int KivSoundGetChannelCount(int type) {
  Engine* e = g_engine;
  if (!e) return 0;
  type = count_type(type);
  std::lock_guard<std::mutex> lock(e->table);
  // Counts the free channels of the category, not the ones in use.
  return static_cast<int>(std::count_if(e->channels[type].begin(), e->channels[type].end(),
                                        [](const Channel& c) { return c.state == Channel::State::kFree; }));
}

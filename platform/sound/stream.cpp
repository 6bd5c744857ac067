// The streaming side: decoding ahead into the rings, looping, the end of a
// stream's data, and the thread that does it while the game runs.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "sound/engine.h"

namespace kiv::sound {
namespace {

// A loop region a few frames long would have the decoder seek without end;
// past this many loops in one refill the rest waits for the next pass.
constexpr int kMaxLoopsPerRefill = 64;
// The audio callback wakes the thread whenever a ring has room for another
// half or a stream has played to its end; the timed pass is only a safety
// net, so it can be rare.
constexpr auto kPassInterval = std::chrono::milliseconds(200);
constexpr int64_t kIdleCheckMs = 1000;

void thread_main(Engine* e) {
  // The lowest priority of the library's threads: decoding is well ahead of
  // the output and must never take time from the frame.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 2);
  bool streaming = true;
  bool device_open = true;
  int64_t next_idle_check = steady_ms() + kIdleCheckMs;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(e->wake_mutex);
      const auto woken = [e] { return e->wake_pending || e->stop; };
      // With no stream loaded there is nothing to look after until a
      // stream starts playing, which wakes the thread; while the device is
      // open it looks once a second whether it has gone idle.
      if (streaming) {
        e->wake.wait_for(lock, kPassInterval, woken);
      } else if (device_open) {
        e->wake.wait_for(lock, std::chrono::milliseconds(kIdleCheckMs), woken);
      } else {
        e->wake.wait(lock, woken);
      }
      if (e->stop) return;
      e->wake_pending = false;
    }
    streaming = stream_pass(*e);
    const int64_t now = steady_ms();
    if (now >= next_idle_check) {
      output_close_if_idle(*e);
      next_idle_check = now + kIdleCheckMs;
    }
    device_open = output_running();
  }
}

}  // namespace

uint64_t decode_ahead(StreamSlot& slot, uint64_t want) {
  Source& source = *slot.source;
  const int channels = source.channels();
  slot.scratch.resize(want * static_cast<uint64_t>(channels));
  // An end past the data is the end of the data.
  uint64_t end = std::min(slot.end, source.frames());
  uint64_t got = 0;
  int loops = 0;
  while (got < want && !slot.done) {
    if (slot.read >= end) {
      // An empty or reversed loop region counts as the end of the data.
      if (!slot.loop || slot.loop_start >= end) {
        slot.done = true;
        break;
      }
      if (++loops > kMaxLoopsPerRefill) break;
      if (!source.seek(slot.loop_start)) {
        slot.done = true;
        break;
      }
      slot.read = slot.loop_start;
      continue;
    }
    const uint64_t n =
        source.read(slot.scratch.data() + got * channels, std::min(want - got, end - slot.read));
    if (n == 0) {
      // A short read is the end of the data, wherever it happens.
      end = slot.read;
      continue;
    }
    slot.read += n;
    got += n;
  }
  return got;
}

bool stream_pass(Engine& e) {
  bool any = false;
  for (int i = 0; i < kStreamSlots; ++i) {
    const int type = i < 2 ? 0 : 3;
    const int index = i % 2;
    StreamSlot& st = e.streams[i];
    std::unique_lock<std::mutex> decode(st.decode);
    bool finished = false;
    uint64_t want = 0;
    uint64_t generation = 0;
    {
      std::lock_guard<std::mutex> lock(e.table);
      const Channel& c = e.channels[type][index];
      if (c.state != Channel::State::kLoaded) continue;
      any = true;
      if (c.voice.ended) {
        finished = true;
      } else if (c.voice.playing && !st.done) {
        // Refill one half at a time, once a half has been played.
        const uint64_t buffered = st.ring.written - (c.voice.pos >> 32);
        const uint64_t half = st.ring.capacity / 2;
        if (buffered <= half) want = std::min(half, st.ring.capacity - 1 - buffered);
        generation = st.generation;
      }
    }
    if (finished) {
      // The last sample has been played: the slot is free for the next one.
      decode.unlock();
      release_channel(e, type, index);
      continue;
    }
    if (want == 0) continue;
    const uint64_t frames = decode_ahead(st, want);
    std::lock_guard<std::mutex> lock(e.table);
    if (st.generation != generation) continue;  // stopped or restarted meanwhile
    st.ring.append(st.scratch.data(), frames);
    if (st.done) st.ring.end = st.ring.written;
  }
  return any;
}

bool stream_thread_start(Engine& e) {
  try {
    e.thread = std::thread(thread_main, &e);
  } catch (...) {
    return false;
  }
  return true;
}

void stream_thread_stop(Engine& e) {
  if (!e.thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(e.wake_mutex);
    e.stop = true;
  }
  e.wake.notify_one();
  e.thread.join();
}

void stream_wake(Engine& e) {
  if (!e.thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(e.wake_mutex);
    e.wake_pending = true;
  }
  e.wake.notify_one();
}

}  // namespace kiv::sound

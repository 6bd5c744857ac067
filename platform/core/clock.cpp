/*
 * Keeps the library's time in milliseconds: the monotonic clock normally, or a virtual clock that
 * either moves by a fixed step each frame or moves only when pacing sleeps. The frame clock holds
 * one sample per frame. KivtimeGetTime reads that sample, and KivUpdateTime refreshes it.
 * frame_pause waits on a condition variable, so frame_wake from any thread can cut it short. Under
 * a virtual clock it only calls clock_sleep and never reports a wake.
 */
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core.h"
#include "state.h"

namespace kiv {
namespace {

std::atomic<uint32_t> g_fixed_step{0};
std::atomic<bool> g_simulated{false};
std::atomic<uint32_t> g_fixed_now{0};
std::atomic<uint32_t> g_frame_clock{0};

uint32_t monotonic_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Truncated to 32 bits, so the value wraps after about 49.7 days.
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000);
}

bool virtual_time() { return g_fixed_step || g_simulated; }

std::mutex g_wake_mutex;
std::condition_variable g_wake;
bool g_pressed = false;  // guarded by g_wake_mutex

}  // namespace

uint32_t clock_now() { return virtual_time() ? g_fixed_now.load() : monotonic_ms(); }

void clock_sleep(uint32_t ms) {
  if (g_simulated) {
    g_fixed_now += ms;
    return;
  }
  if (g_fixed_step || ms == 0) return;
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
  // When a signal interrupts it, nanosleep writes the remaining time into ts, so the loop sleeps
  // only what is left.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

bool frame_pause(uint32_t ms) {
  if (virtual_time()) {
    clock_sleep(ms);
    return false;
  }
  std::unique_lock<std::mutex> lock(g_wake_mutex);
  const bool woken = g_wake.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_pressed; });
  // Consumes the press. One made while no pause runs stays set, so the next pause returns at once.
  g_pressed = false;
  return woken;
}

void frame_wake() {
  {
    std::lock_guard<std::mutex> lock(g_wake_mutex);
    g_pressed = true;
  }
  g_wake.notify_one();
}

void clock_set_fixed(uint32_t step, uint32_t start) {
  g_fixed_now = start;
  g_fixed_step = step;
  g_simulated = false;
}

void clock_set_simulated(uint32_t start) {
  g_fixed_now = start;
  g_fixed_step = 0;
  g_simulated = true;
}

bool clock_is_fixed() { return virtual_time(); }

void clock_advance_frame() {
  if (g_fixed_step) g_fixed_now += g_fixed_step;
}

void frame_clock_set(uint32_t t) { g_frame_clock = t; }

uint32_t pacing_sleep_ms(int mode, uint32_t fps, uint32_t elapsed) {
  // A rate of 0 has no period: run as fast as allowed, like "unlimited".
  if (fps == 0) fps = 0xFFFFFFFFu;
  // Example: fps 60 gives a target of 16. Elapsed 10 in mode 2 sleeps 6 ms, while elapsed 20
  // sleeps 1. The mapped rate 0 gives a target of 0.
  const uint32_t target = 1000u / fps;
  if (elapsed > target) return 1;
  if (mode == 2 && fps != 0xFFFFFFFFu) return target - elapsed;
  return 1;
}

}  // namespace kiv

extern "C" uint32_t KivtimeGetTime(void) { return kiv::g_frame_clock; }

extern "C" uint32_t KivUpdateTime(void) {
  const uint32_t t = kiv::clock_now();
  kiv::g_frame_clock = t;
  return t;
}

extern "C" void KivFrameRateSet(int fps) {
  if (kiv::g_state) kiv::g_state->params.frame_rate = fps;
}

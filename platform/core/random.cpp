// Random numbers: a linear congruential generator and a pre-filled table
// whose contents can be saved and restored, so that a run can be replayed.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

#include "core.h"
#include "kiv.h"

namespace kiv {
namespace {

struct RandomState {
  std::mutex mutex;  // the frame and work threads both draw numbers
  uint32_t generator = 1;
  std::unique_ptr<int32_t[]> table;
  uint32_t length = 0;  // also the wrap length
  uint32_t index = 0;
};

RandomState g_random;

// Caller holds the mutex.
int next_generated() {
  g_random.generator = g_random.generator * 214013u + 2531011u;
  return static_cast<int>((g_random.generator >> 16) & 0x7FFF);
}

void fill_table() {
  for (uint32_t i = 0; i < g_random.length; ++i) g_random.table[i] = next_generated();
  g_random.index = 0;
}

int next_from_table() {
  if (g_random.length == 0) return 0;
  const int value = g_random.table[g_random.index];
  g_random.index = g_random.index + 1 >= g_random.length ? 0 : g_random.index + 1;
  return value;
}

}  // namespace

bool random_create(int size, uint32_t seed) {
  std::lock_guard lock(g_random.mutex);
  const uint32_t length = size > 0 ? static_cast<uint32_t>(size) : 0;
  std::unique_ptr<int32_t[]> table;
  if (length > 0) {
    table.reset(new (std::nothrow) int32_t[length]);
    if (!table) return false;
  }
  g_random.table = std::move(table);
  g_random.length = length;
  g_random.generator = seed;
  fill_table();
  return true;
}

void random_destroy() {
  std::lock_guard lock(g_random.mutex);
  g_random.table.reset();
  g_random.length = 0;
  g_random.index = 0;
}

}  // namespace kiv

using kiv::g_random;

extern "C" int KivRandom(void) {
  // Debug runs draw from the table so that a recorded sequence can be replayed.
  const bool replayable = KivDebugIs() != 0;
  std::lock_guard lock(g_random.mutex);
  return replayable ? kiv::next_from_table() : kiv::next_generated();
}

extern "C" int KivRandomEx(void) {
  std::lock_guard lock(g_random.mutex);
  return kiv::next_from_table();
}

extern "C" int KivRandomGetSeed(int* buffer, uint32_t count) {
  if (buffer == nullptr) return 0;
  std::lock_guard lock(g_random.mutex);
  const uint32_t n = std::min(count, g_random.length);
  std::copy_n(g_random.table.get(), n, buffer);
  return static_cast<int>(n);
}

extern "C" int KivRandomSetSeed(const int* buffer, uint32_t count) {
  if (buffer == nullptr) return 0;
  std::lock_guard lock(g_random.mutex);
  g_random.index = 0;
  const uint32_t n = std::min(count, g_random.length);
  std::copy_n(buffer, n, g_random.table.get());
  return static_cast<int>(n);
}

extern "C" int KivRandomReset(void) {
  std::lock_guard lock(g_random.mutex);
  kiv::fill_table();
  return static_cast<int>(g_random.length);
}

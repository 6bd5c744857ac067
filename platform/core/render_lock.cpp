// The render lock keeps the frame thread's task pass, the work thread's script
// steps and the render pass from overlapping. It does not count: one unlock
// releases it. Taking it is a single atomic step, and the thread that holds it
// may take it again without waiting.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core.h"

namespace kiv {
namespace {

std::atomic<long> g_owner{0};  // thread id of the holder, 0 when free

long self_id() {
  thread_local long id = syscall(SYS_gettid);
  return id;
}

}  // namespace

void render_lock_acquire() {
  const long self = self_id();
  if (g_owner.load() == self) return;
  for (;;) {
    long expected = 0;
    if (g_owner.compare_exchange_weak(expected, self)) return;
    // Real time even under the fixed clock: the holder is another thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool render_lock_try() {
  long expected = 0;
  return g_owner.compare_exchange_strong(expected, self_id());
}

void render_lock_release() { g_owner = 0; }

bool render_lock_held() { return g_owner.load() != 0; }

}  // namespace kiv

extern "C" int KivRenderLockWait(void) {
  kiv::render_lock_acquire();
  return 1;
}

extern "C" int KivRenderLock(void) {
  // Never waits: when someone already holds the lock it stays theirs.
  kiv::render_lock_try();
  return 1;
}

extern "C" int KivRenderUnlock(void) {
  kiv::render_lock_release();
  return 1;
}
